// The audio monitor drawn per pixel at 1920 x 1080: rows, tables, selections and bad indices.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cuda/AudioMonitorDraw.h"
#include "tests/cuda/AudioMonitorProbes.h"

namespace {

using monitor_probe::Rgba;

const float4 kFrame = make_float4(0.5f, 1.0f, 0.25f, 0.4f);
const Rgba kBlack = {0.0f, 0.0f, 0.0f, 0.4f};               // the frame's alpha is kept
const Rgba kDimmed = {0.09f, 0.18f, 0.045f, 0.4f};          // 18 % of the frame

Rgba drawn(const AudioVisualizerData& viz, int x, int y) {
    const float4 c = drawAudioMonitor(kFrame, x, y, monitor_probe::kWidth, monitor_probe::kHeight, viz);
    return {c.x, c.y, c.z, c.w};
}

std::string text(const Rgba& c) {
    std::ostringstream s;
    s << "(" << c[0] << ", " << c[1] << ", " << c[2] << ", " << c[3] << ")";
    return s.str();
}

void expectProbes(const AudioVisualizerData& viz, const Rgba& background) {
    for (const monitor_probe::Probe& p : monitor_probe::probesFor(viz, background)) {
        const Rgba actual = drawn(viz, p.pixel.x, p.pixel.y);
        bool same = true;
        for (int k = 0; k < 4; ++k) same = same && std::fabs(actual[k] - p.expected[k]) <= 1e-4f;
        EXPECT_TRUE(same) << p.what << " at (" << p.pixel.x << ", " << p.pixel.y << "): expected "
                          << text(p.expected) << ", actual " << text(actual);
    }
}

auto pixelsOf(const AudioVisualizerData& viz) {
    return [&viz](int x, int y) { return drawn(viz, x, y); };
}

}  // namespace

