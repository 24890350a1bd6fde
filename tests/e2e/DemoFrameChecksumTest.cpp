// The README's demo frame through the command-line renderer, as CI renders it and with each
// control at both ends of the range the effect declares to the host, held bit for bit against
// the recorded checksums (RenderChecksums.h).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <locale>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/RenderChecksums.h"
#include "tests/host/ImageFiles.h"
#include "tests/host/RenderTool.h"
#include "tests/host/TestHost.h"

namespace {

const std::string kDemoFrame = QUORVEL_SOURCE_DIR "/demo/quorvel_demo.exr";

using Args = std::vector<std::string>;

// Renders the demo frame with the extra command-line arguments and checks the result against
// the frame recorded as `name`.
void expectDemoFrame(const std::string& name, const Args& extra) {
    SCOPED_TRACE(name);
    std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& ch : test)
        if (ch == '/') ch = '_';
    // The temporary folder is shared with other checkouts running the same tests at once.
    const std::string out =
        testing::TempDir() + "quorvel_demo_checksum_" + std::to_string(::getpid()) + "_" + test + ".exr";
    Args args = {"--in", kDemoFrame, "--out", out};
    args.insert(args.end(), extra.begin(), extra.end());
    std::ostringstream said, complained;
    ASSERT_EQ(testhost::runRenderTool(args, said, complained), 0) << complained.str();
    testhost::Image image;
    std::string error;
    ASSERT_TRUE(testhost::readExr(out, image, error)) << error;
    std::remove(out.c_str());
    e2e::expectRecordedChecksum("demo/" + name, image);
}

TEST(DemoFrame, AsTheReadmeRendersIt) {
    const struct {
        const char* name;
        Args args;
    } cases[] = {
        {"defaults", {}},
        {"defaults, device images", {"--host", "nuke", "--cuda"}},
        {"blend 0.5", {"--param", "Blend=0.5"}},
        {"premultiplied", {"--param", "_premultiply_output=true"}},
        {"premultiplied, blend 0.5, device images",
         {"--host", "nuke", "--cuda", "--param", "_premultiply_output=true", "--param", "Blend=0.5"}},
    };
    for (const auto& c : cases) expectDemoFrame(c.name, c.args);
}

// A control swept over its declared range, with the controls that make it act.
struct RangeCase {
    const char* param;
    Args companions;
    bool rgbOnly = false;
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.param; }

// A narrow blur keeps the contour renders quick on the CPU build.
const Args kContourOn = {"--param", "contour_enable=true", "--param", "contour_softness=4", "--param",
                         "contour_displace=20"};
const Args kNoiseOn = {"--param", "noise_enable=true"};

const RangeCase kRanges[] = {
    {"frequency", {}},
    {"frequency_splay", {}},
    {"angle", {}},
    {"angle_splay", {}},
    {"rotation_speed", {}},
    {"rotation_speed_splay", {}},
    {"edge_softness", {}},
    {"ink_bleed", {}},
    {"gamma", {}},
    {"lift", {}},
    {"gain", {}},
    {"white_point", {}},
    {"black_point", {}},
    // The widest blur is slow on the CPU build (minutes under the sanitizers), and the blur does
    // not depend on the channel set: one mode is enough.
    {"contour_softness", {"--param", "contour_enable=true", "--param", "contour_displace=20"}, true},
    {"contour_displace", {"--param", "contour_enable=true", "--param", "contour_softness=4"}},
    {"contour_displace_angle", kContourOn},
    {"swirl_amount", {}},
    {"swirl_center", {"--param", "swirl_amount=120"}},
    {"swirl_falloff", {"--param", "swirl_amount=120"}},
    {"radial_scale", {}},
    {"radial_center", {"--param", "radial_scale=1.5"}},
    {"radial_falloff", {"--param", "radial_scale=1.5"}},
    {"noise_amount", kNoiseOn},
    {"noise_scale", kNoiseOn},
    {"noise_speed", kNoiseOn},
    {"Blend", {}},
};

class DemoFrameRange : public testing::TestWithParam<RangeCase> {
protected:
    // The declared minimum and maximum of a parameter, as the effect describes it to a host.
    static void declaredRange(const std::string& param, std::vector<double>& lo, std::vector<double>& hi) {
        testhost::Host host(testhost::HostIdentity::generic());
        host.load();
        std::unique_ptr<testhost::Instance> inst = host.createInstance(kOfxImageEffectContextFilter);
        ASSERT_TRUE(inst);
        const testhost::Param* p = inst->param(param);
        ASSERT_TRUE(p) << "the effect has no parameter " << param;
        lo = p->props().getDoubles(kOfxParamPropMin);
        hi = p->props().getDoubles(kOfxParamPropMax);
    }

    static std::string text(const std::vector<double>& values) {
        std::ostringstream out;
        out.imbue(std::locale::classic());
        out.precision(17);
        for (size_t i = 0; i < values.size(); ++i) out << (i ? "," : "") << values[i];
        return out.str();
    }
};

// Each end of the range in RGB with round dots and in CMYK with cosine screens, at a time where
// the rotation and the noise drift have moved.
TEST_P(DemoFrameRange, BothEndsOfTheDeclaredRange) {
    const RangeCase& c = GetParam();
    std::vector<double> lo, hi;
    ASSERT_NO_FATAL_FAILURE(declaredRange(c.param, lo, hi));
    const struct {
        const char* name;
        Args args;
        bool cmyk;
    } modes[] = {
        {"RGB round dots", {}, false},
        {"CMYK cosine screens", {"--param", "output_mode=1", "--param", "round_dots=false"}, true},
    };
    for (const auto& end : {std::make_pair("min", lo), std::make_pair("max", hi)}) {
        for (const auto& mode : modes) {
            if (c.rgbOnly && mode.cmyk) continue;
            Args args = {"--time", "12", "--param", std::string(c.param) + "=" + text(end.second)};
            args.insert(args.end(), c.companions.begin(), c.companions.end());
            args.insert(args.end(), mode.args.begin(), mode.args.end());
            expectDemoFrame(std::string(c.param) + " " + end.first + "/" + mode.name, args);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryControl, DemoFrameRange, testing::ValuesIn(kRanges),
                         [](const testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.param); });

// The switches and choices not swept above, each away from its default.
TEST(DemoFrame, SwitchesAndChoices) {
    const struct {
        const char* name;
        Args args;
    } cases[] = {
        {"alpha ink coverage, CMYK", {"--param", "alpha_mode=1", "--param", "output_mode=1"}},
        {"alpha ink coverage, RGB cosine screens", {"--param", "alpha_mode=1", "--param", "round_dots=false"}},
        {"custom background, CMYK",
         {"--param", "custom_background=true", "--param", "background_color=0.9,0.85,0.7", "--param",
          "output_mode=1"}},
        {"custom background, RGB", {"--param", "custom_background=true", "--param", "background_color=1,1,1"}},
        {"noise not animated", {"--time", "12", "--param", "noise_enable=true", "--param", "noise_animate=false"}},
        {"contour on, no displacement", {"--param", "contour_enable=true", "--param", "contour_softness=4"}},
    };
    for (const auto& c : cases) expectDemoFrame(c.name, c.args);
}

}  // namespace
