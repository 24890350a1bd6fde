// Per-pixel order of final processing and the companion tool's status box.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "cuda/FinalProcessingPixel.h"
#include "tests/cuda/KernelTestImage.h"

namespace {

SystemParameters frame(int width, int height, float blend, int premultiply) {
    SystemParameters p = {};
    p.width = width;
    p.height = height;
    p.globalBlend = blend;
    p.premultiply = premultiply;
    return p;
}

bool same(float4 a, float4 b, float tol = 1e-6f) {
    return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol &&
           std::fabs(a.w - b.w) <= tol;
}

}  // namespace

TEST(FinalProcessingPixel, StepsApplyInOrder) {
    const float4 effect = make_float4(1.0f, 0.5f, 0.2f, 0.5f);
    const float4 source = make_float4(0.1f, 0.2f, 0.3f, 0.8f);
    struct Case {
        const char* name;
        float blend;
        int premultiply;
        bool hasSource;
        int showMonitor;
        float4 expected;
    };
    const Case cases[] = {
        {"nothing to do", 1.0f, 0, true, 0, effect},
        {"premultiply", 1.0f, 1, false, 0, make_float4(0.5f, 0.25f, 0.1f, 0.5f)},
        {"blend 0 gives the source, alpha included", 0.0f, 0, true, 0, source},
        {"blend 0.25", 0.25f, 0, true, 0,
         make_float4(0.25f + 0.075f, 0.125f + 0.15f, 0.05f + 0.225f, 0.125f + 0.6f)},
        {"no source, no blend", 0.0f, 0, false, 0, effect},
        // Premultiplied before the blend: (0.5, 0.25, 0.1, 0.5) / 2 + source / 2.
        {"premultiply, then blend", 0.5f, 1, true, 0, make_float4(0.3f, 0.225f, 0.2f, 0.65f)},
        // The monitor over the dimmed frame (18 %), at a pixel where it draws nothing else;
        // premultiplied by the frame's alpha before it is made opaque.
        {"monitor: opaque after premultiplying", 1.0f, 1, false, 1, make_float4(0.09f, 0.045f, 0.018f, 1.0f)},
        {"monitor: opaque after the blend", 0.0f, 0, true, 1, make_float4(0.1f, 0.2f, 0.3f, 1.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioVisualizerData viz = {};
        viz.showMonitor = c.showMonitor;
        viz.showDimmedEffect = c.showMonitor;
        const float4 out =
            finishPixel(effect, c.hasSource, source, 95, 50, frame(100, 100, c.blend, c.premultiply), viz);
        EXPECT_TRUE(same(out, c.expected)) << "expected " << describePixel(c.expected) << ", actual "
                                           << describePixel(out);
    }
}

// A frame that final processing would leave as it is can skip it: the table of what changes
// pixels, and at every row that changes none, finishPixel returns its input bit for bit.
TEST(FinalProcessingPixel, OnlyBlendPremultiplyMonitorAndToolChangeTheFrame) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        bool hasSource;
        float blend;
        int premultiply, showMonitor, toolRunning;
        bool changes;
    };
    const Case cases[] = {
        {"blend 1", true, 1.0f, 0, 0, 0, false},
        {"blend above 1", true, 1.5f, 0, 0, 0, false},
        {"blend not a number", true, nan, 0, 0, 0, false},
        {"blend below 1 without a source", false, 0.3f, 0, 0, 0, false},
        {"blend below 1", true, 0.999f, 0, 0, 0, true},
        {"premultiply", false, 1.0f, 1, 0, 0, true},
        {"monitor", false, 1.0f, 0, 1, 0, true},
        {"tool running", false, 1.0f, 0, 0, 1, true},
    };
    const float4 pixels[] = {make_float4(1.0f, 0.5f, 0.2f, 0.5f), make_float4(nan, -2.0f, 7.0f, 0.0f)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SystemParameters params = frame(100, 100, c.blend, c.premultiply);
        AudioVisualizerData viz = {};
        viz.showMonitor = c.showMonitor;
        viz.toolRunning = c.toolRunning;
        EXPECT_EQ(finalProcessingChangesFrame(c.hasSource, params, viz), c.changes);
        if (c.changes) continue;
        for (const float4& p : pixels) {
            const float4 out = finishPixel(p, c.hasSource, make_float4(0.1f, 0.2f, 0.3f, 0.8f), 50, 10, params, viz);
            EXPECT_EQ(std::memcmp(&out, &p, sizeof p), 0) << describePixel(p) << " became " << describePixel(out);
        }
    }
}

TEST(FinalProcessingPixel, ProgressCounterText) {
    struct Case { int current, total; const char* text; };
    const Case cases[] = {
        {3, 12, "3 12"},
        {12, 8, "12 8"},
        {0, 1, "0 1"},
        {100, 57, " 0 57"},    // 100 or more: blank tens cell, last digit only
        {175, 3, " 5 3"},      // the tens "digit" of 175 would be the letter 'A'
    };
    for (const Case& c : cases) {
        char text[8] = {};
        const int n = formatProgressCounter(c.current, c.total, text);
        EXPECT_EQ(std::string(text, n), c.text) << c.current << " of " << c.total;
    }
}

