// The render road's small decisions: execution counts, pool capacity, the alpha choice,
// accumulation validity, strobe gates and where a blend source's rows start.
#include "effect/RenderRules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// One row per execution-count text: the text, what the named parameter reads, and the count
// expected.
struct CountCase {
    const char* text;
    int paramValue;  // what the named parameter reads
    int expected;
};

// Every row expects at least one run: empty, non-numeric, zero and negative texts all give 1, and
// "2 passes" keeps only its leading integer.
const CountCase kCounts[] = {
    {"", 0, 1},
    {"1", 0, 1},
    {"3", 0, 3},
    {"2 passes", 0, 2},     // the leading integer
    {"letters", 0, 1},      // no number at all
    {"0", 0, 1},
    {"-4", 0, 1},
    {"param:steps", 4, 4},
    {"param:steps", 0, 1},  // a parameter reading 0 still runs once
};

TEST(ExecutionCount, FromDefinitionText) {
    for (const CountCase& c : kCounts) {
        SCOPED_TRACE(c.text);
        std::string asked;
        // The lambda records which parameter was asked for, so the param rows can check the name.
        const int count = executionCountFromText(c.text, [&](const std::string& name) {
            asked = name;
            return c.paramValue;
        });
        EXPECT_EQ(count, c.expected);
        // Prefix test: only texts starting with "param:" must have asked for "steps".
        if (std::string(c.text).rfind("param:", 0) == 0) {
            EXPECT_EQ(asked, "steps");
        }
    }
}

struct CapacityCase {
    int width, height;
    size_t pipelineBuffers;
    bool matte;
    size_t frameMiB, entryMiB, capacity;
};

// frameMiB is width × height × 16 bytes floored to MiB (3840×2160 is 132,710,400 bytes, 126 MiB);
// entryMiB is frameMiB times one plus the pipeline buffers plus one for a matte (31 × 4 = 124);
// capacity is 256 / entryMiB kept between 2 and 4, and 4 when entryMiB is 0.
const CapacityCase kCapacities[] = {
    {1920, 1080, 0, false, 31, 31, 4},
    {3840, 2160, 2, false, 126, 378, 2},
    {3840, 2160, 0, true, 126, 252, 2},  // 256 / 252 = 1, raised to the floor of 2
    {1920, 1080, 2, true, 31, 124, 2},
    {256, 256, 3, false, 1, 4, 4},       // 64 entries fit, capped at 4
    {7, 5, 2, true, 0, 0, 4},            // under one MiB a frame
};

TEST(PoolCapacity, FollowsTheBudget) {
    for (const CapacityCase& c : kCapacities) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const PoolCapacity p = poolCapacity(c.width, c.height, c.pipelineBuffers, c.matte);
        EXPECT_EQ(p.frameMiB, c.frameMiB);
        EXPECT_EQ(p.entryMiB, c.entryMiB);
        EXPECT_EQ(p.capacity, c.capacity);
    }
}

struct BufferNeedsCase {
    const char* why;
    int effectExecutions;
    std::vector<int> processExecutions;
    bool effectOutput;
    std::vector<bool> processOutputs;
};

// Each row gives the effect's executions, one execution count per process, and the buffers a frame
// is expected to need.
const BufferNeedsCase kBufferNeeds[] = {
    {"the compiled-in shape: blur then halftone, once", 1, {1, 1}, false, {true, false}},
    {"fed back: the last output is copied to effectOutput", 2, {1, 1}, true, {true, true}},
    {"the last process runs twice: its second run reads the first", 1, {1, 2}, false, {true, true}},
    {"an earlier process that repeats changes nothing", 1, {3, 1}, false, {true, false}},
    {"one process, once: the output image is its only target", 1, {1}, false, {false}},
    {"one process, fed back", 3, {1}, true, {true}},
};

TEST(PipelineBuffers, OnlyThoseAFrameWritesOrReads) {
    for (const BufferNeedsCase& c : kBufferNeeds) {
        SCOPED_TRACE(c.why);
        const PipelineBufferNeeds needs = pipelineBufferNeeds(c.effectExecutions, c.processExecutions);
        EXPECT_EQ(needs.effectOutput, c.effectOutput);
        EXPECT_EQ(needs.processOutputs, c.processOutputs);
    }
}

// Each alpha choice with and without a matte feeding the frame: whether the source's alpha is
// replaced, and how.
struct AlphaCase {
    int alphaSource;
    bool matte;
    bool injected;
    int mode;
};

// Opaque replaces the alpha even without a matte, Embedded never does, and Auto and MatteLuminance
// use luminance only when a matte is present.
const AlphaCase kAlphaChoices[] = {
    {kAlphaSourceAuto, false, false, kMatteInjectNone},
    {kAlphaSourceAuto, true, true, kMatteInjectLuminance},
    {kAlphaSourceEmbedded, false, false, kMatteInjectNone},
    {kAlphaSourceEmbedded, true, false, kMatteInjectNone},  // a matte is there but not asked for
    {kAlphaSourceMatteLuminance, false, false, kMatteInjectNone},
    {kAlphaSourceMatteLuminance, true, true, kMatteInjectLuminance},
    {kAlphaSourceOpaque, false, true, kMatteInjectOpaque},
    {kAlphaSourceOpaque, true, true, kMatteInjectOpaque},
    {7, true, false, kMatteInjectNone},  // an index past the options replaces nothing
};

