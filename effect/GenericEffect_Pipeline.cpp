// The run of one process execution through a processor, and the instance's side of the
// buffer pool.
#include <algorithm>
#include <memory>

#include <cuda_runtime_api.h>

#include "core/Logger.h"
#include "core/ParamNames.h"
#include "effect/GenericEffect.h"
#include "effect/GenericProcessor.h"
#include "effect/RenderRules.h"

namespace {

Logger& logger() { return *Logger::getInstance(); }

}  // namespace

RenderBufferManager* GenericEffect::getOrCreateBufferMgr(const void* dstImgBuffer, int width, int height) {
    const bool matteExpected = alphaSource == 3 || ((alphaSource == 0 || alphaSource == 2) && matteConnected);
    return bufferPool.acquire(dstImgBuffer, BufferPool::capacityFor(width, height, workBuffers.pipeline.made(), matteExpected));
}

void GenericEffect::flushBufferPoolExcept(RenderBufferManager* active) { bufferPool.flushExcept(active); }

// --- one process execution -------------------------------------------------------------------

void GenericEffect::decideAccumulationGates(const OFX::RenderArguments& args, GenericProcessor& processor) {
    const double time = args.time;
    const double tolerance = hostCapabilities.accumulationTimeTolerance;
    AccumulationState& state = workBuffers.accumulation.state();
    const bool valid = accumulationUsable(state.valid, state.lastTime, time, tolerance);
    processor.setAccumulationState(valid, state.lastTime);

    const std::vector<XMLEffectDefinition::AccumulationBufferDef>& defs = definition.getAccumulationBuffers();
    const bool hasAccumulation = !defs.empty();
    if (hasAccumulation) {
        if (!valid && state.valid) {
            logger().logMessage(LogLevel::INFO, "ACCUM RESET [%p]: time=%.3f < last=%.3f (delta=%.3f), scale=%.2f,%.2f",
                                static_cast<void*>(this), time, state.lastTime, time - state.lastTime,
                                args.renderScale.x, args.renderScale.y);
        } else {
            logger().logMessage(LogLevel::DEBUG, "ACCUM [%p]: valid=%d, bufValid=%d, last=%.1f, time=%.1f, scale=%.2f,%.2f",
                                static_cast<void*>(this), valid ? 1 : 0, state.valid ? 1 : 0, state.lastTime,
                                time, args.renderScale.x, args.renderScale.y);
        }
    }

    state.strobeGates.assign(defs.size(), true);
    state.strobeState = true;
    if (hasAccumulation) {
        bool forced = false;
        if (state.lastTime >= 0 && time < state.lastTime - tolerance) {
            logger().logMessage(LogLevel::INFO, "ACCUM FORCE COPY [%p]: backwards jump (last=%.1f → current=%.1f), overriding strobe gate",
                                static_cast<void*>(this), state.lastTime, time);
            forced = true;
        }
        if (!state.valid) {
            logger().logMessage(LogLevel::INFO, "ACCUM FORCE COPY [%p]: first frame (buffer not yet valid), overriding strobe gate",
                                static_cast<void*>(this));
            forced = true;
        }
        if (!forced) {
            const int frame = static_cast<int>(time);
            bool anyOpen = false;
            for (size_t i = 0; i < defs.size(); ++i) {
                if (!defs[i].strobeParam.empty()) {
                    const int interval = std::max(getParameterValue(defs[i].strobeParam, time).asInt(), 1);
                    state.strobeGates[i] = strobeGateOpen(frame, interval);
                    if (!state.strobeGates[i]) {
                        logger().logMessage(LogLevel::DEBUG, "ACCUM STROBE SKIP [%p]: buffer '%s', frame=%d, interval=%d",
                                            static_cast<void*>(this), defs[i].name.c_str(), frame, interval);
                    }
                }
                anyOpen = anyOpen || state.strobeGates[i];
            }
            state.strobeState = anyOpen;
        }
    }
    processor.setStrobeState(state.strobeState);
}