TEST(FinalProcessingPixel, StatusLayoutNumbers) {
    EXPECT_STREQ(toolStatusTitle(1), "EXTRACTING STEMS");
    EXPECT_STREQ(toolStatusTitle(0), "ANALYZING AUDIO");
    EXPECT_STREQ(toolStatusTitle(2), "ANALYZING AUDIO");
    struct Size { int imageHeight, title, counter; };
    for (const Size& s : {Size{100, 14, 10}, Size{1080, 32, 24}, Size{2160, 64, 48}}) {
        EXPECT_EQ(toolStatusTitleHeight(s.imageHeight), s.title) << s.imageHeight;
        EXPECT_EQ(toolStatusCounterHeight(s.title), s.counter) << s.imageHeight;
    }
    EXPECT_FLOAT_EQ(progressFillEnd(5, 0), 0.27f);
    EXPECT_FLOAT_EQ(progressFillEnd(1, 2), 0.5f);
    EXPECT_FLOAT_EQ(progressFillEnd(4, 4), 0.73f);
}

namespace {

// What the status box makes of one pixel of a 400 x 400 frame of mid grey.
enum class Mark { Untouched, Dimmed, Title, Counter, Outline, Filled, Empty, Other };

const float4 kFrameColour = make_float4(0.5f, 0.6f, 0.7f, 0.4f);

Mark classify(int x, int y, const AudioVisualizerData& viz) {
    const float4 c = drawToolStatusBox(kFrameColour, x, y, 400, 400, viz);
    if (same(c, kFrameColour)) return Mark::Untouched;
    if (same(c, make_float4(0.15f, 0.18f, 0.21f, 0.4f))) return Mark::Dimmed;
    if (same(c, make_float4(1, 1, 1, 1))) return Mark::Title;
    if (same(c, make_float4(0.6f, 0.6f, 0.6f, 1))) return Mark::Counter;
    if (same(c, make_float4(0.4f, 0.4f, 0.4f, 1))) return Mark::Outline;
    if (same(c, make_float4(0.3f, 0.8f, 0.4f, 1))) return Mark::Filled;
    if (same(c, make_float4(0.12f, 0.12f, 0.12f, 1))) return Mark::Empty;
    return Mark::Other;
}

struct MarkBox {
    int minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1, count = 0;
};

MarkBox boxOf(Mark mark, const AudioVisualizerData& viz) {
    MarkBox b;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x)
            if (classify(x, y, viz) == mark) {
                b.minX = std::min(b.minX, x);
                b.maxX = std::max(b.maxX, x);
                b.minY = std::min(b.minY, y);
                b.maxY = std::max(b.maxY, y);
                ++b.count;
            }
    return b;
}

AudioVisualizerData toolRunning(int current, int total, int jobKind) {
    AudioVisualizerData viz = {};
    viz.toolRunning = 1;
    viz.progressCurrent = current;
    viz.progressTotal = total;
    viz.toolJobKind = jobKind;
    return viz;
}

}  // namespace

TEST(ToolStatusBox, BoxDimsOnlyItsRectangle) {
    const AudioVisualizerData viz = toolRunning(1, 2, 0);
    // The box spans u 0.25..0.75 (x 100..300) and t 0.82..0.92 (y 32..72).
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x) {
            const bool inside = x >= 100 && x <= 300 && y >= 32 && y <= 72;
            const Mark m = classify(x, y, viz);
            ASSERT_NE(m, Mark::Other) << x << ", " << y;
            if (!inside) ASSERT_EQ(m, Mark::Untouched) << x << ", " << y;
            else ASSERT_NE(m, Mark::Untouched) << x << ", " << y;
        }
}

TEST(ToolStatusBox, ProgressBar) {
    struct Case { int current, total; int x; Mark mark; };
    const Case cases[] = {
        {1, 2, 120, Mark::Filled},   // u 0.3 is inside half the bar
        {1, 2, 199, Mark::Filled},   // the fill ends at u 0.5
        {1, 2, 202, Mark::Empty},
        {0, 0, 120, Mark::Empty},    // unknown total: empty bar
        {9, 4, 280, Mark::Filled},   // past the total the bar is simply full
        {1, 2, 108, Mark::Outline},  // u 0.27, the left edge
        {1, 2, 292, Mark::Outline},  // u 0.73, the right edge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.current << " of " << c.total << " at x " << c.x);
        EXPECT_EQ(classify(c.x, 46, toolRunning(c.current, c.total, 0)), c.mark);  // t 0.885
    }
}

TEST(ToolStatusBox, TitleAndCounterAreCentredInTheirRows) {
    // Title: 14-pixel glyphs, advance 9 + 2; glyph row 0 on row 66 (t 0.835).
    const MarkBox analysing = boxOf(Mark::Title, toolRunning(3, 12, 0));
    const int analysingWidth = 15 * 11 - 2;
    EXPECT_EQ(analysing.minX, 200 - analysingWidth / 2);
    EXPECT_EQ(analysing.maxX, 200 - analysingWidth / 2 + analysingWidth - 1);
    EXPECT_EQ(analysing.maxY, 66);
    EXPECT_GE(analysing.minY, 66 - 13);

    const MarkBox extracting = boxOf(Mark::Title, toolRunning(3, 12, 1));
    EXPECT_EQ(extracting.minX, 200 - (16 * 11 - 2) / 2);
    EXPECT_EQ(boxOf(Mark::Title, toolRunning(3, 12, 7)).count, analysing.count);

    // Counter "3 12": 10-pixel glyphs, advance 6 + 1, glyph row 0 on row 38, cut at the box's bottom (row 32).
    const MarkBox counter = boxOf(Mark::Counter, toolRunning(3, 12, 0));
    EXPECT_EQ(counter.minX, 200 - (4 * 7 - 1) / 2);
    EXPECT_EQ(counter.maxX, 200 - (4 * 7 - 1) / 2 + 4 * 7 - 1 - 1);
    EXPECT_EQ(counter.maxY, 38);
    EXPECT_EQ(counter.minY, 32);

    EXPECT_EQ(boxOf(Mark::Counter, toolRunning(3, 0, 0)).count, 0) << "no counter without a total";
}
