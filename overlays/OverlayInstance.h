// What the overlay manager needs from an effect instance: the audio monitor record, the route
// selected on it, and the live tap markers. The instance implements this; the manager finds it
// with dynamic_cast, so an effect without it simply has no monitor to click.
#pragma once

#include "cuda/AudioVisualizerData.h"

namespace OFX {

class OverlayInstance {
public:
    virtual ~OverlayInstance() = default;
    // A copy of the record the last render published; never waits behind a render.
    virtual AudioVisualizerData getVisualizerData() = 0;
    // The route slot selected in the monitor, from 0.
    virtual int getVizSelectedRoute() = 0;
    virtual void setVizSelectedRoute(int route) = 0;
    // A tap key press (tap index 0 to 3) at an effect time, for the audio modulation.
    virtual void recordTapLivePress(int tapIndex, double time) = 0;
};

}  // namespace OFX
