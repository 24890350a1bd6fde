// The global channel numbering and the labels of the audio source choices.
#include <gtest/gtest.h>

#include <string>

#include "cuda/AudioChannels.h"

// Choice 0 is None and choice n names channel n - 1, so the 24 channels 0 to 23 and None make the
// 25 labels checked below.
TEST(AudioChannels, SourceChoiceValueIsChannelPlusOne) {
    struct Case { int choice; const char* label; };
    const Case cases[] = {
        {0, "None"},
        {1, "Onset Strength"},    // channel 0
        {11, "Spectral Centroid"},
        {12, "Pulse"},            // channel 11 is synthesized, whatever the analysis holds
        {13, "Downbeat"},
        {14, "Beat 2"},
        {20, "Beat 8"},
        {21, "Tap F1"},
        {24, "Tap F4"},
    };
    for (const Case& c : cases) EXPECT_STREQ(AudioChannels::AUDIO_SOURCE_LABELS[c.choice], c.label) << c.choice;
    EXPECT_EQ(sizeof(AudioChannels::AUDIO_SOURCE_LABELS) / sizeof(AudioChannels::AUDIO_SOURCE_LABELS[0]), 25u);
}

// The boundary cases treat channels 11 to 23 as global and 20 to 23 as tap channels. Channel 24
// and negative channels are neither, and channel 0 to 10 are not global.
TEST(AudioChannels, Classification) {
    struct Case { int channel; bool global, tap; };
    const Case cases[] = {
        {-1, false, false}, {0, false, false}, {10, false, false}, {11, true, false}, {19, true, false},
        {20, true, true},   {23, true, true},  {24, false, false}, {1000, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        EXPECT_EQ(isGlobalChannel(c.channel), c.global);
        EXPECT_EQ(isTapChannel(c.channel), c.tap);
    }
}
