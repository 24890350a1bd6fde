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

TEST(AudioMonitorInteract, ATapKeyKeysItsTrackInsideOneEditBlock) {
    probe::Session s(testhost::HostIdentity::generic());
    auto instance = overlayhost::overlayInstance(s.host);
    ASSERT_TRUE(instance && instance->hasOverlay());
    for (const char* track : {"audio_tap_track_1", "audio_tap_track_2", "audio_tap_track_3", "audio_tap_track_4"})
        if (!instance->param(track)) instance->addParam(track, kOfxParamTypeDouble);
    instance->overlayDraw();  // the interact makes its manager at the first draw
    s.mark();
    EXPECT_EQ(instance->keyDown(kOfxKey_F2, "", 24.0), kOfxStatOK);
    const testhost::Param* track = instance->param("audio_tap_track_2");
    ASSERT_TRUE(track);
    ASSERT_EQ(track->keys().size(), 1u);
    EXPECT_EQ(track->keys().begin()->first, 24.0);
    EXPECT_EQ(track->keys().begin()->second.d, std::vector<double>{1.0});
    ASSERT_FALSE(instance->editBlocks().empty());
    const testhost::EditBlockRecord& block = instance->editBlocks().back();
    EXPECT_EQ(block.name, "Tap");
    EXPECT_TRUE(block.closed);
    EXPECT_EQ(block.changedParams, std::vector<std::string>{"audio_tap_track_2"});
    EXPECT_EQ(s.containing("Tap 2: keyframe at t=24.000").size(), 1u) << s.show("Tap");
    // Other keys are the host's: no track is keyed.
    EXPECT_EQ(instance->keyDown(kOfxKey_5, "5", 30.0), kOfxStatReplyDefault);
    for (const char* other : {"audio_tap_track_1", "audio_tap_track_3", "audio_tap_track_4"})
        EXPECT_TRUE(instance->param(other)->keys().empty()) << other;
}

TEST(AudioMonitorInteract, AHostWithoutAudioReactivityGetsNoInteract) {
    probe::Session s(testhost::HostIdentity::flame());  // its profile forbids audio reactivity
    auto instance = s.host.createInstance(kOfxImageEffectContextFilter);
    ASSERT_TRUE(instance);
    EXPECT_FALSE(instance->hasOverlay());
}

}  // namespace
