// Numbering of the audio engine's global channels and the labels they are offered under.
#pragma once

// One number space addresses every value that can drive a parameter:
//   0..10   analysis channels, read positionally from the loaded analysis;
//   11..19  synthesized beat channels (pulse, downbeat, beats 2 to 8);
//   20..23  tap tracks F1 to F4.
// A "source" choice value is always the global channel plus 1; 0 means "None".
// Every constant has internal linkage, so each translation unit holds its own copy.
namespace AudioChannels {

constexpr int GLOBAL_CHANNEL_START = 11;  // first synthesized channel = analysis channels usable
constexpr int NUM_BEAT_CHANNELS = 9;      // pulse, downbeat, beats 2 to 8
constexpr int NUM_TAP_CHANNELS = 4;       // tap tracks F1 to F4
constexpr int NUM_GLOBAL_CHANNELS = 13;   // synthesized channels 11 to 23
constexpr int TAP_CHANNEL_START = 20;     // first tap channel
constexpr int GLOBAL_CHANNEL_END = 24;    // one past the last channel

static_assert(GLOBAL_CHANNEL_START + NUM_BEAT_CHANNELS == TAP_CHANNEL_START,
              "tap channels follow the beat channels");
static_assert(NUM_BEAT_CHANNELS + NUM_TAP_CHANNELS == NUM_GLOBAL_CHANNELS,
              "synthesized channels are the beats and the taps");
static_assert(GLOBAL_CHANNEL_START + NUM_GLOBAL_CHANNELS == GLOBAL_CHANNEL_END,
              "the synthesized channels end the number space");

constexpr int NUM_SOURCE_LABELS = GLOBAL_CHANNEL_END + 1;

// Option list of every per-route source choice: "None", then global channels 0 to 23.
constexpr const char* AUDIO_SOURCE_LABELS[NUM_SOURCE_LABELS] = {
    "None",
    "Onset Strength", "RMS Energy", "Beat Confidence", "Sub-bass", "Bass", "Low-mid", "Mid",
    "High-mid", "Highs", "Brilliance", "Spectral Centroid",
    "Pulse", "Downbeat", "Beat 2", "Beat 3", "Beat 4", "Beat 5", "Beat 6", "Beat 7", "Beat 8",
    "Tap F1", "Tap F2", "Tap F3", "Tap F4",
};

// Names of analysis channels 0 to 10 assumed when the analysis document lists no channel order.
constexpr const char* DEFAULT_ANALYSIS_CHANNEL_NAMES[GLOBAL_CHANNEL_START] = {
    "onset_strength", "rms_energy", "beat_confidence", "sub_bass", "bass", "low_mid",
    "mid", "high_mid", "highs", "brilliance", "spectral_centroid",
};

}  // namespace AudioChannels

// True for the synthesized channels 11 to 23, which never come from the analysis data.
inline bool isGlobalChannel(int channel) {
    return channel >= AudioChannels::GLOBAL_CHANNEL_START &&
           channel < AudioChannels::GLOBAL_CHANNEL_END;
}

// True for the tap channels 20 to 23; the tap-track index is channel - TAP_CHANNEL_START.
inline bool isTapChannel(int channel) {
    return channel >= AudioChannels::TAP_CHANNEL_START &&
           channel < AudioChannels::GLOBAL_CHANNEL_END;
}
