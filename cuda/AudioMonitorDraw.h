// The audio monitor that final processing draws over the frame while it is shown.
#pragma once

#include "cuda/AudioMonitorLayout.h"
#include "cuda/AudioVisualizerData.h"
#include "cuda/DeviceCompat.h"
#include "cuda/DeviceText.h"
#include "cuda/HostDevice.h"

// The picture is computed per pixel from the record alone: three rows (stem levels, the
// 24 global channels of the selected stem in four groups, the route slots), each with
// labels, plus the highlight of the current selections. Positions come from
// AudioMonitorLayout.h, which the overlays' click map shares. u = x / W and t = 1 - y / H
// with no half-pixel offset; t is the distance from the top (pixel rows count up).

// One column of the channel row: its label and the global channel it shows.
struct MonitorChannelEntry {
    const char* label;
    int length;
    int channel;
};
static_assert(sizeof(MonitorChannelEntry) == 16 || sizeof(void*) != 8, "16 bytes per table entry");

static __constant__ const MonitorChannelEntry ANALYSIS_CHANNELS[4] = {
    {"RMS", 3, 1}, {"BEAT", 4, 2}, {"CENT", 4, 10}, {"ONSET", 5, 0}};
static __constant__ const MonitorChannelEntry FREQ_CHANNELS[7] = {
    {"SUB", 3, 3}, {"BASS", 4, 4}, {"LMID", 4, 5}, {"MID", 3, 6}, {"HMID", 4, 7}, {"HIGH", 4, 8}, {"BRIL", 4, 9}};
static __constant__ const MonitorChannelEntry BEAT_CHANNELS[9] = {
    {"PULSE", 5, 11}, {"DOWN", 4, 12}, {"B2", 2, 13}, {"B3", 2, 14}, {"B4", 2, 15},
    {"B5", 2, 16},    {"B6", 2, 17},   {"B7", 2, 18}, {"B8", 2, 19}};
static __constant__ const MonitorChannelEntry TAP_CHANNELS[4] = {
    {"TAP1", 4, 20}, {"TAP2", 4, 21}, {"TAP3", 4, 22}, {"TAP4", 4, 23}};

// Colours of the stem colour codes 1 to 16; any other code is grey.
static __constant__ const float STEM_COLORS[16][3] = {
    {0.88f, 0.31f, 0.13f}, {0.13f, 0.38f, 0.88f}, {0.25f, 0.75f, 0.25f}, {0.81f, 0.75f, 0.13f},
    {0.13f, 0.75f, 0.75f}, {0.63f, 0.25f, 0.81f}, {0.81f, 0.25f, 0.63f}, {0.81f, 0.56f, 0.13f},
    {0.13f, 0.63f, 0.63f}, {0.75f, 0.38f, 0.13f}, {0.5f, 0.81f, 0.5f},   {0.81f, 0.5f, 0.63f},
    {0.7f, 0.7f, 0.3f},    {0.3f, 0.7f, 0.7f},    {0.7f, 0.3f, 0.7f},    {0.6f, 0.6f, 0.6f}};

// Colours of the global channels that have their own (0, 1, 2 and 10 to 23); the frequency
// bands 3 to 9 follow a hue ramp instead (channelColor).
static __constant__ const float CHANNEL_COLORS[24][3] = {
    {0.9f, 0.35f, 0.8f}, {0.85f, 0.15f, 0.15f}, {1.0f, 0.85f, 0.2f}, {0, 0, 0},           {0, 0, 0},
    {0, 0, 0},           {0, 0, 0},             {0, 0, 0},           {0, 0, 0},           {0, 0, 0},
    {0.3f, 0.9f, 0.9f},  {1.0f, 0.55f, 0.1f},   {1.0f, 0.25f, 0.0f}, {1.0f, 0.75f, 0.35f}, {1.0f, 0.6f, 0.2f},
    {0.95f, 0.45f, 0.1f}, {0.85f, 0.35f, 0.08f}, {0.7f, 0.28f, 0.05f}, {0.55f, 0.22f, 0.04f},
    {0.4f, 0.18f, 0.03f}, {0.35f, 0.85f, 0.45f}, {0.3f, 0.7f, 1.0f},   {0.95f, 0.55f, 0.95f},
    {1.0f, 0.95f, 0.35f}};

