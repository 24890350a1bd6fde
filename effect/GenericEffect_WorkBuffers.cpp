// The GPU work buffers an instance keeps across frames: the outputs of the pipeline's
// processes with the feedback buffer, the accumulation buffers and the definition's device
// buffers.
//
// Linear RGBA buffers that kernels read through pitch-2D textures have their rows padded
// to the pitch such textures accept (RenderBufferManagerCUDA::texturePitchBytes): packed
// rows of width x 16 bytes are refused for most odd widths, and a buffer without its
// texture would leave its source slot empty.
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include <cuda_runtime_api.h>

#include "core/Logger.h"
#include "cuda/CudaCheck.h"
#include "cuda/KernelLaunchers.h"
#include "effect/GenericEffect.h"
#include "effect/InputTextures.h"
#include "effect/RenderRules.h"

namespace {

Logger& logger() { return *Logger::getInstance(); }

constexpr double kMiB = 1048576.0;
constexpr char kParamPrefix[] = "param:";

size_t bufferBytes(int width, int height) {
    return RenderBufferManagerCUDA::texturePitchBytes(width) * static_cast<size_t>(height);
}

cudaTextureObject_t bufferTexture(const float* buffer, int width, int height, cudaError_t* error) {
    return createPitch2DTexture(buffer, width, height, RenderBufferManagerCUDA::texturePitchBytes(width), error);
}

}  // namespace

size_t GenericEffect::madePipelineBuffers() const {
    size_t made = 0;
    for (const float* b : pipelineOutputBuffers) made += b ? 1 : 0;
    return made;
}

