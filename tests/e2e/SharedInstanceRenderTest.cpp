// One instance rendered from four host threads at once while a fifth works the instance as an
// artist does: parameter edits, overlay draws and handle drags, and saving, refreshing, loading
// and deleting presets. Every frame must render. Run under ThreadSanitizer in CI.
//
// Its own executable: the presets go to a home folder of the test's own, which the process
// environment names from before the plug-in is loaded.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/cuda_cpu/CudaCpuControl.h"
#include "tests/e2e/RenderHarness.h"
#include "tests/host/TestHost.h"
#include "tests/support/ScopedEnvironment.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 36;
constexpr int kRenderThreads = 4;
constexpr int kFramesPerThread = 6;
constexpr int kEditRounds = 4;

// All threads start together, so the renders and the edits overlap.
class StartLine {
public:
    explicit StartLine(int parties) : waiting(parties) {}
    void arriveAndWait() {
        std::unique_lock<std::mutex> lock(mutex);
        if (--waiting == 0) ready.notify_all();
        ready.wait(lock, [&] { return waiting == 0; });
    }

private:
    std::mutex mutex;
    std::condition_variable ready;
    int waiting;
};

testhost::PenEvent at(double x, double y) {
    testhost::PenEvent e;
    e.x = x;
    e.y = y;
    return e;
}

class SharedInstanceRender : public testing::Test {
protected:
    void SetUp() override { cudacpu::reset(); }
    void TearDown() override { EXPECT_TRUE(cudacpu::leakReport().empty()) << cudacpu::leakReport().describe(); }

    testenv::TempFolder home;
    testenv::ScopedEnv homeVariable{"HOME", home.path()};
};

// One round of what the artist does: each step goes through the plug-in on this thread while
// the renders run on theirs.
void artistRound(testhost::Instance& inst, int round) {
    const double cx = kWidth / 2.0, cy = kHeight / 2.0;  // both point handles start at the centre
    EXPECT_EQ(inst.setParam("frequency", round % 2 ? 8.0 : 12.0), kOfxStatOK);
    EXPECT_EQ(inst.setParam("angle", 10.0 * round), kOfxStatOK);

    EXPECT_EQ(inst.overlayDraw(), kOfxStatOK);
    inst.penDown(at(cx, cy));
    inst.penMotion(at(cx + 3, cy + 2));
    inst.penMotion(at(cx + 6, cy + 4));
    inst.penUp(at(cx + 6, cy + 4));
    EXPECT_EQ(inst.overlayDraw(), kOfxStatOK);
    inst.penDown(at(cx + 6, cy + 4));
    inst.penUp(at(cx, cy));

    const std::string name = "look" + std::to_string(round);
    EXPECT_EQ(inst.setParam("preset_name", name), kOfxStatOK);
    EXPECT_EQ(inst.pressButton("save_preset"), kOfxStatOK);
    EXPECT_EQ(inst.pressButton("refresh_presets"), kOfxStatOK);
    // The only user preset, after "Select from 1 preset" and "Load Defaults".
    EXPECT_EQ(inst.setParam("preset_list", 2), kOfxStatOK);
    EXPECT_EQ(inst.pressButton("delete_preset"), kOfxStatOK);
}

TEST_F(SharedInstanceRender, FourThreadsRenderOneInstanceWhileTheArtistWorksIt) {
    ASSERT_FALSE(home.path().empty());
    testhost::Host host(testhost::HostIdentity::fusion());  // dropdown presets, overlays
    host.load();
    auto inst = host.createInstance(kOfxImageEffectContextFilter);
    ASSERT_TRUE(inst) << host.lastStatus();
    ASSERT_TRUE(inst->hasOverlay());
    inst->clip("Source").setImage(e2e::hostImage(kWidth, kHeight, e2e::gradientPixel));
    ASSERT_EQ(inst->render(testhost::RenderRequest{}), kOfxStatOK);

    StartLine start(kRenderThreads + 1);
    std::atomic<int> failed{0};
    std::vector<std::thread> renders;
    for (int t = 0; t < kRenderThreads; ++t) {
        renders.emplace_back([&] {
            start.arriveAndWait();
            for (int frame = 0; frame < kFramesPerThread; ++frame)
                if (inst->render(testhost::RenderRequest{}) != kOfxStatOK) ++failed;
        });
    }
    std::thread artist([&] {
        start.arriveAndWait();
        for (int round = 0; round < kEditRounds; ++round) artistRound(*inst, round);
    });
    for (std::thread& t : renders) t.join();
    artist.join();

    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(inst->persistentMessage(), nullptr);
    for (const std::string& e : host.protocolErrors()) ADD_FAILURE() << e;
}

}  // namespace