namespace monitor_draw {

constexpr float kBackgroundDim = 0.18f;       // the frame behind the monitor, when shown at all
constexpr float kSelectionBox = 0.18f;        // grey of the selection boxes and separators
constexpr float kFrameGrey = 0.25f;           // group frame outlines
constexpr float kFrameOutlineTop = 0.277f;    // a frame's top line: t from its top down to here
constexpr float kFrameOutlineBottom = 0.628f; // a frame's bottom line: t from here to its bottom
constexpr float kFrameEdge = 0.001f;          // thickness of a frame's side lines, in u
constexpr float kTitleGrey = 0.85f;
constexpr float kGroupTitleGrey = 0.5f;
constexpr float kInactiveRouteGrey = 0.2f;
constexpr float kRouteStemPart = 0.8f;        // share of a route bar in the stem's colour
constexpr float kDefaultGrey = 0.5f;

HD float clamp01(float v) { return fminf(fmaxf(v, 0.0f), 1.0f); }

HD float3 rgb(float r, float g, float b) { return make_float3(r, g, b); }
HD float3 scaled(float3 c, float k) { return make_float3(c.x * k, c.y * k, c.z * k); }
HD float3 brightened(float3 c, float k) {
    return make_float3(fminf(c.x * k, 1.0f), fminf(c.y * k, 1.0f), fminf(c.z * k, 1.0f));
}
HD float4 opaque(float3 c) { return make_float4(c.x, c.y, c.z, 1.0f); }

// Bars of the current selection are brighter, the others dimmed.
HD float3 barShade(float3 c, bool selected) { return selected ? brightened(c, 1.3f) : scaled(c, 0.7f); }

__device__ inline float3 stemColor(int code) {
    if (code < 1 || code > 16) return rgb(kDefaultGrey, kDefaultGrey, kDefaultGrey);
    return rgb(STEM_COLORS[code - 1][0], STEM_COLORS[code - 1][1], STEM_COLORS[code - 1][2]);
}

__device__ inline float3 channelColor(int channel) {
    if (channel >= 3 && channel <= 9) {
        const float h = (static_cast<float>(channel - 3) / 7.0f) * 0.75f;
        const float r = clamp01(fabsf(6.0f * h - 3.0f) - 1.0f);
        const float g = clamp01(2.0f - fabsf(6.0f * h - 2.0f));
        const float b = clamp01(2.0f - fabsf(6.0f * h - 4.0f));
        return rgb((0.45f + 0.55f * r) * 0.95f, (0.45f + 0.55f * g) * 0.95f, (0.45f + 0.55f * b) * 0.95f);
    }
    if (channel < 0 || channel > 23) return rgb(kDefaultGrey, kDefaultGrey, kDefaultGrey);
    return rgb(CHANNEL_COLORS[channel][0], CHANNEL_COLORS[channel][1], CHANNEL_COLORS[channel][2]);
}

// The beat or tap column showing a synthesized channel (11 to 23), else null.
__device__ inline const MonitorChannelEntry* findGlobalChannelDisplay(int channel) {
    for (int k = 0; k < 9; ++k)
        if (BEAT_CHANNELS[k].channel == channel) return &BEAT_CHANNELS[k];
    for (int k = 0; k < 4; ++k)
        if (TAP_CHANNELS[k].channel == channel) return &TAP_CHANNELS[k];
    return nullptr;
}

__device__ inline const MonitorChannelEntry* groupEntries(int group) {
    return group == 0 ? ANALYSIS_CHANNELS : group == 1 ? FREQ_CHANNELS : group == 2 ? BEAT_CHANNELS : TAP_CHANNELS;
}

// Stem s of the record, or -1 when s does not index its 16 slots.
HD int stemSlot(int s) { return s >= 0 && s < AudioVisualizerData::kMaxStems ? s : -1; }

// Colour code of stem s, 0 (grey) for a stem outside the record.
HD_FLAT int stemCode(const AudioVisualizerData& viz, int s) {
    return stemSlot(s) >= 0 ? viz.stemColorCodes[s] : 0;
}

// Text sizes of the monitor for an image of the given height.
struct MonitorText {
    GlyphSize label;
    GlyphSize source;
    int titleHeight;
    int titleGap;
};

HD MonitorText monitorText(int imageHeight) {
    MonitorText t;
    const int labelHeight = static_cast<int>(0.018f * static_cast<float>(imageHeight));
    t.label = glyphSizeForHeight(labelHeight > 10 ? labelHeight : 10);
    const int sourceHeight = (3 * t.label.height) / 4;
    t.source = glyphSizeForHeight(sourceHeight > 8 ? sourceHeight : 8);
    const int titleHeight = static_cast<int>(0.022f * static_cast<float>(imageHeight));
    t.titleHeight = titleHeight > 12 ? titleHeight : 12;
    t.titleGap = t.titleHeight / 4 > 2 ? t.titleHeight / 4 : 2;
    return t;
}

// Everything one pixel needs: its place, the image, the text sizes.
struct MonitorPixel {
    int x, y, width, height;
    float u, t;
    MonitorText text;
};

__device__ inline bool labelInk(const MonitorPixel& p, const char* text, int n, float centreU, float topT,
                                const GlyphSize& g) {
    return sampleCenteredLabel(text, n, centreU, topT, p.x, p.y, p.width, p.height, g.height, g.width, g.spacing);
}

__device__ inline bool titleInk(const MonitorPixel& p, const char* text, int n, float centreT) {
    return sampleTextVertical(text, n, p.x, p.y, pixelColumnOf(monitor_layout::kTitleU, p.width),
                              pixelRowFromTop(centreT, p.height), p.text.titleHeight, p.text.titleGap);
}

HD bool within(float v, float lo, float hi) { return v >= lo && v <= hi; }

__device__ inline float4 drawSeparators(float4 c, const MonitorPixel& p) {
    using namespace monitor_layout;
    if (!within(p.u, kLeft, kRight)) return c;
    if (within(p.t, kSeparator1Top, kSeparator1Bottom) || within(p.t, kSeparator2Top, kSeparator2Bottom))
        return opaque(rgb(kSelectionBox, kSelectionBox, kSelectionBox));
    return c;
}

__device__ __forceinline__ float4 drawStemRow(float4 c, const MonitorPixel& p, const AudioVisualizerData& viz) {
    using namespace monitor_layout;
    if (viz.stemCount < 1) return c;
    const int n = viz.stemCount < kMaxStems ? viz.stemCount : kMaxStems;
    const float s = stemCellWidth(n);
    for (int i = 0; i < n; ++i) {
        const float x0 = kLeft + static_cast<float>(i) * s;
        const float x1 = x0 + s - kStemGapFraction * s;
        const bool selected = i == viz.selectedStem;
        const float3 colour = stemColor(viz.stemColorCodes[i]);
        if (within(p.u, x0, x1)) {
            if (selected && within(p.t, kStemBoxTop, kStemBarBase))
                c = opaque(rgb(kSelectionBox, kSelectionBox, kSelectionBox));
            const float level = clamp01(viz.stemLevels[i]);
            if (within(p.t, kStemBarBase - kStemBarHeight * level, kStemBarBase))
                c = opaque(barShade(colour, selected));
        }
        const char* label = viz.stemLabels[i];
        if (labelInk(p, label, devStrLen(label, AudioVisualizerData::kStemLabelBytes), (x0 + x1) * 0.5f,
                     kStemLabelTop, p.text.label))
            c = opaque(selected ? rgb(1.0f, 1.0f, 1.0f) : colour);
    }
    return c;
}

__device__ inline float4 drawGroupFrames(float4 c, const MonitorPixel& p) {
    using namespace monitor_layout;
    if (!within(p.t, kGroupFrameTop, kGroupFrameBottom)) return c;
    for (int g = 0; g < kChannelGroups; ++g) {
        const float left = groupStart(g) - kGroupFrameMargin;
        const float right = groupEnd(g) + kGroupFrameMargin;
        if (!within(p.u, left, right)) continue;
        const bool outline = p.t <= kFrameOutlineTop || p.t >= kFrameOutlineBottom ||
                             p.u <= left + kFrameEdge || p.u >= right - kFrameEdge;
        if (outline) c = opaque(rgb(kFrameGrey, kFrameGrey, kFrameGrey));
    }
    return c;
}

__device__ __forceinline__ float4 drawChannelColumns(float4 c, const MonitorPixel& p,
                                                     const AudioVisualizerData& viz) {
    using namespace monitor_layout;
    const float w = columnWidth();
    for (int g = 0; g < kChannelGroups; ++g) {
        const MonitorChannelEntry* entries = groupEntries(g);
        const float start = groupStart(g);
        for (int k = 0; k < groupColumns(g); ++k) {
            const MonitorChannelEntry& entry = entries[k];
            const float x0 = start + static_cast<float>(k) * w;
            const float x1 = x0 + w - w / 10.0f;
            const bool selected = entry.channel == viz.selectedSource;
            const float3 colour = channelColor(entry.channel);
            if (within(p.u, x0, x1)) {
                if (selected && within(p.t, kChannelRowTop, kChannelBarBase))
                    c = opaque(rgb(kSelectionBox, kSelectionBox, kSelectionBox));
                const float v = clamp01(viz.channelValues[entry.channel]);
                if (within(p.t, kChannelBarBase - kChannelBarHeight * v, kChannelBarBase))
                    c = opaque(barShade(colour, selected));
            }
            if (labelInk(p, entry.label, entry.length, (x0 + x1) * 0.5f, kChannelLabelTop, p.text.label))
                c = opaque(selected ? rgb(1.0f, 1.0f, 1.0f) : colour);
        }
    }
    return c;
}

__device__ inline float4 drawGroupTitles(float4 c, const MonitorPixel& p) {
    using namespace monitor_layout;
    const char* titles[kChannelGroups] = {"ANALYSIS", "FREQUENCY", "BEATS", "TAPS"};
    for (int g = 0; g < kChannelGroups; ++g) {
        const float centre = (groupStart(g) + groupEnd(g)) * 0.5f;
        if (labelInk(p, titles[g], devStrLen(titles[g], 16), centre, kGroupTitleTop, p.text.label))
            c = opaque(rgb(kGroupTitleGrey, kGroupTitleGrey, kGroupTitleGrey));
    }
    return c;
}

// "R1" to "R9", then "10" to "16"; out holds 2 characters.
HD void routeNumberLabel(int j, char* out) {
    if (j < 9) {
        out[0] = 'R';
        out[1] = static_cast<char>('1' + j);
    } else {
        out[0] = '1';
        out[1] = static_cast<char>('0' + (j + 1) % 10);
    }
}

__device__ __forceinline__ float4 drawRouteRow(float4 c, const MonitorPixel& p, const AudioVisualizerData& viz,
                                               int slots) {
    using namespace monitor_layout;
    const float s = routeCellWidth(slots);
    const int shown = slots < kMaxRoutes ? slots : kMaxRoutes;
    const float3 white = rgb(1.0f, 1.0f, 1.0f);
    for (int j = 0; j < shown; ++j) {
        const float x0 = kLeft + static_cast<float>(j) * s;
        const float x1 = x0 + s - kRouteGapFraction * s;
        const int src = viz.routeChannels[j];
        const bool active = src > -1 && j < viz.routeCount;
        const bool selected = j == viz.selectedRoute;
        const bool global = src >= AudioChannels::GLOBAL_CHANNEL_START && src < AudioChannels::GLOBAL_CHANNEL_END;
        const int stem = stemSlot(viz.routeStems[j]);
        if (within(p.u, x0, x1)) {
            if (selected && within(p.t, kRouteRowTop, kRouteBarBase))
                c = opaque(rgb(kSelectionBox, kSelectionBox, kSelectionBox));
            const float v = clamp01(viz.routeLevels[j]);
            if (active && within(p.t, kRouteBarBase - kRouteBarHeight * v, kRouteBarBase)) {
                // A per-stem source shows its stem left of the mark and its band right of it.
                const bool stemPart = !global && p.u <= x0 + kRouteStemPart * (x1 - x0);
                const float3 colour = stemPart ? stemColor(stemCode(viz, stem)) : channelColor(src);
                const float3 shade = viz.routeMuted[j] != 0 ? scaled(colour, selected ? 0.5f : 0.25f)
                                                            : barShade(colour, selected);
                c = opaque(shade);
            }
        }
        const float centre = (x0 + x1) * 0.5f;
        char number[2];
        routeNumberLabel(j, number);
        if (labelInk(p, number, 2, centre, kRouteNumberTop, p.text.label)) {
            const float3 idle = active ? channelColor(src) : rgb(kInactiveRouteGrey, kInactiveRouteGrey,
                                                                 kInactiveRouteGrey);
            c = opaque(selected ? white : idle);
        }
        if (!active) continue;
        if (global) {
            const MonitorChannelEntry* entry = findGlobalChannelDisplay(src);
            if (entry && labelInk(p, entry->label, entry->length, centre, kRouteSourceTop, p.text.source))
                c = opaque(selected ? white : channelColor(src));
        } else if (stem >= 0) {
            const char* label = viz.stemLabels[stem];
            if (labelInk(p, label, devStrLen(label, AudioVisualizerData::kStemLabelBytes), centre, kRouteSourceTop,
                         p.text.source))
                c = opaque(selected ? white : stemColor(viz.stemColorCodes[stem]));
        }
    }
    return c;
}

}  // namespace monitor_draw

