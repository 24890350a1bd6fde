// Ink coverage of each channel's screen, compositing over the background, and the whole
// halftone pixel.
#pragma once

#include <math.h>
#include <vector_types.h>

#include "cuda/HalftoneParams.h"
#include "cuda/HalftoneScreen.h"
#include "cuda/HalftoneWarp.h"
#include "cuda/HostDevice.h"

constexpr float kInkBleedMin = 0.001f;
constexpr float kInkEmpty = 0.001f;
constexpr float kInkFull = 0.999f;
constexpr float kInkBleedReach = 0.5f;   // screen-value units per unit of ink bleed

HD float smoothRamp(float x, float lo, float hi) {
    // A zero-width ramp divides by zero; the clamp turns the infinity or NaN into 1 or 0,
    // which is a hard edge.
    float t = clamp01((x - lo) / (hi - lo));
    return t * t * (3.0f - 2.0f * t);
}

// Ink coverage in [0, 1] of one channel's screen at this pixel.
HD float inkCoverage(const ScreenSample& s, const HalftoneParams& params,
                     const HalftoneFrame& frame) {
    // Edge half-width in screen-value units: edgeSoftness pixels along the screen gradient.
    float w = params.edgeSoftness * (s.edgeScale * frame.invHeight);
    float lo = s.threshold - w;
    float hi = s.threshold + w;
    float coverage = smoothRamp(s.value, lo, hi);
    if (params.inkBleed > kInkBleedMin) {
        // The bleed is a mix weight: above 1 it would extrapolate past the halo and push
        // coverage outside [0, 1], so it is capped there.
        float bleed = fminf(params.inkBleed, 1.0f);
        float lo2 = lo - kInkBleedReach * bleed;
        float halo = smoothRamp(s.value, lo2, hi);
        coverage = coverage + bleed * (halo - coverage);
    }
    if (s.channel <= kInkEmpty) {
        coverage = 0.0f;
    } else if (!params.roundDots && s.channel >= kInkFull) {
        coverage = 1.0f;
    }
    if (params.alphaMode == 1) coverage = s.alpha * coverage;
    return coverage;
}

HD float3 halftoneBackground(const HalftoneParams& params) {
    if (params.customBackground) return params.backgroundColor;
    float b = halftoneIsCmyk(params) ? 1.0f : 0.0f;
    float3 bg;
    bg.x = b;
    bg.y = b;
    bg.z = b;
    return bg;
}

// Composites the channel coverages: light added over the background for RGB, ink
// multiplying it for CMYK. Ink Coverage alpha premultiplies the colour.
HD float4 compositeHalftone(const float coverage[4], float sourceAlpha,
                            const HalftoneParams& params) {
    float3 bg = halftoneBackground(params);
    int channels = halftoneChannelCount(params);
    float r, g, b;
    if (!halftoneIsCmyk(params)) {
        r = bg.x + coverage[0];
        g = bg.y + coverage[1];
        b = bg.z + coverage[2];
    } else {
        r = bg.x * (1.0f - coverage[0]);
        g = bg.y * (1.0f - coverage[1]);
        b = bg.z * (1.0f - coverage[2]);
        r = r + coverage[3] * (0.0f - r);
        g = g + coverage[3] * (0.0f - g);
        b = b + coverage[3] * (0.0f - b);
    }
    float a;
    if (params.alphaMode == 1) {
        a = coverage[0];
        for (int c = 1; c < channels; ++c) a = fmaxf(a, coverage[c]);
    } else {
        a = sourceAlpha;
    }
    a = clamp01(a);
    if (params.alphaMode == 1) {
        r = r - bg.x * (1.0f - a);
        g = g - bg.y * (1.0f - a);
        b = b - bg.z * (1.0f - a);
    }
    float4 out;
    out.x = clamp01(r);
    out.y = clamp01(g);
    out.z = clamp01(b);
    out.w = a;
    return out;
}

// Everything the pixels of one launch share: the parameters as read from their slots, the
// pixel frame, the input levels and every channel's screen. Made once per launch (see
// quorvel_kernel.cu) with the same device arithmetic a pixel would use, so a pixel computes
// the same value either way.
struct HalftoneSetup {
    HalftoneParams params;
    HalftoneFrame frame;
    InputLevels levels;
    HalftoneScreens screens;
};

// The set-up is filled where it is kept (the launch's buffer, or the thread's own): built
// elsewhere and copied, it would pass through local memory.
HD_FLAT void fillHalftoneSetup(HalftoneSetup& s, const HalftoneParams& params, const HalftoneFrame& frame) {
    s.params = params;
    s.frame = frame;
    s.levels = makeInputLevels(params);
    fillHalftoneScreens(s.screens, params, frame);
}

HD_FLAT void fillHalftoneSetup(HalftoneSetup& s, const SystemParameters& system, const AnimatedParameters& animated) {
    const HalftoneParams params = readHalftoneParams(animated);
    fillHalftoneSetup(s, params, makeHalftoneFrame(system.width, system.height, system.time, system.frameRate, params));
}

// One output pixel of the halftone at column x, row y (rows count from the bottom).
// `source(u, v)` and `contour(u, v)` sample the Source and the blurred-luminance texture at
// normalised coordinates and return RGBA.
template <typename SourceSampler, typename ContourSampler>
HD float4 halftonePixel(int x, int y, const HalftoneSetup& setup, const SourceSampler& source,
                        const ContourSampler& contour) {
    const HalftoneParams& params = setup.params;
    const HalftoneFrame& frame = setup.frame;
    float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(frame.width);
    float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(frame.height);
    float2 p = makePoint((u - 0.5f) * frame.aspect, v - 0.5f);
    p = forwardWarp(p, params, frame, contour);

    // The cosine grid reads the Source once, at the pixel itself, whatever the warps: the
    // warps move the pattern, not the image.
    ChannelValues pixelValues;
    float sourceAlpha = 1.0f;
    if (!params.roundDots) {
        float4 texel = source(u, v);
        pixelValues = sourceChannelValues(texel, params, setup.levels);
        sourceAlpha = clamp01(texel.w);
    }

    float coverage[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int c = 0; c < setup.screens.channels; ++c) {
        const ChannelScreen& screen = setup.screens.screen[c];
        ScreenSample sample;
        if (!params.roundDots) {
            sample = cosineScreen(p, screen, channelValueAt(pixelValues, c), sourceAlpha);
        } else {
            // Each dot takes the colour of the image where its cell came from.
            DotCell cell = dotCell(p, screen);
            float2 q = unwarpCellCentre(cell.centre, params, frame, contour);
            float2 t = patternToTexture(q, frame.aspect);
            float4 texel = source(t.x, t.y);
            sample = roundDotScreen(cell, screen, sourceChannelValue(texel, c, params, setup.levels), texel.w);
        }
        coverage[c] = inkCoverage(sample, params, frame);
    }

    if (params.roundDots && params.alphaMode != 1) sourceAlpha = source(u, v).w;
    return compositeHalftone(coverage, sourceAlpha, params);
}
