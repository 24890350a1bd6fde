// The GPU work buffers an instance keeps across frames.
//
// Linear RGBA buffers that kernels read through pitch-2D textures have their rows padded to
// the pitch such textures accept (RenderBufferManagerCUDA::texturePitchBytes): packed rows of
// width x 16 bytes are refused for most odd widths, and a buffer without its texture would
// leave its source slot empty.
#include "effect/WorkBuffers.h"

#include <stdexcept>

#include <cuda_runtime_api.h>

#include "core/Logger.h"
#include "cuda/CudaCheck.h"
#include "cuda/KernelLaunchers.h"
#include "cuda/RenderBufferManager_CUDA.h"
#include "effect/InputTextures.h"
#include "effect/RenderRules.h"

namespace {

Logger& logger() { return *Logger::getInstance(); }

constexpr double kMiB = 1048576.0;

size_t bufferBytes(int width, int height) {
    return RenderBufferManagerCUDA::texturePitchBytes(width) * static_cast<size_t>(height);
}

// The texture of a buffer already allocated; false (with err set) when it cannot be made.
bool makeTexture(TexturedBuffer& buffer, int width, int height, cudaError_t* err) {
    const cudaTextureObject_t texture = createPitch2DTexture(buffer.memory.get(), width, height,
                                                             RenderBufferManagerCUDA::texturePitchBytes(width), err);
    buffer.texture = cudahandles::TextureObject(texture);
    return *err == cudaSuccess && texture != 0;
}

}  // namespace

// --- pipeline buffers ------------------------------------------------------------------------

size_t PipelineBuffers::made() const {
    size_t count = 0;
    for (const TexturedBuffer& b : processes) count += b.memory.get() ? 1 : 0;
    return count;
}

float* PipelineBuffers::processOutput(size_t process) const {
    return process < processes.size() ? processes[process].data() : nullptr;
}

cudaTextureObject_t PipelineBuffers::processOutputTexture(size_t process) const {
    return process < processes.size() ? processes[process].texture.get() : 0;
}

void PipelineBuffers::release() {
    feedback = TexturedBuffer();
    processes.clear();
    width = 0;
    height = 0;
}

