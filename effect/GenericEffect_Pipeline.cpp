// The run of one process execution through a processor, and the instance's side of the
// buffer pool.
#include <algorithm>
#include <stdexcept>
#include <utility>

#include <cuda_runtime_api.h>

#include "core/Logger.h"
#include "core/ParamNames.h"
#include "effect/GenericEffect.h"
#include "effect/GenericProcessor.h"
#include "effect/ProcessRun.h"
#include "effect/RenderRules.h"
#include "effect/SourceSlots.h"

namespace {

// Shorthand for the process-wide logger instance, so each log call below stays on one line.
Logger& logger() { return *Logger::getInstance(); }

}  // namespace

// Picks the pool entry for this output image: entries are keyed by the destination pixel pointer,
// and the capacity asked for depends on the frame size, on whether the pipeline work buffers are
// already made, and on whether a matte injection buffer is expected.
RenderBufferManager* GenericEffect::getOrCreateBufferMgr(const void* dstImgBuffer, int width, int height) {
    // Runs before this frame reads its alpha choice: the last frame's choice and Matte clip
    // stand for it.
    const bool matteExpected = matteInjectionNeeded(alphaSource, matteConnected);
    return bufferPool.acquire(dstImgBuffer, BufferPool::capacityFor(width, height, workBuffers.pipeline.made(), matteExpected));
}

// Every pool entry except the one in use is flushed; the processor receives this call as
// run.flushPool.
void GenericEffect::flushBufferPoolExcept(RenderBufferManager* active) { bufferPool.flushExcept(active); }

// --- one process execution -------------------------------------------------------------------

void GenericEffect::decideAccumulationGates(const OFX::RenderArguments& args, ProcessRun& run) {
    const double time = args.time;
    const double tolerance = hostCapabilities.accumulationTimeTolerance;
    AccumulationState& state = workBuffers.accumulation.state();
    // The history counts as usable only when accumulationUsable accepts the stored validity and
    // last time against this time within the host's tolerance. The run records both values, so the
    // processor works from the same decision.
    const bool valid = accumulationUsable(state.valid, state.lastTime, time, tolerance);
    run.accumulationValid = valid;
    run.lastAccumulationTime = state.lastTime;

    const std::vector<XMLEffectDefinition::AccumulationBufferDef>& defs = definition.getAccumulationBuffers();
    const bool hasAccumulation = !defs.empty();
    if (hasAccumulation) {
        // An INFO reset line appears only when a valid history is being dropped; every other case
        // logs a DEBUG status line.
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

    // Every buffer starts with an open gate. A buffer without a strobe parameter, and every buffer
    // on a forced frame, therefore copies each time.
    state.strobeGates.assign(defs.size(), true);
    state.strobeState = true;
    if (hasAccumulation) {
        bool forced = false;
        // A jump back by more than the tolerance forces the copy. With last 10, time 8 and
        // tolerance 0.5, 8 < 9.5 forces it; time 9.7 does not. A negative lastTime (no frame yet)
        // skips this test.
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
            // The frame number is the time truncated toward zero, so 12.9 gives frame 12.
            const int frame = static_cast<int>(time);
            bool anyOpen = false;
            for (size_t i = 0; i < defs.size(); ++i) {
                if (!defs[i].strobeParam.empty()) {
                    // The interval is read at this time and raised to at least 1, so a zero or
                    // negative value never reaches strobeGateOpen.
                    const int interval = std::max(getParameterValue(defs[i].strobeParam, time).asInt(), 1);
                    state.strobeGates[i] = strobeGateOpen(frame, interval);
                    if (!state.strobeGates[i]) {
                        logger().logMessage(LogLevel::DEBUG, "ACCUM STROBE SKIP [%p]: buffer '%s', frame=%d, interval=%d",
                                            static_cast<void*>(this), defs[i].name.c_str(), frame, interval);
                    }
                }
                // strobeState is open when at least one buffer's gate is open, whether or not that
                // buffer has a strobe parameter.
                anyOpen = anyOpen || state.strobeGates[i];
            }
            state.strobeState = anyOpen;
        }
    }
    run.strobeState = state.strobeState;
}

