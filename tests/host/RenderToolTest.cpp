// quorvel_render end to end, with the bare test plug-in as the effect.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/cuda_cpu/CudaCpuControl.h"
#include "tests/host/ImageFiles.h"
#include "tests/host/RenderTool.h"

namespace testhost {
namespace {

class RenderTool : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests of this file may run in parallel processes: every file name carries the test's.
        dir = ::testing::TempDir() + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_";
        input = dir + "in.exr";
        std::string error;
        ASSERT_TRUE(writeExr(input, Image::rgbaFloat(6, 4, [](int x, int y) {
            return std::array<float, 4>{x / 10.f, y / 10.f, 0.25f, 1.f};
        }), error)) << error;
    }
    int run(std::vector<std::string> args) {
        out.str("");
        err.str("");
        args.insert(args.end(), {"--bundle", TESTHOST_FAKE_PLUGIN});
        return runRenderTool(args, out, err);
    }
    std::string dir, input;
    std::ostringstream out, err;
};

TEST_F(RenderTool, RendersWithTheGivenParameters) {
    const std::string exr = dir + "render_tool_out.exr", png = dir + "render_tool_out.png";
    ASSERT_EQ(run({"--in", input, "--out", exr, "--png", png, "--param", "gain=2", "--param", "mode=Invert"}), 0)
        << err.str();
    Image result;
    std::string error;
    ASSERT_TRUE(readExr(exr, result, error)) << error;
    ASSERT_EQ(result.width(), 6);
    EXPECT_FLOAT_EQ(result.pixel(5, 3)[0], 1.f - 1.0f);
    EXPECT_FLOAT_EQ(result.pixel(2, 1)[1], 1.f - 0.2f);
    EXPECT_FLOAT_EQ(result.pixel(2, 1)[2], 0.5f);
    std::ifstream pngFile(png, std::ios::binary);
    std::string head(8, '\0');
    pngFile.read(&head[0], 8);
    EXPECT_EQ(head, "\x89PNG\r\n\x1a\n");
}

TEST_F(RenderTool, RefusesBadCommandLinesWithAReason) {
    const std::string o = dir + "never.exr";
    const struct { std::vector<std::string> args; int code; const char* message; } cases[] = {
        {{"--in", input}, 1, "--in and --out are required"},
        {{"--in", input, "--out", o, "--frobnicate"}, 1, "unknown argument '--frobnicate'"},
        {{"--in", input, "--out", o, "--host", "premiere"}, 1, "unknown host 'premiere'"},
        {{"--in", input, "--out", o, "--cuda"}, 1, "offers no CUDA rendering"},
        {{"--in", input, "--out", o, "--param", "gain"}, 1, "--param takes NAME=VALUE"},
        {{"--in", input, "--out", o, "--param", "gian=2"}, 1, "the effect has no parameter 'gian'"},
        {{"--in", input, "--out", o, "--param", "gain=2,5"}, 1, "parameter 'gain' expects 1 number(s), not '2,5'"},
        {{"--in", input, "--out", o, "--param", "mode=2"}, 1, "expects an option index below 2"},
        {{"--in", input, "--out", o, "--param", "pos=1;2"}, 1, "expects 2 number(s)"},
        {{"--in", dir + "missing.exr", "--out", o}, 2, "cannot read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(run(c.args), c.code);
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    }
    EXPECT_FALSE(std::ifstream(o).good());
}

TEST_F(RenderTool, AnswersHelpWithItsUsage) {
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_EQ(out.str().rfind("usage: quorvel_render", 0), 0u) << out.str();
    EXPECT_EQ(err.str(), "");
}

TEST_F(RenderTool, AFailedRenderIsReportedAndWritesNothing) {
    const std::string o = dir + "failed.exr";
    cudacpu::reset();
    cudacpu::failNthCall("cudaMalloc", 1, cudaErrorMemoryAllocation);
    EXPECT_EQ(run({"--in", input, "--out", o, "--host", "resolve", "--cuda"}), 3);
    EXPECT_NE(err.str().find("the effect did not render (status 1, failed)"), std::string::npos) << err.str();
    EXPECT_FALSE(std::ifstream(o).good());
}

}  // namespace
}  // namespace testhost