void PipelineBuffers::maintain(int frameWidth, int frameHeight, const PipelineBufferNeeds& needs) {
    const int count = static_cast<int>(needs.processOutputs.size());
    const int heldCount = static_cast<int>(processes.size());
    const bool sameShape = heldCount > 0 && frameWidth == width && frameHeight == height && count == heldCount;
    bool missing = needs.effectOutput && !feedback.memory.get();
    for (size_t i = 0; sameShape && i < processes.size(); ++i) {
        missing = missing || (needs.processOutputs[i] && !processes[i].memory.get());
    }
    const size_t bytes = bufferBytes(frameWidth, frameHeight);
    if (sameShape && !missing) {
        const size_t held = made() + (feedback.memory.get() ? 1 : 0);
        logger().logMessage(LogLevel::DEBUG, "Phase 3a.2: Reusing cached multi-pipeline buffers (CUDA, %d pipelines, %.2f MB)",
                            count, static_cast<double>(held) * static_cast<double>(bytes) / kMiB);
        return;
    }
    if (heldCount == 0) {
        logger().logMessage(LogLevel::DEBUG, "Phase 3a.2: First allocation of multi-pipeline buffers (CUDA)");
    } else if (!sameShape) {
        logger().logMessage(LogLevel::DEBUG,
                            "Phase 3a.2: Dimensions/pipeline count changed (%dx%d→%dx%d, %d→%d pipelines) - reallocating (CUDA)",
                            width, height, frameWidth, frameHeight, heldCount, count);
    }
    // Buffers made for an earlier frame of this shape stay: a frame that needs fewer (one
    // effect execution after several) keeps them rather than freeing and making them again
    // as the counts change back and forth.
    if (!sameShape) {
        release();
        processes.resize(static_cast<size_t>(count));
    }
    width = frameWidth;
    height = frameHeight;

    size_t wanted = needs.effectOutput || feedback.memory.get() ? 1 : 0;
    for (size_t i = 0; i < processes.size(); ++i) wanted += needs.processOutputs[i] || processes[i].memory.get() ? 1 : 0;
    logger().logMessage(LogLevel::DEBUG, "Phase 3a.2: Allocating CUDA linear buffers for %d pipelines (%.2f MB total) - Metal parity",
                        count, static_cast<double>(wanted) * static_cast<double>(bytes) / kMiB);

    const bool newFeedback = needs.effectOutput && !feedback.memory.get();
    if (newFeedback) {
        const cudaError_t err = cudaMalloc(feedback.memory.out(), bytes);
        if (err != cudaSuccess) {
            noteCudaFailure(err);
            logger().logMessage(LogLevel::ERROR, "Phase 3a.2: Failed to allocate effectOutput CUDA buffer: %s", cudaGetErrorString(err));
            cudaGetLastError();
            release();
            throw std::runtime_error("Failed to allocate effectOutput CUDA buffer");
        }
        logger().logMessage(LogLevel::DEBUG, "Phase 3a.2: Allocated effectOutput linear buffer (%.2f MB)", static_cast<double>(bytes) / kMiB);
    }
    std::vector<size_t> made;
    for (size_t i = 0; i < processes.size(); ++i) {
        if (!needs.processOutputs[i] || processes[i].memory.get()) continue;
        const cudaError_t err = cudaMalloc(processes[i].memory.out(), bytes);
        if (err != cudaSuccess) {
            noteCudaFailure(err);
            logger().logMessage(LogLevel::ERROR, "Phase 3a.2: Failed to allocate pipelineOutput[%d] CUDA buffer: %s",
                                static_cast<int>(i), cudaGetErrorString(err));
            cudaGetLastError();
            release();
            throw std::runtime_error("Failed to allocate pipeline CUDA buffer");
        }
        made.push_back(i);
        logger().logMessage(LogLevel::DEBUG, "Phase 3a.2: Allocated pipelineOutput[%d] linear buffer (%.2f MB)",
                            static_cast<int>(i), static_cast<double>(bytes) / kMiB);
    }

    // Kernels find these buffers through their textures: a buffer without one would read as
    // black, so the frame fails instead, and nothing is kept: the next frame makes them anew.
    cudaError_t err = cudaSuccess;
    bool complete = true;
    if (newFeedback) {
        complete = makeTexture(feedback, frameWidth, frameHeight, &err);
        checkCuda(err, "Failed to create cached effectOutput pitch2D texture: %s", cudaGetErrorString(err));
    }
    for (size_t j = 0; complete && j < made.size(); ++j) {
        complete = makeTexture(processes[made[j]], frameWidth, frameHeight, &err);
        checkCuda(err, "Failed to create cached pipelineOutput_%zu pitch2D texture: %s", made[j], cudaGetErrorString(err));
    }
    if (!complete) {
        cudaGetLastError();
        release();
        throw std::runtime_error("Failed to create the texture of a pipeline work buffer");
    }
    logger().logMessage(LogLevel::DEBUG, "Phase 3a.2: Created %d cached pitch2D texture objects (Metal parity, reused across frames)",
                        static_cast<int>(made.size()) + (newFeedback ? 1 : 0));
    logger().logMessage(LogLevel::DEBUG, "Phase 3a.2: All CUDA arrays allocated successfully (%d pipeline arrays + 1 effectOutput)",
                        static_cast<int>(this->made()));
}

