// The GPU work buffers an instance keeps across frames: the outputs of the pipeline's
// processes with the feedback buffer, the accumulation buffers with their state, the
// definition's device buffers and the launch set-up buffer. Each owns its CUDA objects, so
// release() and the destructors free everything, and releasing twice is harmless.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <driver_types.h>
#include <texture_types.h>

#include "core/XMLEffectDefinition.h"
#include "cuda/CudaHandles.h"
#include "cuda/KernelParameters.h"

struct PipelineBufferNeeds;

// A linear float RGBA buffer and the pitch-2D texture kernels read it through. The memory
// is declared first, so the texture reading it goes first.
struct TexturedBuffer {
    cudahandles::DeviceMemory memory;
    cudahandles::TextureObject texture;

    float* data() const { return static_cast<float*>(memory.get()); }
};

// The outputs of the pipeline's processes ("pipelineOutput_" and the index) and the
// feedback buffer ("effectOutput"), made only as a frame needs them.
class PipelineBuffers {
public:
    // Makes the buffers these needs ask for at this size; buffers made for an earlier frame
    // of the same size and process count stay. Throws std::runtime_error when a buffer or its
    // texture cannot be made, holding nothing then.
    void maintain(int width, int height, const PipelineBufferNeeds& needs);
    void release();

    // Process slots (0 before the first frame) and the buffers made among them.
    size_t processCount() const { return processes.size(); }
    size_t made() const;
    float* effectOutput() const { return feedback.data(); }
    cudaTextureObject_t effectOutputTexture() const { return feedback.texture.get(); }
    // Null and 0 for a process whose buffer was not made.
    float* processOutput(size_t process) const;
    cudaTextureObject_t processOutputTexture(size_t process) const;

    // Copies a process's output into the feedback buffer on the stream and waits for it;
    // false (logged) when it failed.
    bool feedBack(int process, cudaStream_t stream) const;

private:
    TexturedBuffer feedback;
    std::vector<TexturedBuffer> processes;
    int32_t width = 0;
    int32_t height = 0;
};

// Whether the accumulation buffers hold an earlier frame, and the strobe gates of the frame.
struct AccumulationState {
    bool valid = false;
    double lastTime = -1.0;  // none
    std::vector<bool> strobeGates;
    bool strobeState = true;

    // No earlier frame: the next one starts from rest.
    void forget() {
        valid = false;
        lastTime = -1.0;
    }
};

// One zero-filled buffer per accumulation definition ("accum_" and its name), read by the
// kernels as an earlier frame.
class AccumulationBuffers {
public:
    // (Re)allocates for the definitions when nothing is held or the size changed, and then
    // resets the state. Throws std::runtime_error when one cannot be made, holding nothing.
    void maintain(const std::vector<XMLEffectDefinition::AccumulationBufferDef>& defs, int width, int height);
    void release();

    size_t size() const { return buffers.size(); }
    bool empty() const { return buffers.empty(); }
    float* buffer(size_t i) const { return buffers[i].data(); }
    cudaTextureObject_t texture(size_t i) const { return buffers[i].texture.get(); }
    const std::string& name(size_t i) const { return names[i]; }

    AccumulationState& state() { return current; }
    const AccumulationState& state() const { return current; }

private:
    std::vector<TexturedBuffer> buffers;
    std::vector<std::string> names;
    int32_t width = 0;
    int32_t height = 0;
    AccumulationState current;
};

// The definition's device buffers and the record the kernels find them by.
class DeviceBufferSet {
public:
    // Reallocates when nothing is held, a count changed, or the size changed and a buffer is
    // counted in pixels; then fills the record. Throws std::runtime_error when one cannot be
    // made, holding nothing.
    void maintain(const std::vector<XMLEffectDefinition::DeviceBufferDef>& defs, const std::vector<int32_t>& counts,
                  bool sizedByImage, int width, int height);
    void release();

    size_t size() const { return buffers.size(); }
    // Zeroed when the definition declares no buffers.
    const DeviceBuffers& record() const { return deviceRecord; }

private:
    struct Buffer {
        cudahandles::DeviceMemory memory;
        int32_t count = 0;
        int32_t elementSize = 0;
        std::string name;  // the record points at it
    };
    std::vector<Buffer> buffers;
    int32_t width = 0;
    int32_t height = 0;
    DeviceBuffers deviceRecord{};
};

// Where a kernel keeps what every pixel of one pass shares (kLaunchSetupBytes); the passes of
// the instance's frames run one at a time, so one buffer serves them all.
class LaunchSetupBuffer {
public:
    // Makes the zeroed buffer once; without it every pixel does its own set-up, to the same
    // result, so failing is logged and not a failure of the frame.
    void maintain();
    void release() { memory.reset(); }
    void* get() const { return memory.get(); }

private:
    cudahandles::DeviceMemory memory;
};

// Everything above, as the instance holds it.
struct WorkBuffers {
    PipelineBuffers pipeline;
    AccumulationBuffers accumulation;
    DeviceBufferSet device;
    LaunchSetupBuffer launchSetup;

    void release() {
        pipeline.release();
        accumulation.release();
        device.release();
        launchSetup.release();
    }
};
