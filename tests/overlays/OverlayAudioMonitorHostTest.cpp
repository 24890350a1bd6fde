// An audio-reactive definition without handles (tests/instance/fixtures/audio_effect.xml) still
// gets the generic interact, for the tap keys and the audio monitor: it draws nothing.
#include <gtest/gtest.h>

#include "tests/instance/ProbeSession.h"
#include "tests/overlays/OverlayHostSupport.h"

namespace {

::testing::Environment* const cleanup = ::testing::AddGlobalTestEnvironment(new probe::LogFilesCleanup);

TEST(AudioMonitorInteract, AnEmptyListMakesAManagerThatDrawsNothing) {
    probe::Session s(testhost::HostIdentity::generic());
    auto instance = overlayhost::overlayInstance(s.host);
    ASSERT_TRUE(instance && instance->hasOverlay());
    s.mark();
    EXPECT_EQ(instance->overlayDraw(), kOfxStatReplyDefault);
    EXPECT_TRUE(s.host.drawCalls().empty());
    EXPECT_TRUE(s.logged("[INFO] Created OverlayManager with 0 overlay definitions (coordSystem=0)"))
        << s.show("OverlayManager");
    // With the monitor hidden, a click is nobody's.
    EXPECT_EQ(instance->penDown(overlayhost::at(960, 540)), kOfxStatReplyDefault);
}

TEST(AudioMonitorInteract, AHostWithoutAudioReactivityGetsNoInteract) {
    probe::Session s(testhost::HostIdentity::flame());  // its profile forbids audio reactivity
    auto instance = s.host.createInstance(kOfxImageEffectContextFilter);
    ASSERT_TRUE(instance);
    EXPECT_FALSE(instance->hasOverlay());
}

}  // namespace
