// The audio monitor that final processing draws over the frame while it is shown.
#pragma once

#include "cuda/AudioVisualizerData.h"
#include "cuda/DeviceCompat.h"

// Colour of pixel (x, y) of a W x H frame with the audio monitor drawn over c.
// The monitor's picture is not drawn yet: the frame passes through unchanged,
// and final processing still makes it opaque while the monitor is shown.
__device__ inline float4 drawAudioMonitor(float4 c, int x, int y, int width, int height,
                                          const AudioVisualizerData& viz) {
    (void)x;
    (void)y;
    (void)width;
    (void)height;
    (void)viz;
    return c;
}
