// Log lines of the copy layer that depend on process-wide state: the once-per-direction
// copy-kind line and the per-thread frame timing of host copies.
#include "cuda/RenderBufferManager_CUDA.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <cuda_runtime_api.h>

#include "tests/cuda_cpu/CudaCpuControl.h"
#include "tests/effect/LogCapture.h"

namespace {

using namespace RenderBufferManagerCUDA;

constexpr int kWidth = 3;
constexpr int kHeight = 2;

// One ping-pong set with a host image to copy through its array A.
struct HostRoundTrip {
    cudaTextureObject_t texA = 0, texB = 0;
    cudaSurfaceObject_t surfA = 0, surfB = 0;
    cudaArray_t arrayA = nullptr, arrayB = nullptr;
    std::vector<float> pixels = std::vector<float>(kWidth * kHeight * 4, 0.5f);

    HostRoundTrip() {
        EXPECT_TRUE(initialize(&texA, &texB, &surfA, &surfB, &arrayA, &arrayB, nullptr, kWidth, kHeight, nullptr, 1));
    }
    ~HostRoundTrip() { cleanup(true, texA, texB, surfA, surfB, arrayA, arrayB); }

    bool toArray() { return copyBufferToArray(nullptr, pixels.data(), arrayA, kWidth, kHeight, kWidth * 16); }
    bool fromArray() { return copyArrayToBuffer(nullptr, arrayA, pixels.data(), kWidth, kHeight, kWidth * 16); }
};

class CopyTimingLogTest : public ::testing::Test {
protected:
    void SetUp() override { cudacpu::reset(); }
    testlog::LogCapture log{"QuorvelCopyTimingLogTest"};
};

// Declared first: it needs to make the first copies of the process.
TEST_F(CopyTimingLogTest, OnlyTheFirstCopyOfEachDirectionLogsItsKind) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([] {
            HostRoundTrip copy;
            EXPECT_TRUE(copy.toArray());
            EXPECT_TRUE(copy.fromArray());
        });
    for (std::thread& t : threads) t.join();

    const std::vector<std::string> h2d = log.containing("[CopyKind] H2D");
    const std::vector<std::string> d2h = log.containing("[CopyKind] D2H");
    ASSERT_EQ(h2d.size(), 1u);
    ASSERT_EQ(d2h.size(), 1u);
    EXPECT_NE(h2d[0].find("copyKind=1"), std::string::npos) << h2d[0];
    EXPECT_NE(d2h[0].find("copyKind=2"), std::string::npos) << d2h[0];
}

TEST_F(CopyTimingLogTest, EachThreadReportsItsOwnHostCopiesAsOneFrame) {
    const std::regex line(
        R"(\[INFO\] \[CopyTiming\] frame=(\d+)  H2D=\d+\.\d\dms  D2H=\d+\.\d\dms  total=\d+\.\d\dms  pinned=no)");
    HostRoundTrip mainCopy;
    EXPECT_TRUE(mainCopy.toArray());
    EXPECT_TRUE(log.containing("[CopyTiming]").empty());  // the frame ends with the copy back

    // Another thread's frame starts and ends while this one is open.
    std::thread other([] {
        HostRoundTrip copy;
        EXPECT_TRUE(copy.toArray());
        EXPECT_TRUE(copy.fromArray());
    });
    other.join();
    ASSERT_EQ(log.containing("[CopyTiming]").size(), 1u);

    EXPECT_TRUE(mainCopy.fromArray());
    const std::vector<std::string> lines = log.containing("[CopyTiming]");
    ASSERT_EQ(lines.size(), 2u);
    std::set<unsigned long> frames;
    for (const std::string& text : lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(text, match, line)) << text;
        frames.insert(std::stoul(match[1]));
    }
    EXPECT_EQ(frames.size(), 2u);  // each report has its own frame number
}

}  // namespace
