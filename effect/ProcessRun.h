// The record of one process execution: everything the processor reads, gathered by the
// instance before the processor runs, so the processor never reaches back into it.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <driver_types.h>

#include "core/ParameterValue.h"
#include "core/XMLEffectDefinition.h"
#include "cuda/KernelParameters.h"
#include "ofx/OfxImageEffect.h"

class RenderBufferManager;

// Where one run stands in the frame: process p of the effect execution e, and its own
// execution k; each with its total.
struct RunPosition {
    int process = 0;
    int processes = 1;
    int effectExecution = 0;
    int effectExecutions = 1;
    int processExecution = 0;
    int processExecutions = 1;
};

// A vector or colour parameter as the host gave it at the render time, or why it could not.
struct HostVector {
    bool read = false;
    double components[4] = {};
    std::string error;  // the host's exception text when not read
};

struct ProcessRun {
    explicit ProcessRun(const XMLEffectDefinition& def) : definition(def) {}

    const XMLEffectDefinition& definition;
    // The process's kernels for the frame's platform; empty: the definition's CUDA kernels.
    std::vector<XMLEffectDefinition::KernelDef> kernels;
    RunPosition position;

    // The host's render call, and the CUDA mode the instance chose over it: forced when the
    // host's profile asks for the fallback or the host enables no GPU mode; `stream` is the
    // stream every pass runs on.
    OFX::RenderArguments args;
    bool forceCuda = false;
    cudaStream_t stream = nullptr;

    // The kernels' source slots, resolved: unconnected inputs hold their default texture
    // and slot 0 the injected matte where the alpha choice asks for one.
    SourceConnections sources = zeroRecord<SourceConnections>();
    OFX::Image* output = nullptr;     // the host's output image
    OFX::Image* cpuSource = nullptr;  // the CPU path's source: the first required input's image

    // Values at the frame's time: the scalars after audio modulation, the vector and colour
    // parameters that have a kernel slot as the host gives them.
    std::map<std::string, ParameterValue> parameters;
    std::map<std::string, HostVector> vectors;
    double frameRate = 0.0;  // 0 when the host cannot say
    // Names whose missing value was already logged; shared by the instance's runs so each
    // is logged once per instance. Null: log every time.
    std::set<std::string>* missingValuesLogged = nullptr;
    float globalBlend = 1.0f;
    bool transition = false;
    float transitionProgress = 0.0f;
    bool accumulationValid = false;
    double lastAccumulationTime = -1.0;  // none
    bool strobeState = true;

    // Where the result goes: the host's pixels or one of the instance's buffers.
    float* target = nullptr;
    int targetPitchBytes = 0;

    // GPU buffers of the run.
    RenderBufferManager* buffers = nullptr;
    // Frees the pool's other entries when the ping-pong buffers cannot be allocated.
    std::function<void(RenderBufferManager*)> flushPool;
    BundledResources resources = zeroRecord<BundledResources>();
    DeviceBuffers deviceBuffers = zeroRecord<DeviceBuffers>();
    void* launchSetupBuffer = nullptr;
};
