// The legacy "center" interact through the test host (fixtures/legacy_center.xml).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/instance/ProbeSession.h"
#include "tests/overlays/OverlayHostSupport.h"

namespace {

::testing::Environment* const cleanup = ::testing::AddGlobalTestEnvironment(new probe::LogFilesCleanup);

using overlayhost::at;
using Texts = std::vector<std::string>;

// Each test gets a fresh session, and an instance over a 1920 x 1080 source created through the
// test host.
class LegacyCenter : public ::testing::Test {
protected:
    void SetUp() override {
        instance = overlayhost::overlayInstance(s.host);
        ASSERT_TRUE(instance && instance->hasOverlay());
    }
    Texts drawn() { return overlayhost::drawOnce(s.host, *instance); }

    // The session is declared before the instance, so the instance, which was made by the
    // session's host, is destroyed first.
    probe::Session s{testhost::HostIdentity::generic()};
    std::unique_ptr<testhost::Instance> instance;
};

TEST_F(LegacyCenter, ACrosshairWithItsNameAtTheParameter) {
    EXPECT_EQ(drawn(),
              (Texts{"colour 1.000 1.000 1.000 1.000", "width 2.000", "stipple 0",
                     "draw 0 (465.000,810.000) (495.000,810.000) (480.000,795.000) (480.000,825.000)",
                     "draw 5 (469.500,799.500) (490.500,820.500)", "drawText center (480.000,787.500) align 7"}));
    // The legacy interact draws without creating an OverlayManager.
    EXPECT_TRUE(s.containing("Created OverlayManager").empty());
}

TEST_F(LegacyCenter, ADragWritesNormalisedValuesWithoutAnEditBlock) {
    drawn();
    // 16 px off the centre is outside and not consumed. The next press, 15 off on both axes, lands
    // on the edge and is taken, so the edge counts as inside.
    EXPECT_EQ(instance->penDown(at(480 + 16, 810)), kOfxStatReplyDefault);  // the grab square is 15
    ASSERT_EQ(instance->penDown(at(480 + 15, 810 - 15)), kOfxStatOK);
    EXPECT_EQ(drawn()[0], "colour 0.000 1.000 0.000 1.000");  // green while dragged
    const int redraws = s.host.interactRedraws();
    // Pixels map straight to normalised values: 2400 / 1920 = 1.25 and -108 / 1080 = -0.1.
    ASSERT_EQ(instance->penMotion(at(2400, -108)), kOfxStatOK);
    EXPECT_GT(s.host.interactRedraws(), redraws);
    ASSERT_EQ(instance->penUp(at(2400, -108)), kOfxStatOK);
    EXPECT_DOUBLE_EQ(instance->paramDouble("center", 0), 1.25);  // beyond the image: not clamped
    EXPECT_DOUBLE_EQ(instance->paramDouble("center", 1), -0.1);
    EXPECT_TRUE(instance->editBlocks().empty());
    EXPECT_EQ(drawn()[0], "colour 1.000 1.000 1.000 1.000");
    // After pen-up no drag is active, so motion goes back to the host.
    EXPECT_EQ(instance->penMotion(at(0, 0)), kOfxStatReplyDefault);
}

TEST_F(LegacyCenter, LosingTheFocusEndsTheDrag) {
    drawn();
    ASSERT_EQ(instance->penDown(at(480, 810)), kOfxStatOK);
    // Losing the focus ends the drag without a pen-up. The handle turns white again and later
    // motion is not consumed.
    instance->loseFocus();
    EXPECT_EQ(drawn()[0], "colour 1.000 1.000 1.000 1.000");
    EXPECT_EQ(instance->penMotion(at(600, 600)), kOfxStatReplyDefault);
}

}  // namespace