void GenericEffect::maintainPipelineBuffers(int width, int height, const PipelineBufferNeeds& needs) {
    const int processes = static_cast<int>(needs.processOutputs.size());
    const bool sameShape = pipelineBufferCount > 0 && width == pipelineBufferWidth && height == pipelineBufferHeight &&
                           processes == pipelineBufferCount;
    bool missing = needs.effectOutput && !effectOutputBuffer;
    for (int i = 0; i < processes && sameShape; ++i) {
        missing = missing || (needs.processOutputs[static_cast<size_t>(i)] && !pipelineOutputBuffers[static_cast<size_t>(i)]);
    }
    const size_t bytes = bufferBytes(width, height);
    if (sameShape && !missing) {
        const size_t held = madePipelineBuffers() + (effectOutputBuffer ? 1 : 0);
        logger().logMessage(LogLevel::DEBUG, "Phase 3a.2: Reusing cached multi-pipeline buffers (CUDA, %d pipelines, %.2f MB)",
                            processes, static_cast<double>(held) * static_cast<double>(bytes) / kMiB);
        return;
    }
    if (pipelineBufferCount == 0) {
        logger().logMessage(LogLevel::DEBUG, "Phase 3a.2: First allocation of multi-pipeline buffers (CUDA)");
    } else if (!sameShape) {
        logger().logMessage(LogLevel::DEBUG,
                            "Phase 3a.2: Dimensions/pipeline count changed (%dx%d→%dx%d, %d→%d pipelines) - reallocating (CUDA)",
                            pipelineBufferWidth, pipelineBufferHeight, width, height, pipelineBufferCount, processes);
    }
    // Buffers made for an earlier frame of this shape stay: a frame that needs fewer (one
    // effect execution after several) keeps them rather than freeing and making them again
    // as the counts change back and forth.
    if (!sameShape) {
        releasePipelineBuffers();
        pipelineOutputBuffers.assign(static_cast<size_t>(processes), nullptr);
        pipelineOutputTextures.assign(static_cast<size_t>(processes), 0);
    }

    size_t wanted = needs.effectOutput || effectOutputBuffer ? 1 : 0;
    for (int i = 0; i < processes; ++i) {
        const size_t index = static_cast<size_t>(i);
        wanted += needs.processOutputs[index] || pipelineOutputBuffers[index] ? 1 : 0;
    }
    logger().logMessage(LogLevel::DEBUG, "Phase 3a.2: Allocating CUDA linear buffers for %d pipelines (%.2f MB total) - Metal parity",
                        processes, static_cast<double>(wanted) * static_cast<double>(bytes) / kMiB);

    const bool newEffectOutput = needs.effectOutput && !effectOutputBuffer;
    if (newEffectOutput) {
        void* allocation = nullptr;
        const cudaError_t err = cudaMalloc(&allocation, bytes);
        if (err != cudaSuccess) {
            noteCudaFailure(err);
            logger().logMessage(LogLevel::ERROR, "Phase 3a.2: Failed to allocate effectOutput CUDA buffer: %s", cudaGetErrorString(err));
            cudaGetLastError();
            releasePipelineBuffers();
            throw std::runtime_error("Failed to allocate effectOutput CUDA buffer");
        }
        effectOutputBuffer = static_cast<float*>(allocation);
        logger().logMessage(LogLevel::DEBUG, "Phase 3a.2: Allocated effectOutput linear buffer (%.2f MB)", static_cast<double>(bytes) / kMiB);
    }
    std::vector<size_t> made;
    for (int i = 0; i < processes; ++i) {
        const size_t index = static_cast<size_t>(i);
        if (!needs.processOutputs[index] || pipelineOutputBuffers[index]) continue;
        void* allocation = nullptr;
        const cudaError_t err = cudaMalloc(&allocation, bytes);
        if (err != cudaSuccess) {
            noteCudaFailure(err);
            logger().logMessage(LogLevel::ERROR, "Phase 3a.2: Failed to allocate pipelineOutput[%d] CUDA buffer: %s", i,
                                cudaGetErrorString(err));
            cudaGetLastError();
            releasePipelineBuffers();
            throw std::runtime_error("Failed to allocate pipeline CUDA buffer");
        }
        pipelineOutputBuffers[index] = static_cast<float*>(allocation);
        made.push_back(index);
        logger().logMessage(LogLevel::DEBUG, "Phase 3a.2: Allocated pipelineOutput[%d] linear buffer (%.2f MB)", i,
                            static_cast<double>(bytes) / kMiB);
    }

    // Kernels find these buffers through their textures: a buffer without one would read as
    // black, so the frame fails instead, and nothing is kept: the next frame makes them anew.
    cudaError_t err = cudaSuccess;
    bool complete = true;
    if (newEffectOutput) {
        effectOutputTexture = bufferTexture(effectOutputBuffer, width, height, &err);
        complete = checkCuda(err, "Failed to create cached effectOutput pitch2D texture: %s", cudaGetErrorString(err)) &&
                   effectOutputTexture != 0;
    }
    for (size_t j = 0; complete && j < made.size(); ++j) {
        const size_t index = made[j];
        const cudaTextureObject_t t = bufferTexture(pipelineOutputBuffers[index], width, height, &err);
        complete = checkCuda(err, "Failed to create cached pipelineOutput_%zu pitch2D texture: %s", index,
                             cudaGetErrorString(err)) && t != 0;
        if (complete) pipelineOutputTextures[index] = t;
    }
    if (!complete) {
        cudaGetLastError();
        releasePipelineBuffers();
        throw std::runtime_error("Failed to create the texture of a pipeline work buffer");
    }
    logger().logMessage(LogLevel::DEBUG, "Phase 3a.2: Created %d cached pitch2D texture objects (Metal parity, reused across frames)",
                        static_cast<int>(made.size()) + (newEffectOutput ? 1 : 0));
    pipelineBufferWidth = width;
    pipelineBufferHeight = height;
    pipelineBufferCount = processes;
    logger().logMessage(LogLevel::DEBUG, "Phase 3a.2: All CUDA arrays allocated successfully (%d pipeline arrays + 1 effectOutput)",
                        static_cast<int>(madePipelineBuffers()));
}

void GenericEffect::releasePipelineBuffers() {
    if (effectOutputTexture) cudaDestroyTextureObject(effectOutputTexture);
    effectOutputTexture = 0;
    for (cudaTextureObject_t t : pipelineOutputTextures) {
        if (t) cudaDestroyTextureObject(t);
    }
    pipelineOutputTextures.clear();
    if (effectOutputBuffer) cudaFree(effectOutputBuffer);
    effectOutputBuffer = nullptr;
    for (float* b : pipelineOutputBuffers) {
        if (b) cudaFree(b);
    }
    pipelineOutputBuffers.clear();
    pipelineBufferWidth = 0;
    pipelineBufferHeight = 0;
    pipelineBufferCount = 0;
}

void GenericEffect::releaseAccumulationBuffers() {
    for (cudaTextureObject_t t : accumulationTextures) {
        if (t) cudaDestroyTextureObject(t);
    }
    accumulationTextures.clear();
    for (float* b : accumulationBuffers) cudaFree(b);
    accumulationBuffers.clear();
    accumulationNames.clear();
}