TEST(AlphaChoice, DecidesWhetherAndHowTheSourceAlphaIsReplaced) {
    for (const AlphaCase& c : kAlphaChoices) {
        SCOPED_TRACE(std::to_string(c.alphaSource) + (c.matte ? " with a matte" : " without a matte"));
        EXPECT_EQ(matteInjectionNeeded(c.alphaSource, c.matte), c.injected);
        EXPECT_EQ(matteInjectionMode(c.alphaSource, c.matte), c.mode);
    }
}

struct AccumulationCase {
    const char* why;
    bool valid;
    double last, time, tolerance;
    bool usable;
};

// Usable needs a filled buffer and a nonzero time; a last time of -1 always passes, forward times
// pass, and backward steps pass only within the tolerance (20 to 10 is 10 ≤ 15, 20 to 4 is 16 >
// 15).
const AccumulationCase kAccumulation[] = {
    {"filled, nothing copied yet", true, -1.0, 5.0, 0.0, true},
    {"never filled", false, 3.0, 5.0, 0.0, false},
    {"time 0 is never usable", true, -1.0, 0.0, 15.0, false},
    {"forwards", true, 20.0, 21.0, 0.0, true},
    {"back within the tolerance", true, 20.0, 10.0, 15.0, true},
    {"back beyond the tolerance", true, 20.0, 4.0, 15.0, false},
    {"back without tolerance", true, 20.0, 19.0, 0.0, false},
};

TEST(Accumulation, UsableOnlyForwardOrWithinTolerance) {
    for (const AccumulationCase& c : kAccumulation) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(accumulationUsable(c.valid, c.last, c.time, c.tolerance), c.usable);
    }
}

// For interval 3 the gate opens at frames 0, 3, 6 and 9; intervals 1 and 0 open it on every frame.
TEST(Accumulation, StrobeGateOpensEveryIntervalFrames) {
    for (int frame = 0; frame < 10; ++frame) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(strobeGateOpen(frame, 3), frame % 3 == 0);
        EXPECT_TRUE(strobeGateOpen(frame, 1));
        EXPECT_TRUE(strobeGateOpen(frame, 0));
    }
}

// Either scale below 1 makes a proxy render; a scale above 1 does not.
TEST(Accumulation, ProxyRenderIsAnyScaleBelowOne) {
    EXPECT_FALSE(isProxyRender(1.0, 1.0));
    EXPECT_FALSE(isProxyRender(2.0, 1.0));
    EXPECT_TRUE(isProxyRender(0.5, 1.0));
    EXPECT_TRUE(isProxyRender(1.0, 0.25));
}

TEST(BlendSource, StartsAtTheOutputOriginOrIsRefused) {
    // Static, so the 64 KiB stay off the stack, and 16-byte aligned to hold float4 pixels; the
    // buffer only supplies addresses for the arithmetic checked below.
    alignas(16) static unsigned char pixels[64 * 1024];
    const uintptr_t base = reinterpret_cast<uintptr_t>(pixels);
    // 352 bytes a row: 20 pixels of 16 bytes plus 32 bytes of padding.
    const int rowBytes = 20 * 16 + 32;  // padded rows
    const OfxRectI source{-4, -2, 16, 10};

    // Same bounds: the source's own first pixel.
    EXPECT_EQ(blendSourceOrigin(pixels, rowBytes, source, source), static_cast<const void*>(pixels));
    // A window inside the source: 3 rows and 6 pixels in.
    const OfxRectI window{2, 1, 8, 5};
    // The window starts 1 - (-2) = 3 rows and 2 - (-4) = 6 pixels in, so the origin is base + 3 ×
    // 352 + 96 = base + 1152.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(blendSourceOrigin(pixels, rowBytes, source, window)),
              base + 3 * rowBytes + 6 * 16);
    // Any side of the output outside the source would read past its rows.
    const OfxRectI outside[] = {{-5, -2, 16, 10}, {-4, -3, 16, 10}, {-4, -2, 17, 10}, {-4, -2, 16, 11}};
    // Each rectangle widens one side of the source by one pixel, and each must be refused.
    for (const OfxRectI& out : outside) EXPECT_EQ(blendSourceOrigin(pixels, rowBytes, source, out), nullptr);
    // A null pixel pointer is refused even with matching bounds.
    EXPECT_EQ(blendSourceOrigin(nullptr, rowBytes, source, source), nullptr);
}

TEST(Definition, ElementSizesAndBorderModes) {
    // "double" is not a known element type and expects size 0.
    const std::pair<const char*, int> sizes[] = {{"float", 4}, {"float2", 8}, {"float3", 12}, {"float4", 16},
                                                 {"int", 4},   {"uint32", 4}, {"uint64", 8},  {"double", 0}};
    for (const auto& s : sizes) EXPECT_EQ(deviceBufferElementSize(s.first), s.second) << s.first;
    // Matching is case-sensitive here: "Repeat" falls back to clamp (0), while "repeat" gives 1.
    const std::pair<const char*, int> borders[] = {{"clamp", 0}, {"repeat", 1}, {"mirror", 2}, {"black", 3}, {"Repeat", 0}};
    for (const auto& b : borders) EXPECT_EQ(borderModeFromText(b.first), b.second) << b.first;
}

}  // namespace
