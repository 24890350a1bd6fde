// Pixel math of final processing: premultiplication, blend with the source, tool-status layout.
#pragma once

#include "cuda/AudioVisualizerData.h"
#include "cuda/DeviceCompat.h"
#include "cuda/HostDevice.h"
#include "cuda/KernelParameters.h"

// Whether the final-processing kernel changes any pixel of a frame: it blends (a source is
// given and the blend is below 1; a blend that is not a number does not blend),
// premultiplies, draws the audio monitor or draws the tool's status box. Otherwise the frame
// already is its own result.
HD bool finalProcessingChangesFrame(bool hasSource, const SystemParameters& params, const AudioVisualizerData& viz) {
    return (hasSource && params.globalBlend < 1.0f) || params.premultiply != 0 || viz.showMonitor != 0 ||
           viz.toolRunning != 0;
}

HD float4 premultiplyColor(float4 c) { return make_float4(c.x * c.w, c.y * c.w, c.z * c.w, c.w); }

// Every channel, alpha included: blend 1 keeps the effect, 0 gives the source.
HD float4 blendWithSource(float4 effect, float4 source, float blend) {
    const float keep = 1.0f - blend;
    return make_float4(effect.x * blend + source.x * keep, effect.y * blend + source.y * keep,
                       effect.z * blend + source.z * keep, effect.w * blend + source.w * keep);
}

// Tool status box, in fractions of the picture: u from the left, t from the top.
constexpr float kStatusBoxTop = 0.82f;
constexpr float kStatusBoxBottom = 0.92f;
constexpr float kStatusBoxLeft = 0.25f;
constexpr float kStatusBoxRight = 0.75f;
constexpr float kStatusBoxDim = 0.3f;          // the frame behind the box is darkened to this
constexpr float kStatusTitleTop = 0.835f;
constexpr float kProgressBarTop = 0.875f;
constexpr float kProgressBarBottom = 0.895f;
constexpr float kProgressBarLeft = 0.27f;
constexpr float kProgressBarRight = 0.73f;
constexpr float kProgressBarWidth = 0.46f;
constexpr float kProgressOutlineTop = 0.877f;
constexpr float kProgressOutlineBottom = 0.893f;
constexpr float kProgressOutlineLeft = 0.271f;
constexpr float kProgressOutlineRight = 0.729f;
constexpr float kProgressCounterTop = 0.905f;

// Job kind 1 extracts stems; anything else is an analysis.
HD const char* toolStatusTitle(int jobKind) {
    return jobKind == 1 ? "EXTRACTING STEMS" : "ANALYZING AUDIO";
}

// Title glyph height in pixels: 3 % of the image height, at least 14.
HD int toolStatusTitleHeight(int imageHeight) {
    const int h = static_cast<int>(0.03f * static_cast<float>(imageHeight));
    return h > 14 ? h : 14;
}

// Counter glyph height: three quarters of the title's, at least 10.
HD int toolStatusCounterHeight(int titleHeight) {
    const int h = (3 * titleHeight) / 4;
    return h > 10 ? h : 10;
}

// Fraction of the picture width where the progress fill ends; an unknown total shows an empty bar.
HD float progressFillEnd(int current, int total) {
    if (total < 1) return kProgressBarLeft;
    return kProgressBarLeft + kProgressBarWidth * static_cast<float>(current) / static_cast<float>(total);
}

// Appends a count as at most two digits. A count of 100 or more leaves its
// tens cell blank and shows only its last digit: the tens "digit" would
// otherwise be a character past '9', and from 170 on a letter.
HD int appendCountDigits(int value, char* out, int n) {
    if (value >= 10) {
        const int tens = value / 10;
        out[n++] = tens <= 9 ? static_cast<char>('0' + tens) : ' ';
    }
    out[n++] = static_cast<char>('0' + value % 10);
    return n;
}

// "current total" as drawn under the bar, e.g. "3 12"; out holds at least 5 chars.
// Returns the length (no NUL is written).
HD int formatProgressCounter(int current, int total, char* out) {
    int n = appendCountDigits(current, out, 0);
    out[n++] = ' ';
    return appendCountDigits(total, out, n);
}