bool PipelineBuffers::feedBack(int process, cudaStream_t stream) const {
    const float* source = process >= 0 ? processOutput(static_cast<size_t>(process)) : nullptr;
    if (!source || !feedback.memory.get()) {
        logger().logMessage(LogLevel::ERROR, "Invalid pipeline index %d for feedback copy", process);
        return false;
    }
    const size_t bytes = bufferBytes(width, height);
    cudaError_t err = cudaMemcpyAsync(feedback.memory.get(), source, bytes, cudaMemcpyDeviceToDevice, stream);
    if (!checkCuda(err, "CUDA feedback copy failed (pipeline %d → effectOutput): %s", process, cudaGetErrorString(err))) {
        return false;
    }
    err = cudaStreamSynchronize(stream);
    if (!checkCuda(err, "CUDA stream sync after feedback copy failed: %s", cudaGetErrorString(err))) return false;
    logger().logMessage(LogLevel::ERROR, "✅ Feedback: Copied pipeline %d output to effectOutput (%.2f MB, CUDA, linear buffers)",
                        process, static_cast<double>(bytes) / kMiB);
    return true;
}

// --- accumulation buffers --------------------------------------------------------------------

void AccumulationBuffers::release() {
    buffers.clear();
    names.clear();
}

void AccumulationBuffers::maintain(const std::vector<XMLEffectDefinition::AccumulationBufferDef>& defs, int frameWidth,
                                   int frameHeight) {
    if (buffers.empty()) {
        logger().logMessage(LogLevel::INFO, "Accumulation buffers: First allocation (%zu buffers)", defs.size());
    } else if (frameWidth != width || frameHeight != height) {
        logger().logMessage(LogLevel::INFO, "Accumulation buffers: Resolution changed (%dx%d → %dx%d) - reallocating", width,
                            height, frameWidth, frameHeight);
    } else {
        return;
    }

    release();
    const size_t bytes = bufferBytes(frameWidth, frameHeight);
    bool complete = true;
    for (const XMLEffectDefinition::AccumulationBufferDef& def : defs) {
        TexturedBuffer buffer;
        cudaError_t err = cudaMalloc(buffer.memory.out(), bytes);
        if (!checkCuda(err, "Failed to allocate accumulation buffer '%s': %s", def.name.c_str(), cudaGetErrorString(err))) {
            complete = false;
            break;
        }
        err = cudaMemset(buffer.memory.get(), 0, bytes);
        if (err == cudaSuccess) makeTexture(buffer, frameWidth, frameHeight, &err);
        if (!checkCuda(err, "Failed to create texture for accumulation buffer '%s': %s", def.name.c_str(),
                       cudaGetErrorString(err))) {
            complete = false;
            break;
        }
        buffers.push_back(std::move(buffer));
        names.push_back(def.name);
        logger().logMessage(LogLevel::INFO, "Accumulation buffer '%s' allocated: %dx%d (%.2f MB)", def.name.c_str(),
                            frameWidth, frameHeight, static_cast<double>(bytes) / kMiB);
    }
    if (complete) {
        // The fills are queued on the default stream, and the plug-in's own stream does not
        // wait for it: they must be done before a kernel or copy of this frame reaches the
        // buffers, or the first frame would read uncleared memory.
        const cudaError_t err = cudaStreamSynchronize(nullptr);
        complete = checkCuda(err, "Failed to clear the accumulation buffers: %s", cudaGetErrorString(err));
    }
    if (!complete) {
        cudaGetLastError();
        release();
        logger().logMessage(LogLevel::ERROR, "Accumulation buffer allocation failed - temporal effects will not work");
        // Without them the kernels would take another image for an earlier frame: the frame
        // fails, and the next full-scale frame tries a first allocation again.
        throw std::runtime_error("Failed to allocate the accumulation buffers");
    }
    width = frameWidth;
    height = frameHeight;
    current.forget();
    logger().logMessage(LogLevel::INFO, "Accumulation buffers ready: %zu buffer(s), %.2f MB total", buffers.size(),
                        static_cast<double>(buffers.size()) * static_cast<double>(bytes) / kMiB);
}

