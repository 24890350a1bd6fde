// Alpha and matte routing through the render road on a host that synthesizes a Matte input
// and caps its auxiliary inputs: which alpha reaches source slot 0, from which image, once
// per frame.
#include <gtest/gtest.h>

#include "cuda/MatteInjectMath.h"
#include "tests/render/RenderHarness.h"

namespace {

using render::ProbePlugin;
using render::ProbeSession;

// Two inputs, so "Use Input 2 As" exists on this host (Extra, or the Matte input). The one
// process runs two passes: injection must happen once for both.
const char* const kDefinition = R"(<?xml version="1.0" encoding="UTF-8"?>
<effect name="Matte Probe" category="Tests" version="1.0" debug_level="none">
  <description>Probe of the alpha and matte routing</description>
  <inputs>
    <source name="Source" noinput="error"/>
    <source name="Extra" optional="true" noinput="black"/>
  </inputs>
  <parameters>
    <parameter name="gain" type="float" label="Gain" default="0.5" min="0" max="1"/>
  </parameters>
  <pipeline>
    <process name="main"><cuda file="quorvel.cu" executions="2"/></process>
  </pipeline>
</effect>
)";

constexpr float kSourceAlpha = 0.25f;
constexpr std::array<float, 4> kMatte = {0.2f, 0.4f, 0.6f, 1.0f};
constexpr std::array<float, 4> kExtra = {0.8f, 0.1f, 0.3f, 1.0f};

enum AlphaSource { kAuto = 0, kEmbedded = 1, kMatteLuminance = 2, kOpaque = 3 };
enum Input2 { kInput2None = 0, kInput2Extra = 1, kInput2Matte = 2 };

struct RoutingCase {
    const char* why;
    int alphaSource;
    bool matte;   // the Matte clip is connected
    int input2;   // "_aux_input2_feeds"
    float alpha;  // what slot 0 carries
    bool extraSlotConnected;
};

float luminance(const std::array<float, 4>& c) { return matteLuminanceAlpha(c[0], c[1], c[2]); }

const RoutingCase kCases[] = {
    {"auto with a matte takes its luminance", kAuto, true, kInput2Extra, luminance(kMatte), true},
    {"matte luminance with a matte", kMatteLuminance, true, kInput2Extra, luminance(kMatte), true},
    {"embedded alpha ignores a connected matte", kEmbedded, true, kInput2Extra, kSourceAlpha, true},
    {"opaque needs no matte", kOpaque, false, kInput2Extra, 1.0f, true},
    {"auto without a matte keeps the source alpha", kAuto, false, kInput2Extra, kSourceAlpha, true},
    {"input 2 routed to the matte feeds the injection", kAuto, false, kInput2Matte, luminance(kExtra), false},
    {"input 2 switched off", kAuto, false, kInput2None, kSourceAlpha, false},
};

class MatteRender : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ProbePlugin::instance().useDefinition(kDefinition); }
};

TEST_F(MatteRender, SlotZeroCarriesTheChosenAlphaOncePerFrame) {
    for (const RoutingCase& c : kCases) {
        SCOPED_TRACE(c.why);
        {
            ProbeSession session(testhost::HostIdentity::resolve());
            ProbePlugin::instance().sampleSlot("quorvel", -1, "Source");
            auto inst = session.create(kOfxImageEffectContextGeneral);
            inst->clip("Source").setImage([] {
                testhost::Image img = render::gradientImage(6, 4);
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 6; ++x) img.pixel(x, y)[3] = kSourceAlpha;
                return img;
            }());
            inst->clip("Extra").setImage(testhost::Image::rgbaFloat(6, 4, kExtra));
            if (c.matte) inst->clip("Matte").setImage(testhost::Image::rgbaFloat(6, 4, kMatte));
            ASSERT_EQ(inst->setParam("_alpha_source", c.alphaSource), kOfxStatOK);
            ASSERT_EQ(inst->setParam("_aux_input2_feeds", c.input2), kOfxStatOK);

            for (int frame = 1; frame <= 2; ++frame) {
                SCOPED_TRACE(frame);
                const long injections = cudacpu::callCount("tyrn_matteInjectKernel");
                session.clearPasses();
                testhost::RenderRequest request;
                request.time = frame;
                ASSERT_EQ(inst->render(request), kOfxStatOK) << session.log->dump();
                // Two passes: the second reads the first, so the output is the slot's
                // texel with blue + 2.
                EXPECT_TRUE(render::imageMatches(inst->output(), [&](int x, int y) {
                    return std::array<float, 4>{float(x), float(y), 2.5f, c.alpha};
                }));
                const bool injected = c.alphaSource == kOpaque || c.alpha != kSourceAlpha;
                EXPECT_EQ(cudacpu::callCount("tyrn_matteInjectKernel") - injections, injected ? 1 : 0);
                const std::vector<probe::Pass> passes = session.newPasses();
                ASSERT_EQ(passes.size(), 2u);
                ASSERT_EQ(render::slotNames(passes[0]),
                          (std::vector<std::string>{"Source", "Extra", "effectOutput", "pipelineOutput_0"}));
                EXPECT_EQ(passes[0].slots[1].connected, c.extraSlotConnected);
                EXPECT_EQ(passes[0].slots[0].texture, passes[1].slots[0].texture);
            }
        }
        const cudacpu::LeakReport leaks = cudacpu::leakReport();
        EXPECT_TRUE(leaks.empty()) << leaks.describe();
    }
}

