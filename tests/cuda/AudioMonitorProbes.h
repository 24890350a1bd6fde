// Test helper: a filled monitor record and the colours the audio monitor must show at probe
// points, worked out from the layout fractions and the colour tables (not from the drawing).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cuda/AudioMonitorLayout.h"
#include "cuda/AudioVisualizerData.h"

namespace monitor_probe {

using Rgba = std::array<float, 4>;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Stem colour codes 1 to 16, as the monitor shows them.
inline std::array<float, 3> stemRgb(int code) {
    static const float table[16][3] = {
        {0.88f, 0.31f, 0.13f}, {0.13f, 0.38f, 0.88f}, {0.25f, 0.75f, 0.25f}, {0.81f, 0.75f, 0.13f},
        {0.13f, 0.75f, 0.75f}, {0.63f, 0.25f, 0.81f}, {0.81f, 0.25f, 0.63f}, {0.81f, 0.56f, 0.13f},
        {0.13f, 0.63f, 0.63f}, {0.75f, 0.38f, 0.13f}, {0.5f, 0.81f, 0.5f},   {0.81f, 0.5f, 0.63f},
        {0.7f, 0.7f, 0.3f},    {0.3f, 0.7f, 0.7f},    {0.7f, 0.3f, 0.7f},    {0.6f, 0.6f, 0.6f}};
    if (code < 1 || code > 16) return {0.5f, 0.5f, 0.5f};
    return {table[code - 1][0], table[code - 1][1], table[code - 1][2]};
}

// Global channel colours; the bands 3 to 9 by their worked values (the hue ramp).
inline std::array<float, 3> channelRgb(int channel) {
    switch (channel) {
        case 0: return {0.9f, 0.35f, 0.8f};
        case 1: return {0.85f, 0.15f, 0.15f};
        case 2: return {1.0f, 0.85f, 0.2f};
        case 3: return {0.95f, 0.4275f, 0.4275f};
        case 4: return {0.95f, 0.763393f, 0.4275f};
        case 6: return {0.464821f, 0.95f, 0.4275f};
        case 9: return {0.4275f, 0.502143f, 0.95f};
        case 10: return {0.3f, 0.9f, 0.9f};
        case 11: return {1.0f, 0.55f, 0.1f};
        case 12: return {1.0f, 0.25f, 0.0f};
        case 13: return {1.0f, 0.75f, 0.35f};
        case 14: return {1.0f, 0.6f, 0.2f};
        case 15: return {0.95f, 0.45f, 0.1f};
        case 16: return {0.85f, 0.35f, 0.08f};
        case 17: return {0.7f, 0.28f, 0.05f};
        case 18: return {0.55f, 0.22f, 0.04f};
        case 19: return {0.4f, 0.18f, 0.03f};
        case 20: return {0.35f, 0.85f, 0.45f};
        case 21: return {0.3f, 0.7f, 1.0f};
        case 22: return {0.95f, 0.55f, 0.95f};
        case 23: return {1.0f, 0.95f, 0.35f};
        default: return {0.5f, 0.5f, 0.5f};
    }
}

inline Rgba opaque(std::array<float, 3> c) { return {c[0], c[1], c[2], 1.0f}; }
inline Rgba grey(float g) { return {g, g, g, 1.0f}; }
inline Rgba bar(std::array<float, 3> c, bool selected) {
    for (float& v : c) v = selected ? std::min(v * 1.3f, 1.0f) : v * 0.7f;
    return opaque(c);
}
inline Rgba times(std::array<float, 3> c, float k) {
    for (float& v : c) v *= k;
    return opaque(c);
}

// The pixel whose u and t (from the top) are nearest below the given fractions.
struct Pixel {
    int x, y;
};
inline Pixel at(double u, double t) {
    return {static_cast<int>(u * kWidth), static_cast<int>((1.0 - t) * kHeight)};
}

// Channel column k of group g (analysis, frequency, beats, taps): its bar's middle.
inline double columnCentre(int group, int k) {
    const double w = 0.755 / 24;
    const double starts[4] = {0.1, 0.2408333, 0.4760416, 0.7741666};
    return starts[group] + k * w + (w - w / 10) / 2;
}

// A record with stems, channel values and routes set, the monitor shown.
inline AudioVisualizerData filledRecord(int stems, int slots) {
    AudioVisualizerData viz;
    std::memset(&viz, 0, sizeof viz);
    viz.showMonitor = 1;
    viz.stemCount = stems;
    viz.selectedStem = 1;
    for (int s = 0; s < AudioVisualizerData::kMaxStems; ++s) {
        viz.stemLevels[s] = 1.0f;
        viz.stemColorCodes[s] = s + 1;
        std::snprintf(viz.stemLabels[s], sizeof viz.stemLabels[s], "S%d", s);
    }
    viz.stemLevels[1] = 0.5f;  // the selected stem: its box shows above the bar
    viz.stemLevels[2] = 0.5f;
    for (int c = 0; c < 24; ++c) viz.channelValues[c] = 1.0f;
    viz.channelValueCount = 24;
    viz.selectedSource = 6;
    std::strcpy(viz.selectedStemName, "BASS");
    for (int j = 0; j < AudioVisualizerData::kMaxRoutes; ++j) {
        viz.routeChannels[j] = -1;
        viz.routeStems[j] = -1;
    }
    viz.slotCount = slots;
    // Route 0: per-stem band 4 of stem 2; route 1: beat channel 14 ("B3"), muted; route 2: band 9 of stem 0.
    const int channels[3] = {4, 14, 9};
    const int routeStems[3] = {2, 0, 0};
    for (int j = 0; j < 3 && j < slots; ++j) {
        viz.routeChannels[j] = channels[j];
        viz.routeStems[j] = routeStems[j];
        viz.routeLevels[j] = 1.0f;
        viz.routeCount = j + 1;
    }
    viz.routeMuted[1] = 1;
    viz.selectedRoute = 1;
    return viz;
}

struct Probe {
    const char* what;
    Pixel pixel;
    Rgba expected;
};

// Probe points of filledRecord(stems, slots) over a frame whose pixels are `under`
// (after the monitor's own background step: black, or the frame dimmed to 18 %).
inline std::vector<Probe> probesFor(const AudioVisualizerData& viz, const Rgba& background) {
    std::vector<Probe> probes;
    probes.push_back({"background left of the rows", at(0.02, 0.5), background});
    probes.push_back({"separator 1", at(0.5, 0.235), grey(0.18f)});
    probes.push_back({"separator 2", at(0.3, 0.655), grey(0.18f)});
    probes.push_back({"separator ends at u 0.9", at(0.95, 0.235), background});

    // Stem row.
    const int n = std::min(std::max(viz.stemCount, 0), 16);
    if (n >= 1) {
        const double s = 0.8 / std::max(n, 6);
        for (int i : {0, 1, 2, n - 1}) {
            if (i < 0 || i >= n) continue;
            const bool selected = i == viz.selectedStem;
            const double x0 = 0.1 + i * s;
            const double x1 = x0 + s - 0.12 * s;
            const double mid = (x0 + x1) / 2;
            const Rgba colour = bar(stemRgb(viz.stemColorCodes[i]), selected);
            const double top = 0.19 - 0.14 * std::min(std::max(viz.stemLevels[i], 0.0f), 1.0f);
            probes.push_back({"stem bar", at(mid, 0.185), colour});
            probes.push_back({"stem above its bar", at(mid, std::max(0.06, top - 0.01)),
                              top > 0.07 ? (selected ? grey(0.18f) : background) : colour});
            probes.push_back({"stem gap right of the bar", at(x1 + 0.05 * s, 0.185), background});
        }
        if (n < 6) probes.push_back({"empty stem slots", at(0.1 + 5.5 * s, 0.185), background});
    } else {
        probes.push_back({"no stem row", at(0.2, 0.185), background});
    }

    // Group frames: outline, and the inside keeps what is there.
    probes.push_back({"frame top line", at(0.1, 0.2762), grey(0.25f)});
    probes.push_back({"frame bottom line", at(0.3, 0.6295), grey(0.25f)});
    probes.push_back({"frame left edge", at(0.0955, 0.45), grey(0.25f)});
    probes.push_back({"between frames", at(0.2333, 0.45), background});
    probes.push_back({"inside a frame, off the bars", at(0.0975, 0.45), background});

    // Channel columns: all values 1, so every bar spans 0.28 .. 0.6.
    struct Column { int group, k, channel; };
    const Column columns[] = {{0, 0, 1}, {0, 3, 0}, {1, 0, 3}, {1, 3, 6}, {1, 6, 9}, {2, 3, 14}, {3, 3, 23}};
    for (const Column& c : columns) {
        probes.push_back({"channel bar", at(columnCentre(c.group, c.k), 0.45),
                          bar(channelRgb(c.channel), c.channel == viz.selectedSource)});
    }

    // Route row.
    const int slots = viz.slotCount > 0 ? viz.slotCount : viz.routeCount;
    if (slots >= 1) {
        const double s = 0.8 / slots;
        auto cell = [&](int j, double f) { return 0.1 + j * s + f * (s - 0.15 * s); };
        auto routeStemCode = [&](int j) {
            const int stem = viz.routeStems[j];
            return stem >= 0 && stem < 16 ? viz.stemColorCodes[stem] : 0;
        };
        // Route 0: its stem's colour left of the 80 % mark, band 4 right of it.
        probes.push_back({"route stem part", at(cell(0, 0.5), 0.85), bar(stemRgb(routeStemCode(0)), viz.selectedRoute == 0)});
        probes.push_back({"route band part", at(cell(0, 0.95), 0.85), bar(channelRgb(4), viz.selectedRoute == 0)});
        // Route 1, muted: a beat source colours the whole bar, at half (selected) or a quarter.
        probes.push_back({"muted route", at(cell(1, 0.5), 0.85),
                          times(channelRgb(14), viz.selectedRoute == 1 ? 0.5f : 0.25f)});
        probes.push_back({"route 2 band part", at(cell(2, 0.95), 0.85), bar(channelRgb(9), viz.selectedRoute == 2)});
        if (slots > 3) probes.push_back({"inactive slot: no bar", at(cell(3, 0.5), 0.85), background});
    } else {
        probes.push_back({"no route row", at(0.2, 0.85), background});
    }
    return probes;
}

// Whether any pixel of the box [x0, x1) x [y0, y1) has the colour (within tolerance).
inline bool anyPixel(const std::function<Rgba(int, int)>& pixel, int x0, int x1, int y0, int y1, const Rgba& colour) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const Rgba p = pixel(x, y);
            bool same = true;
            for (int k = 0; k < 4; ++k) same = same && std::fabs(p[k] - colour[k]) <= 1e-4f;
            if (same) return true;
        }
    return false;
}

// The boxes of the vertical titles: "STEMS" centred on t 0.12, "ROUTES" on t 0.795, both on
// u 0.05 (glyphs 23 pixels high at 1080 rows).
inline bool stemsTitleDrawn(const std::function<Rgba(int, int)>& pixel) {
    return anyPixel(pixel, 85, 110, 945 - 80, 955 + 80, grey(0.85f));
}
inline bool routesTitleDrawn(const std::function<Rgba(int, int)>& pixel) {
    return anyPixel(pixel, 85, 110, 221 - 90, 221 + 90, grey(0.85f));
}

}  // namespace monitor_probe