// --- device buffers --------------------------------------------------------------------------

void DeviceBufferSet::release() {
    buffers.clear();
    zeroFillRecord(deviceRecord);
}

void DeviceBufferSet::maintain(const std::vector<XMLEffectDefinition::DeviceBufferDef>& defs,
                               const std::vector<int32_t>& counts, bool sizedByImage, int frameWidth, int frameHeight) {
    zeroFillRecord(deviceRecord);
    if (defs.empty()) return;

    bool reallocate = buffers.empty();
    for (size_t i = 0; i < counts.size() && i < buffers.size(); ++i) {
        if (buffers[i].count != counts[i]) reallocate = true;
    }
    if ((frameWidth != width || frameHeight != height) && sizedByImage) reallocate = true;

    if (reallocate) {
        release();
        bool complete = true;
        size_t total = 0;
        for (size_t i = 0; i < defs.size() && i < counts.size(); ++i) {
            Buffer buffer;
            buffer.count = counts[i];
            buffer.elementSize = deviceBufferElementSize(defs[i].type);
            buffer.name = defs[i].name;
            const size_t bytes = static_cast<size_t>(buffer.count) * static_cast<size_t>(buffer.elementSize);
            const cudaError_t err = cudaMalloc(buffer.memory.out(), bytes);
            if (!checkCuda(err, "Failed to allocate device buffer '%s' (%zu bytes): %s", defs[i].name.c_str(), bytes,
                           cudaGetErrorString(err))) {
                complete = false;
                break;
            }
            total += bytes;
            logger().logMessage(LogLevel::INFO, "Device buffer '%s': %d elements x %d bytes = %.2f MB (%s)", defs[i].name.c_str(),
                                buffer.count, buffer.elementSize, static_cast<double>(bytes) / kMiB, defs[i].type.c_str());
            buffers.push_back(std::move(buffer));
        }
        if (!complete) {
            cudaGetLastError();
            release();
            logger().logMessage(LogLevel::ERROR, "Device buffer allocation failed");
            // Kernels would find none of their buffers and compute another image.
            throw std::runtime_error("Failed to allocate the device buffers");
        }
        width = frameWidth;
        height = frameHeight;
        logger().logMessage(LogLevel::INFO, "Device buffers ready: %zu buffer(s), %.2f MB total", buffers.size(),
                            static_cast<double>(total) / kMiB);
    }

    deviceRecord.bufferCount = static_cast<int32_t>(buffers.size());
    for (size_t i = 0; i < buffers.size() && i < static_cast<size_t>(kMaxDeviceBuffers); ++i) {
        DeviceBuffer& slot = deviceRecord.buffers[i];
        slot.data = buffers[i].memory.get();
        slot.elementCount = buffers[i].count;
        slot.elementSize = buffers[i].elementSize;
        slot.name = buffers[i].name.c_str();
    }
}

// --- launch set-up buffer --------------------------------------------------------------------

void LaunchSetupBuffer::maintain() {
    if (memory.get()) return;
    cudaError_t err = cudaMalloc(memory.out(), kLaunchSetupBytes);
    if (err != cudaSuccess) {
        memory.release();  // nothing was made
    } else {
        // Zeroed, so a pass after a set-up kernel that faulted reads valid (if stale) values
        // while its frame fails, never undefined ones. Done before any pass: queued on the
        // default stream, the fill could otherwise land after a set-up kernel on the plug-in's
        // stream had written the buffer.
        err = cudaMemset(memory.get(), 0, kLaunchSetupBytes);
        if (err == cudaSuccess) err = cudaStreamSynchronize(nullptr);
        if (err == cudaSuccess) return;
        memory.reset();
    }
    logger().logMessage(LogLevel::INFO, "Launch set-up buffer not allocated (%s) - kernels set up per pixel",
                        cudaGetErrorString(err));
    cudaGetLastError();
}