TEST(AudioMonitorDraw, RowsFollowTheLayoutForEveryStemAndSlotCount) {
    struct Case { const char* name; int stems, slots; bool dimmed; };
    const Case cases[] = {
        {"6 stems, 8 slots", 6, 8, false},
        {"3 stems: cells of a sixth, the right half empty", 3, 8, false},
        {"16 stems, 16 slots", 16, 16, false},
        {"20 stems show 16", 20, 16, false},
        {"no stems, no slots", 0, 0, false},
        {"dimmed frame behind", 6, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioVisualizerData viz = monitor_probe::filledRecord(c.stems, c.slots);
        viz.showDimmedEffect = c.dimmed ? 1 : 0;
        expectProbes(viz, c.dimmed ? kDimmed : kBlack);
        EXPECT_TRUE(monitor_probe::stemsTitleDrawn(pixelsOf(viz)));  // even without stems
        EXPECT_EQ(monitor_probe::routesTitleDrawn(pixelsOf(viz)), c.slots > 0);
    }
}

TEST(AudioMonitorDraw, SlotsWithoutARouteShowOnlyTheirGreyNumber) {
    // slotCount 8, routeCount 3: slots 3 to 7 are inactive.
    AudioVisualizerData viz = monitor_probe::filledRecord(6, 8);
    viz.routeChannels[5] = 7;  // a source beyond routeCount still leaves the slot inactive
    const double s = 0.1;
    for (int j = 3; j < 8; ++j) {
        const double x0 = 0.1 + j * s;
        const double x1 = x0 + 0.85 * s;
        const auto bar = monitor_probe::at((x0 + x1) / 2, 0.8);
        EXPECT_EQ(drawn(viz, bar.x, bar.y), kBlack) << j;
        // "R4" .. "R8" centred under the slot, top line t 0.91, 19 pixels high.
        const int centre = static_cast<int>(static_cast<float>((x0 + x1) / 2) * 1920.0f);
        const int top = static_cast<int>((1.0f - 0.91f) * 1080.0f);
        EXPECT_TRUE(monitor_probe::anyPixel(pixelsOf(viz), centre - 20, centre + 20, top - 18, top + 1,
                                            monitor_probe::grey(0.2f)))
            << j;
    }
}

TEST(AudioMonitorDraw, LabelsTakeTheirColoursAndSelectionsTurnWhite) {
    AudioVisualizerData viz = monitor_probe::filledRecord(6, 4);
    viz.selectedRoute = 0;
    const auto pixels = pixelsOf(viz);
    const int top = static_cast<int>((1.0f - 0.935f) * 1080.0f);  // route source labels, 14 pixels high
    // Route 0 (selected): its stem's label in white. Route 1 ("B3", channel 14): orange.
    // Route 2 (band 9 of stem 0): stem 0's label in stem 0's colour.
    const double s = 0.2;
    auto centre = [&](int j) { return static_cast<int>((0.1 + j * s + 0.85 * s / 2) * 1920); };
    const Rgba white = {1, 1, 1, 1};
    EXPECT_TRUE(monitor_probe::anyPixel(pixels, centre(0) - 20, centre(0) + 20, top - 14, top + 1, white));
    EXPECT_TRUE(monitor_probe::anyPixel(pixels, centre(1) - 20, centre(1) + 20, top - 14, top + 1,
                                        monitor_probe::opaque({1.0f, 0.6f, 0.2f})));
    EXPECT_TRUE(monitor_probe::anyPixel(pixels, centre(2) - 20, centre(2) + 20, top - 14, top + 1,
                                        monitor_probe::opaque(monitor_probe::stemRgb(1))));

    // Stem labels: "S1" of the selected stem is white, "S0" in its own colour.
    const int stemTop = static_cast<int>((1.0f - 0.2f) * 1080.0f);
    const double cell = 0.8 / 6;
    auto stemCentre = [&](int i) { return static_cast<int>((0.1 + i * cell + 0.88 * cell / 2) * 1920); };
    EXPECT_TRUE(monitor_probe::anyPixel(pixels, stemCentre(1) - 15, stemCentre(1) + 15, stemTop - 19, stemTop + 1,
                                        white));
    EXPECT_TRUE(monitor_probe::anyPixel(pixels, stemCentre(0) - 15, stemCentre(0) + 15, stemTop - 19, stemTop + 1,
                                        monitor_probe::opaque(monitor_probe::stemRgb(1))));
}

TEST(AudioMonitorDraw, LabelGlyphsSitWhereTheTextRulesPutThem) {
    // A one-letter stem label "H" of the only (selected) stem: 19 x 12 pixels, centred on its
    // cell, glyph row 0 on pixel row floor(0.8f * 1080) = 864. Row 0 of "H" is ##....##.
    AudioVisualizerData viz = monitor_probe::filledRecord(1, 0);
    viz.selectedStem = 0;
    std::strcpy(viz.stemLabels[0], "H");
    const float cell = 0.8f / 6.0f;
    const float centreU = (0.1f + (0.1f + cell - 0.12f * cell)) * 0.5f;
    const int left = static_cast<int>(centreU * 1920.0f) - 12 / 2;
    const Rgba white = {1, 1, 1, 1};
    struct Case { int dx, y; bool lit; };
    const Case cases[] = {{0, 864, true},  {1, 864, true},  {2, 864, true}, {3, 864, false}, {8, 864, false},
                          {9, 864, true},  {11, 864, true}, {0, 863, true}, {0, 865, false}, {-1, 864, false},
                          {0, 864 - 18, false}};  // glyph row 11 is empty
    for (const Case& c : cases) {
        const Rgba p = drawn(viz, left + c.dx, c.y);
        EXPECT_EQ(p == white, c.lit) << "dx " << c.dx << " y " << c.y << ": " << text(p);
    }
}

TEST(AudioMonitorDraw, SelectionsOutsideTheRecordHighlightNothingAndReadNothingOutside) {
    AudioVisualizerData viz = monitor_probe::filledRecord(6, 4);
    viz.stemCount = 1000000;
    viz.selectedStem = 40;
    viz.selectedSource = -1;
    viz.selectedRoute = 99;
    viz.routeStems[0] = 1000;   // the stem part falls back to grey
    viz.routeStems[2] = -7;
    viz.routeChannels[1] = 1 << 30;
    viz.slotCount = 1000;       // only 16 slots are drawn
    viz.routeCount = 3;
    std::memset(viz.selectedStemName, 'Z', sizeof viz.selectedStemName);  // no NUL
    std::memset(viz.stemLabels, 'Q', sizeof viz.stemLabels);

    // Every pixel of the picture is drawn once: under AddressSanitizer a read outside the
    // record fails here.
    float sum = 0.0f;
    for (int y = 0; y < 1080; y += 3)
        for (int x = 0; x < 1920; x += 3) sum += drawn(viz, x, y)[0];
    EXPECT_GT(sum, 0.0f);

    viz.stemCount = 16;
    viz.slotCount = 4;
    viz.routeChannels[1] = 14;
    viz.routeStems[2] = 0;
    expectProbes(viz, kBlack);
}

TEST(AudioMonitorDraw, LevelsAreClampedToTheBarRange) {
    AudioVisualizerData viz = monitor_probe::filledRecord(6, 4);
    viz.stemLevels[0] = 1.5f;                    // same bar as 1.0
    viz.stemLevels[3] = -2.0f;                   // no bar
    viz.stemLevels[4] = std::nanf("");           // no bar either
    const double cell = 0.8 / 6;
    auto mid = [&](int i) { return 0.1 + i * cell + 0.44 * cell; };
    const Rgba full = monitor_probe::bar(monitor_probe::stemRgb(1), false);
    EXPECT_EQ(drawn(viz, monitor_probe::at(mid(0), 0.0505).x, monitor_probe::at(mid(0), 0.0505).y), full);
    EXPECT_EQ(drawn(viz, monitor_probe::at(mid(0), 0.045).x, monitor_probe::at(mid(0), 0.045).y), kBlack);
    for (int i : {3, 4}) {
        const auto p = monitor_probe::at(mid(i), 0.185);
        EXPECT_EQ(drawn(viz, p.x, p.y), kBlack) << i;
    }
}