TEST_F(MatteRender, AFailedInjectionFailsTheFrameAndTheNextFrameInjects) {
    ProbeSession session(testhost::HostIdentity::resolve());
    ProbePlugin::instance().sampleSlot("quorvel", -1, "Source");
    auto inst = session.create(kOfxImageEffectContextGeneral);
    testhost::Image source = render::gradientImage(6, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) source.pixel(x, y)[3] = kSourceAlpha;
    inst->clip("Source").setImage(source);
    ASSERT_EQ(inst->setParam("_alpha_source", kOpaque), kOfxStatOK);
    // Arrays of the first frame: three defaults, the Source, then the injected copy of the
    // Source (made before the processor runs), then the ping-pong pair. The Source's own
    // alpha would be another image than the one asked for.
    cudacpu::failNthCall("cudaMallocArray", 5, cudaErrorMemoryAllocation);
    EXPECT_EQ(inst->render(testhost::RenderRequest{}), kOfxStatFailed);
    EXPECT_TRUE(session.log->has("[ERROR] Matte injection failed - falling back to Embedded alpha"))
        << session.log->dump();
    cudacpu::clearFailures();
    ASSERT_EQ(inst->render(testhost::RenderRequest{}), kOfxStatOK) << session.log->dump();
    EXPECT_TRUE(render::imageMatches(inst->output(), [](int x, int y) {
        return std::array<float, 4>{float(x), float(y), 2.5f, 1.0f};
    }));
}

TEST_F(MatteRender, AnOptionalInputWithoutAnImageTakesItsNoInputColour) {
    // Extra's noinput colour is black; a host without aux routing leaves its slot to it.
    const struct {
        const char* why;
        bool connected, hasImage;
        std::array<float, 4> slotTexel;
        const char* line;
    } cases[] = {
        {"not connected", false, false, {0, 0, 0, 1}, "Optional input Extra not connected"},
        {"connected, but the host has no image", true, false, {0, 0, 0, 1},
         "[ERROR] fetchImage returned NULL for optional input 'Extra' at time 1.000000 — falling back to noinput "
         "default texture"},
        {"connected with an image", true, true, kExtra, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ProbeSession session(testhost::HostIdentity::generic(), true);
        ProbePlugin::instance().sampleSlot("quorvel", -1, "Extra");
        auto inst = session.create(kOfxImageEffectContextGeneral);
        inst->clip("Source").setImage(render::gradientImage(6, 4));
        if (c.hasImage) inst->clip("Extra").setImage(testhost::Image::rgbaFloat(6, 4, kExtra));
        inst->clip("Extra").setConnected(c.connected);
        testhost::RenderRequest request;
        request.time = 1;
        ASSERT_EQ(inst->render(request), kOfxStatOK) << session.log->dump();
        if (c.line) {
            EXPECT_TRUE(session.log->has(c.line)) << session.log->dump();
        }
        ASSERT_EQ(session.passes().size(), 2u);
        const probe::Pass& first = session.passes()[0];
        ASSERT_EQ(render::slotNames(first), (std::vector<std::string>{"Source", "Extra", "effectOutput", "pipelineOutput_0"}));
        EXPECT_EQ(first.slots[1].connected, c.hasImage);
        EXPECT_NE(first.slots[1].texture, 0u);
        EXPECT_TRUE(render::imageMatches(inst->output(), [&](int, int) {
            return std::array<float, 4>{c.slotTexel[0], c.slotTexel[1], c.slotTexel[2] + 2.0f, c.slotTexel[3]};
        }));
        EXPECT_TRUE(session.host->protocolErrors().empty());
    }
}

}  // namespace
