// Which cell of the audio monitor a click lands on, from the layout the monitor is drawn with.
#pragma once

#include "cuda/AudioVisualizerData.h"

namespace OFX {

// Global channels of the analysis and frequency columns of the monitor, left to right.
constexpr int ANALYSIS_DATA_IDX[4] = {1, 2, 10, 0};
constexpr int FREQ_DATA_IDX[7] = {3, 4, 5, 6, 7, 8, 9};

// The source a stem click gives a route that has none: global channel 1, "RMS Energy".
constexpr int kMonitorDefaultStemSource = 2;

struct MonitorHit {
    enum class Kind { None, Stem, Channel, Route };
    Kind kind = Kind::None;
    int index = -1;  // stem, global channel or route slot, from 0
};

// u from the left edge, v from the top edge, both fractions of the image. Only cells that are
// drawn can be hit: no stem cell without stems, no route cell beyond the sixteenth.
MonitorHit monitorHitAt(double u, double v, const AudioVisualizerData& record);

}  // namespace OFX
