// One pixel of final processing: monitor, premultiply, blend, opaque monitor, tool status box.
#pragma once

#include "cuda/AudioVisualizerData.h"
#include "cuda/AudioMonitorDraw.h"
#include "cuda/DeviceCompat.h"
#include "cuda/DeviceText.h"
#include "cuda/FinalProcessingMath.h"
#include "cuda/KernelParameters.h"

// The companion tool's status over pixel (x, y) of a W x H frame: a darkened box
// with the job's title, a progress bar and a "current total" counter.
// u and t have no half-pixel offset; t is the distance from the top (rows count up).
// Always inlined, as finishPixel is: the kernel's by-value record would otherwise be copied
// into each thread's local memory.
__device__ __forceinline__ float4 drawToolStatusBox(float4 c, int x, int y, int width, int height,
                                                    const AudioVisualizerData& viz) {
    const float u = static_cast<float>(x) / static_cast<float>(width);
    const float t = 1.0f - static_cast<float>(y) / static_cast<float>(height);
    if (t < kStatusBoxTop || t > kStatusBoxBottom || u < kStatusBoxLeft || u > kStatusBoxRight) return c;

    c.x *= kStatusBoxDim;
    c.y *= kStatusBoxDim;
    c.z *= kStatusBoxDim;

    const int centreX = width / 2;

    GlyphSize title;
    title.height = toolStatusTitleHeight(height);
    title.width = (8 * title.height) / 12;
    title.spacing = title.height / 6 > 1 ? title.height / 6 : 1;
    const char* titleText = toolStatusTitle(viz.toolJobKind);
    if (sampleCenteredText(titleText, devStrLen(titleText, 32), x, y, centreX,
                           pixelRowFromTop(kStatusTitleTop, height), title)) {
        c = make_float4(1.0f, 1.0f, 1.0f, 1.0f);
    }

    const int current = viz.progressCurrent;
    const int total = viz.progressTotal;
    if (t >= kProgressBarTop && t <= kProgressBarBottom && u >= kProgressBarLeft && u <= kProgressBarRight) {
        const bool outline = t <= kProgressOutlineTop || t >= kProgressOutlineBottom ||
                             u <= kProgressOutlineLeft || u >= kProgressOutlineRight;
        if (outline) {
            c = make_float4(0.4f, 0.4f, 0.4f, 1.0f);
        } else if (u <= progressFillEnd(current, total)) {
            c = make_float4(0.3f, 0.8f, 0.4f, 1.0f);
        } else {
            c = make_float4(0.12f, 0.12f, 0.12f, 1.0f);
        }
    }

    if (total >= 1) {
        char counter[8];
        const int n = formatProgressCounter(current, total, counter);
        const GlyphSize size = glyphSizeForHeight(toolStatusCounterHeight(title.height));
        if (sampleCenteredText(counter, n, x, y, centreX, pixelRowFromTop(kProgressCounterTop, height), size)) {
            c = make_float4(0.6f, 0.6f, 0.6f, 1.0f);
        }
    }
    return c;
}

// The finished colour of pixel (x, y). `c` is the frame as the pipelines left it;
// `source` is the unprocessed source pixel and only read when hasSource is set.
__device__ __forceinline__ float4 finishPixel(float4 c, bool hasSource, float4 source, int x, int y,
                                              const SystemParameters& params, const AudioVisualizerData& viz) {
    if (viz.showMonitor != 0) c = drawAudioMonitor(c, x, y, params.width, params.height, viz);
    if (params.premultiply != 0) c = premultiplyColor(c);
    if (hasSource && params.globalBlend < 1.0f) c = blendWithSource(c, source, params.globalBlend);
    // While the monitor is shown the whole frame is opaque.
    if (viz.showMonitor != 0) c.w = 1.0f;
    if (viz.toolRunning != 0) c = drawToolStatusBox(c, x, y, params.width, params.height, viz);
    return c;
}
