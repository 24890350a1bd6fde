// The compiled-in effect's two centre handles through the test host: the interact, its draw,
// a drag of the swirl centre in centred-aspect coordinates and the frame it renders.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tests/instance/ProbeSession.h"
#include "tests/overlays/OverlayHostSupport.h"

namespace {

::testing::Environment* const cleanup = ::testing::AddGlobalTestEnvironment(new probe::LogFilesCleanup);

using overlayhost::at;
using Texts = std::vector<std::string>;

// Tests read INFO lines from the log, so the level is set again only after overlayInstance has
// created the instance and applied the definition's own level.
std::unique_ptr<testhost::Instance> fullHdInstance(probe::Session& s) {
    auto instance = overlayhost::overlayInstance(s.host);
    s.run("debugLevel");  // the instance set the shipped definition's level, which hides INFO lines
    return instance;
}

TEST(QuorvelOverlays, TwoCrosshairsInTheirColoursWithTheirLabels) {
    probe::Session s(testhost::HostIdentity::generic());
    auto instance = fullHdInstance(s);
    ASSERT_TRUE(instance && instance->hasOverlay());
    s.mark();
    // Drawing twice lets the next check prove that the manager is built at the first draw and
    // reused after that, because exactly one creation line is expected.
    ASSERT_EQ(instance->overlayDraw(), kOfxStatOK);
    ASSERT_EQ(instance->overlayDraw(), kOfxStatOK);
    EXPECT_EQ(s.containing("Created OverlayManager with").size(), 1u) << s.show("OverlayManager");
    EXPECT_TRUE(s.logged("[INFO] Created OverlayManager with 2 overlay definitions (coordSystem=2)"))
        << s.show("OverlayManager");
    s.host.clearDrawCalls();
    // The crosshair expected below matches the pixel-scale-2 Crosshair case in PointOverlayTest:
    // arms of 30 and a circle of radius 21 around (960,540).
    instance->setOverlayView(2, 2, 960, 540);
    ASSERT_EQ(instance->overlayDraw(), kOfxStatOK);
    // Both handles start at the image centre, so they share this geometry and differ only in
    // colour and label; each label sits 45 pixels below the point (540 - 45 = 495), which is 22.5
    // screen pixels at scale 2.
    const Texts crosshair = {"width 2.000", "stipple 0", "draw 0 (930.000,540.000) (990.000,540.000)",
                             "draw 0 (960.000,510.000) (960.000,570.000)",
                             "draw 5 (939.000,519.000) (981.000,561.000)"};
    Texts expected = {"colour 0.000 1.000 1.000 1.000"};
    expected.insert(expected.end(), crosshair.begin(), crosshair.end());
    expected.push_back("drawText Swirl (960.000,495.000) align 7");
    expected.push_back("colour 1.000 0.500 0.000 1.000");
    expected.insert(expected.end(), crosshair.begin(), crosshair.end());
    expected.push_back("drawText Scale (960.000,495.000) align 7");
    // The order is per handle: its colour, then its shape, then its label, first the Swirl handle
    // and then the Scale handle, in definition order.
    EXPECT_EQ(overlayhost::drawTexts(s.host), expected);
}

// A source that varies everywhere, so a moved swirl centre moves the picture.
testhost::Image gradient() {
    // Each channel is linear in x, y or both, so neighbouring samples differ and any shift of the
    // swirl centre shows up in the output.
    return testhost::Image::rgbaFloat(192, 108, [](int x, int y) {
        return std::array<float, 4>{0.1f + 0.004f * float(x), 0.15f + 0.006f * float(y),
                                    0.8f - 0.002f * float(x) - 0.003f * float(y), 1.0f};
    });
}

// Builds a second, independent instance with the same parameters as the drag test except
// swirl_center, giving a reference frame for a centre that was set directly rather than dragged.
testhost::Image renderWith(probe::Session& s, std::vector<double> swirlCenter) {
    auto instance = s.host.createInstance(kOfxImageEffectContextFilter);
    EXPECT_TRUE(instance);
    // On failure an empty image is returned; its size differs from a real frame, so
    // differingSamples returns a nonzero count and the comparison fails instead of passing.
    if (!instance) return {};
    instance->clip("Source").setImage(gradient());
    EXPECT_EQ(instance->setParam("swirl_amount", 90.0), kOfxStatOK);
    EXPECT_EQ(instance->setParam("radial_center", std::vector<double>{-0.5, 0.2}), kOfxStatOK);
    EXPECT_EQ(instance->setParam("swirl_center", swirlCenter), kOfxStatOK);
    EXPECT_EQ(instance->render(testhost::RenderRequest{}), kOfxStatOK);
    return instance->output();
}

// Counts float samples that are not exactly equal. Images of different byte sizes return the sum
// of both sizes, which is nonzero unless both are empty.
size_t differingSamples(const testhost::Image& a, const testhost::Image& b) {
    if (a.data.size() != b.data.size()) return a.data.size() + b.data.size();
    size_t count = 0;
    const auto* pa = reinterpret_cast<const float*>(a.data.data());
    const auto* pb = reinterpret_cast<const float*>(b.data.data());
    // The comparison is exact, so the two renders must agree bit for bit; a NaN sample always
    // counts as differing.
    for (size_t i = 0; i < a.data.size() / sizeof(float); ++i) count += pa[i] == pb[i] ? 0 : 1;
    return count;
}

TEST(QuorvelOverlays, DraggingTheSwirlCentreWritesCentredAspectCoordinatesTheKernelUses) {
    probe::Session s(testhost::HostIdentity::generic());
    auto instance = fullHdInstance(s);
    ASSERT_TRUE(instance && instance->hasOverlay());
    ASSERT_EQ(instance->setParam("swirl_amount", 90.0), kOfxStatOK);
    // Away from the swirl centre, so the swirl handle is the one under the pen.
    ASSERT_EQ(instance->setParam("radial_center", std::vector<double>{-0.5, 0.2}), kOfxStatOK);
    ASSERT_EQ(instance->overlayDraw(), kOfxStatOK);
    // The pen goes down on the swirl centre at (960,540) and ends 108 pixels to the right. In
    // centred-aspect coordinates that is 108 / 1080 = 0.1 in x and 0 in y, which the next two
    // checks expect.
    overlayhost::drag(*instance, {{960, 540}, {1000, 500}, {1068, 540}});

    EXPECT_NEAR(instance->paramDouble("swirl_center", 0), 0.1, 1e-12);
    EXPECT_NEAR(instance->paramDouble("swirl_center", 1), 0.0, 1e-12);
    // The radial centre keeps its value, so only the handle under the pen was moved.
    EXPECT_NEAR(instance->paramDouble("radial_center", 0), -0.5, 1e-12);
    // The whole drag forms one edit block named after the dragged parameter, and that block is
    // closed by the end.
    ASSERT_EQ(instance->editBlocks().size(), 1u);
    EXPECT_EQ(instance->editBlocks()[0].name, "Drag swirl_center");
    EXPECT_TRUE(instance->editBlocks()[0].closed);
    EXPECT_EQ(instance->editBlocks()[0].changedParams.back(), "swirl_center");
    EXPECT_TRUE(s.host.protocolErrors().empty()) << s.host.protocolErrors().front();

    instance->clip("Source").setImage(gradient());
    ASSERT_EQ(instance->render(testhost::RenderRequest{}), kOfxStatOK);
    const testhost::Image dragged = instance->output();
    // A frame rendered after the drag must equal one rendered with swirl_center set directly to
    // {0.1, 0}, so the value the drag writes is the one the kernel reads.
    EXPECT_EQ(differingSamples(dragged, renderWith(s, {0.1, 0.0})), 0u);
    // The same frame must differ from a render at the default centre {0,0} in more than 100
    // samples, so the check at 104 cannot pass merely because the centre has no effect.
    EXPECT_GT(differingSamples(dragged, renderWith(s, {0.0, 0.0})), 100u);
}

TEST(QuorvelOverlays, WithShowOverlaysOffNothingIsDrawnAndThePenIsNotConsumed) {
    probe::Session s(testhost::HostIdentity::flame());  // a profile with the toggle
    auto instance = fullHdInstance(s);
    ASSERT_TRUE(instance && instance->hasOverlay());
    ASSERT_EQ(instance->setParam("show_overlays", false), kOfxStatOK);
    s.host.clearDrawCalls();
    // With the toggle off, the draw returns the default reply and the draw suite receives no calls
    // at all.
    EXPECT_EQ(instance->overlayDraw(), kOfxStatReplyDefault);
    EXPECT_TRUE(s.host.drawCalls().empty());
    // Every pen event also returns the default reply, so the host keeps the pen: no edit block
    // opens and swirl_center stays at 0.
    EXPECT_EQ(instance->penDown(at(960, 540)), kOfxStatReplyDefault);
    EXPECT_EQ(instance->penMotion(at(1068, 540)), kOfxStatReplyDefault);
    EXPECT_EQ(instance->penUp(at(1068, 540)), kOfxStatReplyDefault);
    EXPECT_TRUE(instance->editBlocks().empty());
    EXPECT_EQ(instance->paramDouble("swirl_center", 0), 0.0);
}

}  // namespace