void GenericEffect::runSinglePipeline(const std::vector<XMLEffectDefinition::KernelDef>& kernels,
                                      const std::map<std::string, OFX::Image*>& images,
                                      std::map<std::string, ParameterValue>& paramValues,
                                      const std::map<std::string, cudaTextureObject_t>& textures,
                                      const std::map<std::string, bool>& connectionStatus, void* outputTarget,
                                      int outputPitchBytes, int width, int height, const OFX::RenderArguments& args,
                                      int processIndex, int processCount, int effectExecutionIndex,
                                      int effectExecutionCount, int processExecutionIndex, int processExecutionCount) {
    logger().logMessage(LogLevel::DEBUG, "runSinglePipeline: pipeline %d/%d, output=%p, size=%dx%d, kernels=%zu", processIndex,
                        processCount, outputTarget, width, height, kernels.size());
    auto processor = std::make_unique<GenericProcessor>(*this, definition);
    processor->setOutputBuffer(static_cast<float*>(outputTarget), outputPitchBytes);
    processor->setBufferManager(activeBufferManager);
    processor->setPoolFlushCallback([this](RenderBufferManager* active) { flushBufferPoolExcept(active); });
    processor->setKernels(kernels);
    processor->setPipelineContext(processIndex, processCount);
    processor->setExecutionContext(effectExecutionIndex, effectExecutionCount, processExecutionIndex,
                                   processExecutionCount);
    processor->setImages(images);
    processor->setParameters(paramValues);
    processor->setTextures(textures);
    processor->setConnectionStatus(connectionStatus);
    processor->setAuxInput2Feeds(auxInput2Feeds);
    processor->setAuxRoutingActive(auxRouterActive);
    auto matte = textures.find(kClipMatte);
    processor->setMatteState(alphaSource, matteConnected, matte == textures.end() ? 0 : matte->second);
    processor->setGPURenderArgs(args);
    processor->setRenderWindow(args.renderWindow);

    bool hasCudaKernel = false;
    for (const XMLEffectDefinition::KernelDef& k : kernels) hasCudaKernel = hasCudaKernel || k.platform == "cuda";
    const bool noGpuMode = !args.isEnabledCudaRender && !args.isEnabledOpenCLRender && !args.isEnabledMetalRender;
    if ((hostCapabilities.cudaFallback || noGpuMode) && hasCudaKernel) {
        if (!pluginStreamOwned) {
            logger().logMessage(LogLevel::INFO,
                                "CUDA fallback path entered — RAW render args: isEnabledCudaRender=%d, isEnabledOpenCLRender=%d, "
                                "isEnabledMetalRender=%d, pCudaStream=%p",
                                args.isEnabledCudaRender ? 1 : 0, args.isEnabledOpenCLRender ? 1 : 0,
                                args.isEnabledMetalRender ? 1 : 0, args.pCudaStream);
            const cudaError_t err = cudaStreamCreateWithFlags(&pluginStream, cudaStreamNonBlocking);
            if (err != cudaSuccess) {
                logger().logMessage(LogLevel::ERROR, "cudaStreamCreateWithFlags failed (%d) — falling back to default stream",
                                    static_cast<int>(err));
                pluginStream = nullptr;
                cudaGetLastError();
            } else {
                pluginStreamOwned = true;
                logger().logMessage(LogLevel::INFO, "Created plugin-owned CUDA stream %p (non-blocking, avoids default stream deadlock)",
                                    static_cast<void*>(pluginStream));
            }
        }
        logger().logMessage(LogLevel::DEBUG, "Forcing CUDA render mode (stream=%p)", static_cast<void*>(pluginStream));
        if (pluginStreamOwned) {
            processor->forceCudaRenderWithStream(pluginStream);
        } else {
            processor->forceCudaRender();
        }
    }

    BundledResources resources = zeroRecord<BundledResources>();
    populateBundledResources(resources);
    processor->setBundledResources(resources);
    processor->setDeviceBuffers(workBuffers.device.record());
    processor->setLaunchSetupBuffer(workBuffers.launchSetup.get());

    decideAccumulationGates(args, *processor);

    logger().logMessage(LogLevel::DEBUG, "runSinglePipeline: calling processor->process()");
    processor->process();
    logger().logMessage(LogLevel::DEBUG, "runSinglePipeline: complete");
}