void GenericEffect::maintainAccumulationBuffers(int width, int height, const OFX::RenderArguments& args) {
    const std::vector<XMLEffectDefinition::AccumulationBufferDef>& defs = definition.getAccumulationBuffers();
    if (defs.empty() || isProxyRender(args.renderScale.x, args.renderScale.y)) return;
    if (accumulationBuffers.empty()) {
        logger().logMessage(LogLevel::INFO, "Accumulation buffers: First allocation (%zu buffers)", defs.size());
    } else if (width != accumulationWidth || height != accumulationHeight) {
        logger().logMessage(LogLevel::INFO, "Accumulation buffers: Resolution changed (%dx%d → %dx%d) - reallocating",
                            accumulationWidth, accumulationHeight, width, height);
    } else {
        return;
    }

    releaseAccumulationBuffers();
    const size_t bytes = bufferBytes(width, height);
    bool complete = true;
    for (const XMLEffectDefinition::AccumulationBufferDef& def : defs) {
        void* allocation = nullptr;
        cudaError_t err = cudaMalloc(&allocation, bytes);
        if (!checkCuda(err, "Failed to allocate accumulation buffer '%s': %s", def.name.c_str(), cudaGetErrorString(err))) {
            complete = false;
            break;
        }
        err = cudaMemset(allocation, 0, bytes);
        cudaTextureObject_t texture = 0;
        if (err == cudaSuccess) texture = bufferTexture(static_cast<float*>(allocation), width, height, &err);
        if (!checkCuda(err, "Failed to create texture for accumulation buffer '%s': %s", def.name.c_str(),
                       cudaGetErrorString(err))) {
            cudaFree(allocation);
            complete = false;
            break;
        }
        accumulationBuffers.push_back(static_cast<float*>(allocation));
        accumulationTextures.push_back(texture);
        accumulationNames.push_back(def.name);
        logger().logMessage(LogLevel::INFO, "Accumulation buffer '%s' allocated: %dx%d (%.2f MB)", def.name.c_str(), width,
                            height, static_cast<double>(bytes) / kMiB);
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
        releaseAccumulationBuffers();
        logger().logMessage(LogLevel::ERROR, "Accumulation buffer allocation failed - temporal effects will not work");
        // Without them the kernels would take another image for an earlier frame: the frame
        // fails, and the next full-scale frame tries a first allocation again.
        throw std::runtime_error("Failed to allocate the accumulation buffers");
    }
    accumulationWidth = width;
    accumulationHeight = height;
    accumulationValid = false;
    lastAccumulationTime = -1.0;
    logger().logMessage(LogLevel::INFO, "Accumulation buffers ready: %zu buffer(s), %.2f MB total", accumulationBuffers.size(),
                        static_cast<double>(accumulationBuffers.size()) * static_cast<double>(bytes) / kMiB);
}

void GenericEffect::releaseDeviceBuffers() {
    for (void* p : deviceBufferPointers) {
        if (p) cudaFree(p);
    }
    deviceBufferPointers.clear();
    deviceBufferCounts.clear();
    deviceBufferElementSizes.clear();
    deviceBufferNames.clear();
}

