// Small decisions of the render road that need no GPU and no host: counts, pool capacity,
// accumulation gates and the geometry of the blend source.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "ofx/c/ofxCore.h"

// Bytes of one RGBA 32-bit float pixel.
constexpr int kRgbaFloatBytes = 16;

// The GPU memory the buffer pool may spend on ping-pong sets, in MiB.
constexpr size_t kPoolBudgetMiB = 256;

// An executions text of the definition: empty or "1" run once; "param:<name>" reads
// the named parameter through readParam; any other text is its leading integer. The
// result is at least 1.
int executionCountFromText(const std::string& text,
                           const std::function<int(const std::string& paramName)>& readParam);

// Which pipeline work buffers a frame uses. processExecutions holds the execution count of
// each process in order ({1} for a definition without <pipeline>); effectExecutions is the
// frame's effect execution count. Every process but the last writes its output buffer,
// which later processes read. The last process's buffer is written only by a run that is
// not the frame's final one: a later effect execution follows (its output is fed back) or
// the process itself runs again (the next run reads it). "effectOutput" is only ever read
// after a feedback copy, so it is needed only when there is more than one effect execution.
struct PipelineBufferNeeds {
    bool effectOutput = false;
    std::vector<bool> processOutputs;  // one per process
};
PipelineBufferNeeds pipelineBufferNeeds(int effectExecutions, const std::vector<int>& processExecutions);

// How many pooled ping-pong sets fit the budget at this frame size, from 2 to 4, with
// the figures the estimate was made of (for the log).
struct PoolCapacity {
    size_t capacity = 4;
    size_t entryMiB = 0;     // one pooled entry
    size_t frameMiB = 0;     // one frame of RGBA floats
    size_t pipelineMiB = 0;  // the instance's pipeline buffers
    size_t matteMiB = 0;     // the matte-injection copy, when one is expected
};
PoolCapacity poolCapacity(int width, int height, size_t pipelineBufferCount, bool matteInjectionExpected);

// The "_alpha_source" choices, by index.
constexpr int kAlphaSourceAuto = 0;
constexpr int kAlphaSourceEmbedded = 1;       // the source's own alpha
constexpr int kAlphaSourceMatteLuminance = 2;
constexpr int kAlphaSourceOpaque = 3;

// What matte injection does to the source's alpha: nothing, the matte's luminance, or 1.
constexpr int kMatteInjectNone = 0;
constexpr int kMatteInjectLuminance = 1;
constexpr int kMatteInjectOpaque = 2;

// Auto and "Matte Input's Luminance" take the alpha from a matte whenever one feeds the frame.
bool alphaSourceReadsMatte(int alphaSource);

// Whether a frame's source gets a substitute alpha: always for Opaque, and for a choice that
// reads a matte when one feeds the frame (the Matte clip, or an input routed to the matte).
bool matteInjectionNeeded(int alphaSource, bool matteFeeds);

// The injection for the alpha choice when the matte is (or is not) at hand.
int matteInjectionMode(int alphaSource, bool matteAvailable);

// Accumulation buffers may be read as an earlier frame: they were filled, the render is
// not before the last filled frame by more than the tolerance, and the time is past 0.
bool accumulationUsable(bool accumulationValid, double lastAccumulationTime, double time,
                        double tolerance);

// Strobe gate of one accumulation buffer at a frame: open every `interval` frames
// (intervals below 2 open every frame).
bool strobeGateOpen(int frame, int interval);

// A render below full scale on either axis (a proxy or preview render).
bool isProxyRender(double renderScaleX, double renderScaleY);

// Element size in bytes of a device-buffer type; 0 for an unknown type.
int deviceBufferElementSize(const std::string& type);

// Border mode of an input: 0 clamp (also anything unknown), 1 repeat, 2 mirror, 3 black.
int borderModeFromText(const std::string& border);

// Where a blend source lies relative to the output: the address of the source pixel at
// the output's origin, or null when the source does not cover the whole output (its rows
// would be read out of bounds). Addresses may be device addresses; nothing is read.
const void* blendSourceOrigin(const void* sourcePixels, int sourceRowBytes, const OfxRectI& sourceBounds,
                              const OfxRectI& outputBounds);

// The text a failed frame shows the artist: what failed, followed by the CUDA runtime's own
// words ("no CUDA-capable device is detected", ...) when a CUDA call failed on the way and the
// failure does not already say them. When that CUDA failure means there is no GPU to use at
// all, the text opens with kNoUsableGpuText, so the artist looks at the machine and not at
// the frame.
constexpr char kNoUsableGpuText[] = "No usable NVIDIA GPU or driver was found.";
std::string renderFailureText(const std::string& failure, const std::string& cudaError, bool noUsableGpu);
