// Pattern warps of the halftone (radial scale, swirl, contour and noise displacement) and
// the inverse chain that carries a round dot's cell centre back to where the image is read.
#pragma once

#include <math.h>
#include <vector_types.h>

#include "cuda/HalftoneNoise.h"
#include "cuda/HalftoneParams.h"
#include "cuda/HostDevice.h"

constexpr float kWarpMinAmount = 0.001f;       // a smaller warp amount turns the warp off
constexpr float kRadialMinRadius = 1e-6f;      // pattern units
constexpr float kDegreesToRadians = 0.0174532924f;
constexpr float kRadialInverseMinScale = 0.01f;
constexpr int kRadialInverseSteps = 3;

HD bool warpAmountOn(float amount) {
    // Written so that an amount that is not a number counts as off.
    return fabsf(amount) >= kWarpMinAmount;
}

HD float2 makePoint(float x, float y) {
    float2 p;
    p.x = x;
    p.y = y;
    return p;
}

HD float pointLength(float dx, float dy) {
    return sqrtf(dx * dx + dy * dy);
}

// Scale about the radial centre, growing from 1 at the centre to 1 + radialScale at the
// corner distance.
HD float2 radialScaleWarp(float2 p, const HalftoneParams& params, const HalftoneFrame& frame) {
    if (!warpAmountOn(params.radialScale)) return p;
    float dx = p.x - params.radialCenter.x;
    float dy = p.y - params.radialCenter.y;
    float r = pointLength(dx, dy);
    if (r < kRadialMinRadius) return p;
    float t = r / frame.maxR;
    float s = 1.0f + params.radialScale * powf(t, params.radialFalloff);
    return makePoint(params.radialCenter.x + dx * s, params.radialCenter.y + dy * s);
}

// Rotation about `centre` by the swirl angle at p's distance; `sign` -1 undoes it.
HD float2 swirlRotate(float2 p, const HalftoneParams& params, const HalftoneFrame& frame,
                      float sign) {
    float dx = p.x - params.swirlCenter.x;
    float dy = p.y - params.swirlCenter.y;
    float t = pointLength(dx, dy) / frame.maxR;
    float theta = sign * ((params.swirlAmount * powf(t, params.swirlFalloff)) * kDegreesToRadians);
    float c = cosf(theta), s = sinf(theta);
    return makePoint(params.swirlCenter.x + (dx * c - dy * s),
                     params.swirlCenter.y + (dx * s + dy * c));
}

// Twist growing with the distance from the swirl centre; swirlAmount is the angle in degrees
// at the corner distance.
HD float2 swirlWarp(float2 p, const HalftoneParams& params, const HalftoneFrame& frame) {
    if (!warpAmountOn(params.swirlAmount)) return p;
    return swirlRotate(p, params, frame, 1.0f);
}

// Displacement along the gradient of the blurred luminance (turned by the displacement
// angle), in pattern units. `contour(u, v)` samples the contour texture at a normalised
// coordinate; only its red component is used.
template <typename ContourSampler>
HD float2 contourDisplacement(float2 p, const HalftoneParams& params, const HalftoneFrame& frame,
                              const ContourSampler& contour) {
    if (!params.contourEnable || !warpAmountOn(params.contourDisplace)) return makePoint(0.0f, 0.0f);
    float du = frame.contourDu, dv = frame.contourDv;
    float2 s = patternToTexture(p, frame.aspect);
    float gx = contour(s.x + du, s.y).x - contour(s.x - du, s.y).x;
    float gy = contour(s.x, s.y + dv).x - contour(s.x, s.y - dv).x;
    float c = frame.contourCos, sn = frame.contourSin;
    float ex = gx * c - gy * sn;
    float ey = gx * sn + gy * c;
    float k = frame.contourScale;
    return makePoint(k * ex, k * ey);
}

// The forward chain: radial scale, swirl, then each displacement evaluated where the steps
// before it left the point.
template <typename ContourSampler>
HD float2 forwardWarp(float2 p, const HalftoneParams& params, const HalftoneFrame& frame,
                      const ContourSampler& contour) {
    p = swirlWarp(radialScaleWarp(p, params, frame), params, frame);
    float2 c = contourDisplacement(p, params, frame, contour);
    p = makePoint(p.x + c.x, p.y + c.y);
    float2 n = noiseDisplacement(p, params, frame);
    return makePoint(p.x + n.x, p.y + n.y);
}

// Inverse of the radial scale: the radius whose forward image is r, by fixed-point steps
// from the scale at r. The floor keeps the divisor positive where the forward scale
// reaches 0 or below.
HD float2 radialScaleUnwarp(float2 q, const HalftoneParams& params, const HalftoneFrame& frame) {
    if (!warpAmountOn(params.radialScale)) return q;
    float dx = q.x - params.radialCenter.x;
    float dy = q.y - params.radialCenter.y;
    float r = pointLength(dx, dy);
    if (r < kRadialMinRadius) return q;
    float s = 1.0f + params.radialScale * powf(r / frame.maxR, params.radialFalloff);
    for (int i = 0; i < kRadialInverseSteps; ++i) {
        float ri = r / fmaxf(kRadialInverseMinScale, s);
        s = 1.0f + params.radialScale * powf(fmaxf(ri / frame.maxR, 0.0f), params.radialFalloff);
    }
    float rin = r / fmaxf(kRadialInverseMinScale, s);
    float k = rin / r;
    return makePoint(params.radialCenter.x + dx * k, params.radialCenter.y + dy * k);
}

// Carries a cell centre from warped pattern space back through the warps in reverse order.
// The displacements are undone to first order (subtracted where they are evaluated); the
// swirl exactly, the radial scale by the fixed-point inverse.
template <typename ContourSampler>
HD float2 unwarpCellCentre(float2 q, const HalftoneParams& params, const HalftoneFrame& frame,
                           const ContourSampler& contour) {
    if (params.noiseEnable) {
        float2 n = noiseDisplacement(q, params, frame);
        q = makePoint(q.x - n.x, q.y - n.y);
    }
    if (params.contourEnable) {
        float2 c = contourDisplacement(q, params, frame, contour);
        q = makePoint(q.x - c.x, q.y - c.y);
    }
    if (warpAmountOn(params.swirlAmount)) q = swirlRotate(q, params, frame, -1.0f);
    return radialScaleUnwarp(q, params, frame);
}