void GenericEffect::maintainDeviceBuffers(int width, int height, double time) {
    zeroFillRecord(deviceBufferRecord);
    const std::vector<XMLEffectDefinition::DeviceBufferDef>& defs = definition.getDeviceBuffers();
    if (defs.empty()) return;

    std::vector<int32_t> counts;
    bool sizedByImage = false;
    for (const XMLEffectDefinition::DeviceBufferDef& def : defs) {
        int count = 0;
        if (def.count == "image") {
            // Kernels read element counts as 32-bit ints; a frame with more pixels than that
            // cannot be described to them, so it fails rather than wrapping to a small count.
            const long long pixels = static_cast<long long>(width) * static_cast<long long>(height);
            if (pixels > std::numeric_limits<int32_t>::max()) {
                logger().logMessage(LogLevel::ERROR, "Device buffer '%s': a %d x %d image has too many pixels to count",
                                    def.name.c_str(), width, height);
                throw std::runtime_error("Failed to allocate the device buffers");
            }
            count = static_cast<int>(pixels);
            sizedByImage = true;
        } else if (def.count.compare(0, sizeof(kParamPrefix) - 1, kParamPrefix) == 0) {
            const std::string paramName = def.count.substr(sizeof(kParamPrefix) - 1);
            count = getParameterValue(paramName, time).asInt();
            if (count < 1) {
                logger().logMessage(LogLevel::ERROR, "Device buffer '%s': param '%s' resolved to %d (must be > 0)",
                                    def.name.c_str(), paramName.c_str(), count);
                count = 1;
            }
            count = boundedCount(paramName, count);
        } else {
            count = std::stoi(def.count);
        }
        counts.push_back(count);
    }

    bool reallocate = deviceBufferPointers.empty();
    for (size_t i = 0; i < counts.size() && i < deviceBufferCounts.size(); ++i) {
        if (deviceBufferCounts[i] != counts[i]) reallocate = true;
    }
    if ((width != deviceBufferWidth || height != deviceBufferHeight) && sizedByImage) reallocate = true;

    if (reallocate) {
        releaseDeviceBuffers();
        bool complete = true;
        size_t total = 0;
        for (size_t i = 0; i < defs.size(); ++i) {
            const int elementSize = deviceBufferElementSize(defs[i].type);
            const size_t bytes = static_cast<size_t>(counts[i]) * static_cast<size_t>(elementSize);
            void* allocation = nullptr;
            const cudaError_t err = cudaMalloc(&allocation, bytes);
            if (!checkCuda(err, "Failed to allocate device buffer '%s' (%zu bytes): %s", defs[i].name.c_str(), bytes,
                           cudaGetErrorString(err))) {
                complete = false;
                break;
            }
            deviceBufferPointers.push_back(allocation);
            deviceBufferCounts.push_back(counts[i]);
            deviceBufferElementSizes.push_back(elementSize);
            deviceBufferNames.push_back(defs[i].name);
            total += bytes;
            logger().logMessage(LogLevel::INFO, "Device buffer '%s': %d elements x %d bytes = %.2f MB (%s)", defs[i].name.c_str(),
                                counts[i], elementSize, static_cast<double>(bytes) / kMiB, defs[i].type.c_str());
        }
        if (!complete) {
            cudaGetLastError();
            releaseDeviceBuffers();
            logger().logMessage(LogLevel::ERROR, "Device buffer allocation failed");
            // Kernels would find none of their buffers and compute another image.
            throw std::runtime_error("Failed to allocate the device buffers");
        } else {
            deviceBufferWidth = width;
            deviceBufferHeight = height;
            logger().logMessage(LogLevel::INFO, "Device buffers ready: %zu buffer(s), %.2f MB total", deviceBufferPointers.size(),
                                static_cast<double>(total) / kMiB);
        }
    }

    deviceBufferRecord.bufferCount = static_cast<int32_t>(deviceBufferPointers.size());
    for (size_t i = 0; i < deviceBufferPointers.size() && i < static_cast<size_t>(kMaxDeviceBuffers); ++i) {
        DeviceBuffer& slot = deviceBufferRecord.buffers[i];
        slot.data = deviceBufferPointers[i];
        slot.elementCount = deviceBufferCounts[i];
        slot.elementSize = deviceBufferElementSizes[i];
        slot.name = deviceBufferNames[i].c_str();
    }
}

void GenericEffect::maintainLaunchSetupBuffer() {
    if (launchSetupBuffer.get()) return;
    cudaError_t err = cudaMalloc(launchSetupBuffer.out(), kLaunchSetupBytes);
    if (err != cudaSuccess) {
        launchSetupBuffer.release();  // nothing was made
    } else {
        // Zeroed, so a pass after a set-up kernel that faulted reads valid (if stale) values
        // while its frame fails, never undefined ones.
        err = cudaMemset(launchSetupBuffer.get(), 0, kLaunchSetupBytes);
        // Done before any pass: queued on the default stream, the fill could otherwise land
        // after a set-up kernel on the plug-in's stream had written the buffer.
        if (err == cudaSuccess) err = cudaStreamSynchronize(nullptr);
        if (err == cudaSuccess) return;
        launchSetupBuffer.reset();
    }
    // Not a failure of the frame: without the buffer every pixel does its own set-up, to
    // the same result.
    logger().logMessage(LogLevel::INFO, "Launch set-up buffer not allocated (%s) - kernels set up per pixel",
                        cudaGetErrorString(err));
    cudaGetLastError();
}
