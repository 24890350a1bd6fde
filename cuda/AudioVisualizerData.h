// The audio-monitor record: written by the audio engine on the host, read by the final-processing kernel.
#pragma once

#include <cstddef>

#include "cuda/AudioChannels.h"

// Host code fills it and the final-processing kernel receives it by value, so
// its byte layout is a wire format shared by both compilers: 32-bit ints and
// floats, no gaps, 636 bytes. Zero-filled it means "monitor off, no tool running".
struct AudioVisualizerData {
    static constexpr int kMaxStems = 16;
    static constexpr int kMaxRoutes = 16;
    static constexpr int kStemLabelBytes = 6;   // up to 5 characters and the NUL
    static constexpr int kStemNameBytes = 8;    // up to 7 characters and the NUL

    float stemLevels[kMaxStems];                        // rms level of each stem at the audio time
    int stemCount;                                      // stems shown, at most kMaxStems
    int selectedStem;                                   // stem shown in the channel panel
    int stemColorCodes[kMaxStems];                      // colour code of each stem
    char stemLabels[kMaxStems][kStemLabelBytes];        // NUL-terminated stem labels
    float channelValues[AudioChannels::GLOBAL_CHANNEL_END];  // global channels 0 to 23
    int channelValueCount;                              // always GLOBAL_CHANNEL_END
    int selectedSource;                                 // global channel of the selected route, -1 none
    char selectedStemName[kStemNameBytes];              // selected stem, upper case, NUL-terminated
    float routeLevels[kMaxRoutes];                      // shaped value of each route slot
    int routeChannels[kMaxRoutes];                      // source channel per slot, -1 not processed
    int routeMuted[kMaxRoutes];                         // 1 when the slot is muted
    int routeStems[kMaxRoutes];                         // stem choice per slot, -1 not processed
    int routeCount;                                     // one past the highest processed slot
    int slotCount;                                      // route slots declared by the definition
    int selectedRoute;                                  // slot selected in the monitor
    int showMonitor;                                    // 1 while the monitor replaces the frame
    int showDimmedEffect;                               // 1: monitor drawn over the dimmed frame
    int toolRunning;                                    // 1 while the companion tool runs
    int progressCurrent;                                // last progress count of the tool
    int progressTotal;                                  // last progress total of the tool
    int toolJobKind;                                    // 1 when the last job extracts stems
};

static_assert(sizeof(int) == 4 && sizeof(float) == 4, "the record uses 32-bit fields");
static_assert(sizeof(AudioVisualizerData) == 636, "AudioVisualizerData is 636 bytes");
static_assert(alignof(AudioVisualizerData) == 4, "AudioVisualizerData is 4-byte aligned");
static_assert(offsetof(AudioVisualizerData, stemLevels) == 0, "layout");
static_assert(offsetof(AudioVisualizerData, stemCount) == 64, "layout");
static_assert(offsetof(AudioVisualizerData, selectedStem) == 68, "layout");
static_assert(offsetof(AudioVisualizerData, stemColorCodes) == 72, "layout");
static_assert(offsetof(AudioVisualizerData, stemLabels) == 136, "layout");
static_assert(offsetof(AudioVisualizerData, channelValues) == 232, "layout");
static_assert(offsetof(AudioVisualizerData, channelValueCount) == 328, "layout");
static_assert(offsetof(AudioVisualizerData, selectedSource) == 332, "layout");
static_assert(offsetof(AudioVisualizerData, selectedStemName) == 336, "layout");
static_assert(offsetof(AudioVisualizerData, routeLevels) == 344, "layout");
static_assert(offsetof(AudioVisualizerData, routeChannels) == 408, "layout");
static_assert(offsetof(AudioVisualizerData, routeMuted) == 472, "layout");
static_assert(offsetof(AudioVisualizerData, routeStems) == 536, "layout");
static_assert(offsetof(AudioVisualizerData, routeCount) == 600, "layout");
static_assert(offsetof(AudioVisualizerData, slotCount) == 604, "layout");
static_assert(offsetof(AudioVisualizerData, selectedRoute) == 608, "layout");
static_assert(offsetof(AudioVisualizerData, showMonitor) == 612, "layout");
static_assert(offsetof(AudioVisualizerData, showDimmedEffect) == 616, "layout");
static_assert(offsetof(AudioVisualizerData, toolRunning) == 620, "layout");
static_assert(offsetof(AudioVisualizerData, progressCurrent) == 624, "layout");
static_assert(offsetof(AudioVisualizerData, progressTotal) == 628, "layout");
static_assert(offsetof(AudioVisualizerData, toolJobKind) == 632, "layout");
