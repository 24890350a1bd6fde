// Renders of the compiled-in effect through the test host and the test bundle: small source
// images, the effect's controls set as a user sets them, and the output as a reference image.
#pragma once

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/HalftoneReference.h"
#include "tests/host/TestHost.h"

namespace e2e {

// A source that changes smoothly in every channel, alpha included, and stays inside the
// input levels (no channel near 0 or the white point, where the screens switch on or off).
inline std::array<float, 4> gradientPixel(int x, int y) {
    return {0.1f + 0.025f * float(x), 0.15f + 0.03f * float(y), 0.8f - 0.012f * float(x) - 0.01f * float(y),
            0.5f + 0.02f * float(y)};
}

using PixelFunction = std::function<std::array<float, 4>(int x, int y)>;

inline testhost::Image hostImage(int width, int height, const PixelFunction& f) {
    return testhost::Image::rgbaFloat(width, height, f);
}

inline reference::Image referenceImage(const testhost::Image& image) {
    reference::Image out(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const float* p = image.pixel(image.bounds.x1 + x, image.bounds.y1 + y);
            out.at(x, y) = reference::Pixel{p[0], p[1], p[2], p[3]};
        }
    return out;
}

// Sets every control whose value differs from the definition's default, as a user would;
// controls left at their defaults are never touched, so the plug-in's own defaults are used.
inline void applySettings(testhost::Instance& inst, const reference::Settings& s) {
    const reference::Settings d;
    auto check = [](OfxStatus st, const char* name) { EXPECT_EQ(st, kOfxStatOK) << "setting " << name; };
    auto number = [&](const char* name, double value, double def) {
        if (value != def || std::isnan(value)) check(inst.setParam(name, value), name);
    };
    auto flag = [&](const char* name, bool value, bool def) {
        if (value != def) check(inst.setParam(name, value), name);
    };
    auto choice = [&](const char* name, int value, int def) {
        if (value != def) check(inst.setParam(name, value), name);
    };
    auto pair = [&](const char* name, const double* value, const double* def) {
        if (value[0] != def[0] || value[1] != def[1])
            check(inst.setParam(name, std::vector<double>{value[0], value[1]}), name);
    };
    choice("output_mode", s.outputMode, d.outputMode);
    flag("round_dots", s.roundDots, d.roundDots);
    flag("custom_background", s.customBackground, d.customBackground);
    if (s.backgroundColor[0] != d.backgroundColor[0] || s.backgroundColor[1] != d.backgroundColor[1] ||
        s.backgroundColor[2] != d.backgroundColor[2])
        check(inst.setParam("background_color", std::vector<double>{s.backgroundColor[0], s.backgroundColor[1],
                                                                    s.backgroundColor[2]}),
              "background_color");
    choice("alpha_mode", s.alphaMode, d.alphaMode);
    number("frequency", s.frequency, d.frequency);
    number("frequency_splay", s.frequencySplay, d.frequencySplay);
    number("angle", s.angle, d.angle);
    number("angle_splay", s.angleSplay, d.angleSplay);
    number("rotation_speed", s.rotationSpeed, d.rotationSpeed);
    number("rotation_speed_splay", s.rotationSpeedSplay, d.rotationSpeedSplay);
    number("edge_softness", s.edgeSoftness, d.edgeSoftness);
    number("ink_bleed", s.inkBleed, d.inkBleed);
    number("gamma", s.gamma, d.gamma);
    number("lift", s.lift, d.lift);
    number("gain", s.gain, d.gain);
    number("white_point", s.whitePoint, d.whitePoint);
    number("black_point", s.blackPoint, d.blackPoint);
    flag("contour_enable", s.contourEnable, d.contourEnable);
    number("contour_softness", s.contourSoftness, d.contourSoftness);
    number("contour_displace", s.contourDisplace, d.contourDisplace);
    number("contour_displace_angle", s.contourDisplaceAngle, d.contourDisplaceAngle);
    number("swirl_amount", s.swirlAmount, d.swirlAmount);
    pair("swirl_center", s.swirlCenter, d.swirlCenter);
    number("swirl_falloff", s.swirlFalloff, d.swirlFalloff);
    number("radial_scale", s.radialScale, d.radialScale);
    pair("radial_center", s.radialCenter, d.radialCenter);
    number("radial_falloff", s.radialFalloff, d.radialFalloff);
    flag("noise_enable", s.noiseEnable, d.noiseEnable);
    number("noise_amount", s.noiseAmount, d.noiseAmount);
    number("noise_scale", s.noiseScale, d.noiseScale);
    flag("noise_animate", s.noiseAnimate, d.noiseAnimate);
    number("noise_speed", s.noiseSpeed, d.noiseSpeed);
    number("Blend", s.blend, d.blend);
    flag("_premultiply_output", s.premultiply, d.premultiply);
}

// Whether two host images hold the same bytes (NaN included): a frame equals another exactly.
inline bool sameImage(const testhost::Image& a, const testhost::Image& b) {
    return a.width() == b.width() && a.height() == b.height() && a.data.size() == b.data.size() &&
           std::memcmp(a.data.data(), b.data.data(), a.data.size()) == 0;
}

// One instance of the effect in the filter context of a loaded host.
struct RenderedFrame {
    OfxStatus status = kOfxStatFailed;
    reference::Image source;
    reference::Image output;
    testhost::Image rendered;  // the output image as the host received it
};

inline RenderedFrame renderFrame(testhost::Host& host, const reference::Settings& settings, int width, int height,
                                 const PixelFunction& source, bool cuda = false) {
    RenderedFrame frame;
    std::unique_ptr<testhost::Instance> inst = host.createInstance(kOfxImageEffectContextFilter);
    if (!inst) {
        ADD_FAILURE() << "the effect made no instance (status " << host.lastStatus() << ")";
        return frame;
    }
    const testhost::Image image = hostImage(width, height, source);
    inst->clip("Source").setImage(image);
    applySettings(*inst, settings);
    testhost::RenderRequest request;
    request.time = settings.timeFrames;
    request.cuda = cuda;
    frame.status = inst->render(request);
    frame.source = referenceImage(image);
    if (frame.status == kOfxStatOK) {
        frame.output = referenceImage(inst->output());
        frame.rendered = inst->output();
    }
    return frame;
}

}  // namespace e2e