// Colour of pixel (x, y) of a W x H frame with the audio monitor drawn over c. Later
// elements overwrite earlier ones; every element makes the pixels it draws opaque, the
// background keeps the frame's alpha. Indices that come from the record (selected stem,
// route stems and sources) are checked before they index anything. Always inlined, as is
// every function here that takes the record: the kernel's own by-value copy of it would
// otherwise be copied again into each thread's local memory.
__device__ __forceinline__ float4 drawAudioMonitor(float4 c, int x, int y, int width, int height,
                                                   const AudioVisualizerData& viz) {
    using namespace monitor_draw;
    using namespace monitor_layout;
    MonitorPixel p;
    p.x = x;
    p.y = y;
    p.width = width;
    p.height = height;
    p.u = static_cast<float>(x) / static_cast<float>(width);
    p.t = 1.0f - static_cast<float>(y) / static_cast<float>(height);
    p.text = monitorText(height);

    if (viz.showDimmedEffect != 0) {
        c = make_float4(c.x * kBackgroundDim, c.y * kBackgroundDim, c.z * kBackgroundDim, c.w);
    } else {
        c = make_float4(0.0f, 0.0f, 0.0f, c.w);
    }
    c = drawSeparators(c, p);
    c = drawStemRow(c, p, viz);
    if (titleInk(p, "STEMS", 5, kStemsTitleT)) c = opaque(rgb(kTitleGrey, kTitleGrey, kTitleGrey));
    c = drawGroupFrames(c, p);
    c = drawChannelColumns(c, p, viz);
    c = drawGroupTitles(c, p);
    const int selected = stemSlot(viz.selectedStem);
    if (titleInk(p, viz.selectedStemName, devStrLen(viz.selectedStemName, AudioVisualizerData::kStemNameBytes),
                 kStemNameT))
        c = opaque(brightened(stemColor(stemCode(viz, selected)), 1.2f));
    const int slots = viz.slotCount > 0 ? viz.slotCount : viz.routeCount;
    if (slots >= 1) {
        c = drawRouteRow(c, p, viz, slots);
        if (titleInk(p, "ROUTES", 6, kRoutesTitleT)) c = opaque(rgb(kTitleGrey, kTitleGrey, kTitleGrey));
    }
    return c;
}
