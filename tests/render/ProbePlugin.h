// Test build of the plug-in with probe kernels: what the probe records and the hooks tests
// reach through dlsym.
//
// The probe plug-in is the plug-in's own objects with two replacements: its definition is
// the text a test hands over before the host loads it, and the two registered kernels
// ("contour_blur" and "quorvel") are one probe kernel. Each pass of the probe is recorded
// (the six records as the launcher received them) and writes, per pixel,
//
//     pass 0 of a run:   the chosen source slot's texel, blue + 1
//     later passes:      the previous pass's texel (the ping-pong input), blue + 1
//
// so red, green and alpha carry the sampled slot's content to the output and blue counts
// the passes that ran. The slot to sample is chosen per kernel and effect execution by
// slot name; without a choice slot 0 is sampled.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cuda/KernelParameters.h"

namespace probe {

struct Slot {
    std::string name;
    unsigned long long texture = 0;
    bool connected = false;
    int borderMode = 0;
    int noInputMode = 0;
};

struct Pass {
    std::string kernel;  // registry name: "contour_blur" or "quorvel"
    SystemParameters system;
    std::string effectName;
    std::vector<Slot> slots;
    AnimatedParameters animated;
    int resourceCount = 0;
    DeviceBuffers deviceBuffers;
    unsigned long long inputTexture = 0;
    int sampledSlot = -1;  // -1: the named slot was not there
};

// Hooks exported by the probe plug-in (C linkage, looked up with dlsym).
using SetDefinitionFn = void (*)(const char* xml);
// debug: write DEBUG lines too (the definitions keep the level they find).
using SetLogNameFn = void (*)(const char* name, int debug);
using FlushLogFn = void (*)();
// kernel: registry name; effectExecution -1 for every execution without its own choice.
using SampleSlotFn = void (*)(const char* kernel, int effectExecution, const char* slotName);
using ResetFn = void (*)();
using PassesFn = const std::vector<Pass>& (*)();

// The instance's buffer pool; instanceData is the instance's kOfxPropInstanceData.
using PoolLookupFn = void* (*)(void* instanceData, const void* destination, int width, int height);
using PoolFlushFn = void (*)(void* instanceData, const void* keep);
using PoolKeysFn = size_t (*)(void* instanceData, const void** keys, size_t maxKeys);
// Fills a BufferPool::Stats; 0 when the instance is not the effect's.
using PoolStatsFn = int (*)(void* instanceData, void* stats);
// Fills an InputTextureCache::Counts; 0 when the instance is not the effect's.
using TextureCountsFn = int (*)(void* instanceData, void* counts);
// The accumulation buffers' validity and last copied time; 0 when the instance is not the effect's.
using AccumulationStateFn = int (*)(void* instanceData, int* valid, double* lastTime);
// Replaces the instance's audio-monitor record (an AudioVisualizerData).
using SetVisualizerFn = void (*)(void* instanceData, const void* record);

constexpr char kSetDefinition[] = "renderProbeSetDefinition";
constexpr char kPoolLookup[] = "renderProbePoolLookup";
constexpr char kPoolFlush[] = "renderProbePoolFlush";
constexpr char kPoolKeys[] = "renderProbePoolKeys";
constexpr char kPoolStats[] = "renderProbePoolStats";
constexpr char kTextureCounts[] = "renderProbeTextureCounts";
constexpr char kAccumulationState[] = "renderProbeAccumulationState";
constexpr char kSetVisualizer[] = "renderProbeSetVisualizer";
constexpr char kSetLogName[] = "renderProbeSetLogName";
constexpr char kFlushLog[] = "renderProbeFlushLog";
constexpr char kSampleSlot[] = "renderProbeSampleSlot";
constexpr char kReset[] = "renderProbeReset";
constexpr char kPasses[] = "renderProbePasses";

// Largest definition text the probe plug-in holds, bytes.
constexpr size_t kMaxDefinitionBytes = 64 * 1024;

}  // namespace probe