void GenericEffect::runSinglePipeline(const ProcessRun& frameRun, const SourceSlots& slots,
                                      const std::vector<XMLEffectDefinition::KernelDef>& kernels,
                                      const RunPosition& position, void* outputTarget, int outputPitchBytes) {
    const OFX::RenderArguments& args = frameRun.args;
    const OfxRectI bounds = frameRun.output ? frameRun.output->getBounds() : OfxRectI{0, 0, 0, 0};
    logger().logMessage(LogLevel::DEBUG, "runSinglePipeline: pipeline %d/%d, output=%p, size=%dx%d, kernels=%zu",
                        position.process, position.processes, outputTarget, bounds.x2 - bounds.x1, bounds.y2 - bounds.y1,
                        kernels.size());
    // Each run works on its own copy of the frame record, so its kernels, position, target and
    // stream never carry over into the next run.
    ProcessRun run = frameRun;
    run.kernels = kernels;
    run.position = position;
    run.target = static_cast<float*>(outputTarget);
    run.targetPitchBytes = outputPitchBytes;
    run.buffers = activeBufferManager;
    run.flushPool = [this](RenderBufferManager* active) { flushBufferPoolExcept(active); };
    run.sources = slots.sources;
    // chooseCudaMode runs before injectMatte because the injection uses run.stream and the
    // forceCuda flag that it sets.
    chooseCudaMode(run);
    populateBundledResources(run.resources);
    run.deviceBuffers = workBuffers.device.record();
    run.launchSetupBuffer = workBuffers.launchSetup.get();
    // The gates are decided again on every run. The accumulation state changes only at the frame's
    // end, so every run of one frame reaches the same gates.
    decideAccumulationGates(args, run);
    const bool cudaPath = run.forceCuda || args.isEnabledCudaRender;
    if (cudaPath) injectMatte(run, slots);

    // The processor takes the run by move, so run must not be used after this line.
    GenericProcessor processor(*this, std::move(run));
    logger().logMessage(LogLevel::DEBUG, "runSinglePipeline: calling processor->process()");
    processor.process();
    logger().logMessage(LogLevel::DEBUG, "runSinglePipeline: complete");
}

void GenericEffect::chooseCudaMode(ProcessRun& run) {
    const OFX::RenderArguments& args = run.args;
    // The host's stream is taken only when the host asked for a CUDA render. Otherwise run.stream
    // is the null default stream, unless a plugin stream replaces it below.
    run.stream = args.isEnabledCudaRender ? static_cast<cudaStream_t>(args.pCudaStream) : nullptr;
    bool hasCudaKernel = false;
    for (const XMLEffectDefinition::KernelDef& k : run.kernels) hasCudaKernel = hasCudaKernel || k.platform == "cuda";
    const bool noGpuMode = !args.isEnabledCudaRender && !args.isEnabledOpenCLRender && !args.isEnabledMetalRender;
    // CUDA is forced only when the kernels include a cuda one and either the host needs the
    // fallback or no GPU mode was requested at all.
    if (!(hostCapabilities.cudaFallback || noGpuMode) || !hasCudaKernel) return;
    // The plugin-owned stream is made once and then reused by every later run of this instance.
    if (!pluginStream.get()) {
        logger().logMessage(LogLevel::INFO,
                            "CUDA fallback path entered — RAW render args: isEnabledCudaRender=%d, isEnabledOpenCLRender=%d, "
                            "isEnabledMetalRender=%d, pCudaStream=%p",
                            args.isEnabledCudaRender ? 1 : 0, args.isEnabledOpenCLRender ? 1 : 0,
                            args.isEnabledMetalRender ? 1 : 0, args.pCudaStream);
        cudaStream_t made = nullptr;
        const cudaError_t err = cudaStreamCreateWithFlags(&made, cudaStreamNonBlocking);
        if (err != cudaSuccess) {
            logger().logMessage(LogLevel::ERROR, "cudaStreamCreateWithFlags failed (%d) — falling back to default stream",
                                static_cast<int>(err));
            // Reads and clears the failed creation's error so a later CUDA check does not report
            // it; run.stream stays the host's stream or null.
            cudaGetLastError();
        } else {
            pluginStream = cudahandles::StreamHandle(made);
            logger().logMessage(LogLevel::INFO, "Created plugin-owned CUDA stream %p (non-blocking, avoids default stream deadlock)",
                                static_cast<void*>(made));
        }
    }
    logger().logMessage(LogLevel::DEBUG, "Forcing CUDA render mode (stream=%p)", static_cast<void*>(pluginStream.get()));
    run.forceCuda = true;
    // When a plugin stream exists, it replaces the host's stream for this run.
    if (pluginStream.get()) run.stream = pluginStream.get();
}

void GenericEffect::injectMatte(ProcessRun& run, const SourceSlots& slots) {
    // With no matte injection mode, the source slots are left as resolved.
    if (slots.alphaMode == kMatteInjectNone) return;
    // Once per frame: every later pass and run of the frame reuses the injected texture.
    if (!inputTextures.matteInjectAttempted()) {
        const cudaTextureObject_t injected =
            injectMatteTexture(run.buffers, run.stream, run.sources, slots.injectionMatte, slots.alphaMode);
        inputTextures.setMatteInjectResult(injected);
        if (!injected) {
            logger().logMessage(LogLevel::ERROR, "Matte injection failed - falling back to Embedded alpha");
            cudaGetLastError();
            // The embedded alpha is another image than the one asked for.
            throw std::runtime_error("Matte injection failed");
        }
    }
    const cudaTextureObject_t injected = inputTextures.matteInjectedTex();
    // The injected texture takes source slot 0 in this run's copy of the sources, replacing the
    // texture resolved there.
    if (injected) replaceSourceTexture(run.sources, 0, injected);
}
