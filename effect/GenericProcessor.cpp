// The worker of one process execution: records, ping-pong passes and the copy into the target.
#include "effect/GenericProcessor.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>

#include <cuda_runtime_api.h>

#include "core/Logger.h"
#include "effect/InputTextures.h"
#include "effect/KernelSlots.h"
#include "effect/KernelWrappers.h"
#include "effect/RenderBufferManager.h"
#include "effect/RenderRules.h"

namespace {

Logger& logger() { return *Logger::getInstance(); }

using Clock = std::chrono::steady_clock;

long long elapsed(Clock::time_point start, bool micro) {
    const auto d = Clock::now() - start;
    return micro ? static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(d).count())
                 : static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

[[noreturn]] void failRun(const std::string& reason) { throw std::runtime_error(reason); }

constexpr char kPipelineVersion[] = "1.0";

}  // namespace

GenericProcessor::GenericProcessor(OFX::ImageEffect& effect, ProcessRun record)
    : OFX::ImageProcessor(effect), run(std::move(record)) {
    logger().logMessage(LogLevel::DEBUG, "GenericProcessor created for effect: %s", run.definition.getName().c_str());
    setDstImg(run.output);
    setGPURenderArgs(run.args);
    setRenderWindow(run.args.renderWindow);
    if (run.forceCuda) {
        _isEnabledCudaRender = true;
        _isEnabledOpenCLRender = false;
        _isEnabledMetalRender = false;
    }
    if (_isEnabledCudaRender) _pCudaStream = run.stream;
}

GenericProcessor::~GenericProcessor() = default;

// --- GPU modes without a CUDA implementation ------------------------------------------------

void GenericProcessor::processImagesOpenCL() {
    logger().logMessage(LogLevel::ERROR, "OpenCL no longer supported - use CUDA or Metal");
    failRun("OpenCL rendering is not supported");
}

void GenericProcessor::processImagesMetal() {
    logger().logMessage(LogLevel::ERROR, "Metal rendering is not available in this build");
    failRun("Metal rendering is not available");
}

void GenericProcessor::multiThreadProcessImages(OfxRectI procWindow) {
    logger().logMessage(LogLevel::ERROR, "🔴 GenericProcessor: CPU fallback called! (GPU unavailable)");
    OFX::Image* source = run.cpuSource;
    if (!source || !_dstImg) {
        logger().logMessage(LogLevel::ERROR, "Missing source or destination image for CPU processing");
        failRun("Missing source or destination image for CPU processing");
    }
    // The effect passes its source through unchanged; pixels outside the source are
    // transparent black.
    for (int y = procWindow.y1; y < procWindow.y2; ++y) {
        if (_effect.abort()) return;
        for (int x = procWindow.x1; x < procWindow.x2; ++x) {
            float* dst = static_cast<float*>(_dstImg->getPixelAddress(x, y));
            if (!dst) continue;
            const float* src = static_cast<const float*>(source->getPixelAddress(x, y));
            for (int c = 0; c < 4; ++c) dst[c] = src ? src[c] : 0.0f;
        }
    }
}

// --- the CUDA run ----------------------------------------------------------------------------

void GenericProcessor::processImagesCUDA() {
    logger().logMessage(LogLevel::DEBUG, "GenericProcessor::processImagesCUDA called");
    const std::vector<XMLEffectDefinition::KernelDef> list =
        run.kernels.empty() ? run.definition.getKernelsForPlatform("cuda") : run.kernels;
    if (list.empty()) {
        logger().logMessage(LogLevel::ERROR, "No CUDA kernels defined");
        failRun("No CUDA kernels defined");
    }
    int totalPasses = 0;
    for (const XMLEffectDefinition::KernelDef& k : list) totalPasses += k.executions;
    logger().logMessage(LogLevel::DEBUG, "CUDA multi-pass rendering: %d kernels, %d total passes",
                        static_cast<int>(list.size()), totalPasses);
    if (totalPasses < 1) {
        logger().logMessage(LogLevel::ERROR, "No CUDA kernel passes to run (%d)", totalPasses);
        failRun("No CUDA kernel passes to run");
    }
    if (!_dstImg) {
        logger().logMessage(LogLevel::ERROR, "No destination image for the CUDA run");
        failRun("No destination image for the CUDA run");
    }
    const OfxRectI bounds = _dstImg->getBounds();
    const int width = bounds.x2 - bounds.x1;
    const int height = bounds.y2 - bounds.y1;

    float* target = run.target;
    int pitch = run.targetPitchBytes;
    if (target) {
        logger().logMessage(LogLevel::DEBUG, "✓ Custom output buffer: %p (multipipeline path)", static_cast<void*>(target));
    } else {
        target = static_cast<float*>(_dstImg->getPixelData());
        pitch = _dstImg->getRowBytes();
        logger().logMessage(LogLevel::DEBUG, "⚠ Using _dstImg fallback: %p (old path, will be deprecated)",
                            static_cast<void*>(target));
    }
    logger().logMessage(LogLevel::DEBUG, "=== OUTPUT BUFFER INFO ===");
    logger().logMessage(LogLevel::DEBUG, "📤 Output buffer: Pointer=%p", static_cast<void*>(target));
    logger().logMessage(LogLevel::DEBUG, "Image dimensions: %dx%d", width, height);
    logger().logMessage(LogLevel::DEBUG, "Row bytes (actual): %d", pitch);
    logger().logMessage(LogLevel::DEBUG, "Row bytes (expected): %d", width * kRgbaFloatBytes);
    logger().logMessage(LogLevel::DEBUG, "Padding per row: %d bytes", pitch - width * kRgbaFloatBytes);
    const PointerKind kind = queryPointerKind(target);
    if (kind.known) {
        logger().logMessage(LogLevel::DEBUG, "Memory type: %d (0=unregistered, 1=host, 2=device, 3=managed)",
                            static_cast<int>(kind.type));
        logger().logMessage(LogLevel::DEBUG, "==========================");
    } else {
        logger().logMessage(LogLevel::ERROR, "cudaPointerGetAttributes failed: %s", kind.error.c_str());
    }
    // Only the host's rows are worth a warning: the instance's own buffers are padded on purpose.
    if (pitch != width * kRgbaFloatBytes && target == _dstImg->getPixelData()) {
        logger().logMessage(LogLevel::ERROR, "⚠️  ROW STRIDE MISMATCH DETECTED!");
    }

    if (!run.buffers) {
        logger().logMessage(LogLevel::ERROR, "No buffer manager provided to GenericProcessor!");
        failRun("No buffer manager provided to GenericProcessor");
    }
    initializeBuffers(width, height, target, totalPasses);
    runPasses(list, totalPasses, width, height);

    const Clock::time_point copyStart = Clock::now();
    if (!run.buffers->copyFinalArrayToBuffer(cudaStream(), totalPasses, target, width, height, pitch)) {
        logger().logMessage(LogLevel::ERROR, "Failed to copy final cudaArray to output buffer");
        failRun("Failed to copy final cudaArray to output buffer");
    }
    logger().logMessage(LogLevel::DEBUG, "⏱️  Final copy took: %lldms", elapsed(copyStart, false));
}

void GenericProcessor::initializeBuffers(int width, int height, float* target, int totalPasses) {
    if (run.buffers->initializeCUDA(width, height, cudaStream(), target, totalPasses)) return;
    if (!run.flushPool) {
        logger().logMessage(LogLevel::ERROR, "Failed to initialize CUDA render buffers - aborting");
        failRun("Failed to initialize CUDA render buffers");
    }
    logger().logMessage(LogLevel::ERROR, "CUDA buffer initialization failed (likely OOM) — attempting pool flush recovery");
    // The failed allocation is also the runtime's last error; left there, the first pass's
    // launch check would report it and fail a frame the retry rescued.
    cudaGetLastError();
    run.flushPool(run.buffers);
    if (!run.buffers->initializeCUDA(width, height, cudaStream(), target, totalPasses)) {
        logger().logMessage(LogLevel::ERROR,
                            "CUDA buffer initialization failed; pool flush recovery also failed — truly OOM, "
                            "aborting render");
        failRun("Failed to initialize CUDA render buffers after a pool flush");
    }
    logger().logMessage(LogLevel::INFO, "Pool flush recovery succeeded — render proceeding");
}

int GenericProcessor::countDispatchElements(const XMLEffectDefinition::KernelDef& kernel) const {
    const int held = run.deviceBuffers.bufferCount < kMaxDeviceBuffers ? run.deviceBuffers.bufferCount : kMaxDeviceBuffers;
    for (int i = 0; i < held; ++i) {
        const DeviceBuffer& b = run.deviceBuffers.buffers[i];
        if (b.name && kernel.dispatchBuffer == b.name && b.elementCount > 0) return b.elementCount;
        if (b.name && kernel.dispatchBuffer == b.name) break;
    }
    logger().logMessage(LogLevel::ERROR, "dispatch=\"count\" buffer=\"%s\" not found in device buffers",
                        kernel.dispatchBuffer.c_str());
    return 0;
}

void GenericProcessor::runPasses(const std::vector<XMLEffectDefinition::KernelDef>& list, int totalPasses,
                                 int width, int height) {
    int pass = 0;
    const int kernelCount = static_cast<int>(list.size());
    for (int j = 0; j < kernelCount; ++j) {
        const XMLEffectDefinition::KernelDef& kernel = list[static_cast<size_t>(j)];
        logger().logMessage(LogLevel::DEBUG, "CUDA Kernel %d/%d (%s): %d executions", j + 1, kernelCount,
                            kernel.file.c_str(), kernel.executions);
        for (int x = 0; x < kernel.executions; ++x, ++pass) {
            const Clock::time_point passStart = Clock::now();
            const cudaTextureObject_t input = pass == 0 ? 0 : run.buffers->getInputTexture(pass);
            const cudaSurfaceObject_t output = run.buffers->getOutputSurface(pass);

            SystemParameters system = createSystemParameters(width, height);
            system.currentKernel = j;
            system.currentKernelExecution = x;
            system.totalKernelExecutions = kernel.executions;
            system.totalKernels = kernelCount;
            system.currentPass = pass;
            system.totalPasses = totalPasses;
            system.dispatchCount = 0;
            if (kernel.dispatch == "count" && !kernel.dispatchBuffer.empty()) {
                system.dispatchCount = countDispatchElements(kernel);
            }
            logger().logMessage(LogLevel::DEBUG, "Pass %d/%d: Kernel %d, Execution %d", pass + 1, totalPasses, j, x);

            const Clock::time_point paramsStart = Clock::now();
            const PipelineParameters pipeline = createPipelineParameters();
            const long long paramsMicros = elapsed(paramsStart, true);
            const SourceConnections& sources = run.sources;
            const AnimatedParameters animated = createAnimatedParameters();
            // The sources come resolved in the run's record: building them costs the pass nothing.
            logger().logMessage(LogLevel::DEBUG, "[TIMING] Setup: params=%lld μs, sources=%lld μs", paramsMicros, 0LL);

            const bool ran = RunGenericCudaKernelPass(cudaStream(), system, pipeline, sources, animated,
                                                      run.resources, run.deviceBuffers, run.definition,
                                                      kernel.file.c_str(), input, output, run.launchSetupBuffer);
            logger().logMessage(LogLevel::DEBUG, "⏱️  %s (exec %d/%d) took: %lldms", kernel.file.c_str(), x + 1,
                                kernel.executions, elapsed(passStart, false));
            if (!ran) failRun("Kernel pass " + std::to_string(pass) + " (" + kernel.file + ") failed");
        }
    }
}

// --- records ---------------------------------------------------------------------------------

SystemParameters GenericProcessor::createSystemParameters(int width, int height) {
    SystemParameters p = zeroRecord<SystemParameters>();
    p.width = width;
    p.height = height;
    p.time = static_cast<float>(run.args.time);
    p.frameRate = static_cast<float>(run.frameRate);
    p.frame = static_cast<int32_t>(24.0 * run.args.time);
    p.reserved0 = 100.0f;
    p.pixelAspect = _dstImg ? static_cast<float>(_dstImg->getPixelAspectRatio()) : 1.0f;
    p.imageAspect = height != 0 ? p.pixelAspect * static_cast<float>(width) / static_cast<float>(height) : 0.0f;
    p.renderScaleX = static_cast<float>(run.args.renderScale.x);
    p.renderScaleY = static_cast<float>(run.args.renderScale.y);
    p.interactiveRenderStatus = run.args.interactiveRenderStatus ? 1 : 0;
    p.renderWindow[0] = _renderWindow.x1;
    p.renderWindow[1] = _renderWindow.y1;
    p.renderWindow[2] = _renderWindow.x2;
    p.renderWindow[3] = _renderWindow.y2;
    p.sequentialRenderStatus = run.args.sequentialRenderStatus ? 1 : 0;
    p.currentKernelExecution = 0;
    p.totalKernelExecutions = 1;
    p.currentKernel = 0;
    p.totalKernels = 1;
    p.currentPass = 0;
    p.totalPasses = 1;
    p.currentPipelineExecution = run.position.effectExecution;
    p.totalPipelineExecutions = run.position.effectExecutions;
    p.currentPipeline = run.position.process;
    p.totalPipelines = run.position.processes;
    p.currentProcessExecution = run.position.processExecution;
    p.totalProcessExecutions = run.position.processExecutions;
    p.reserved2 = 32;
    p.reserved3 = 32;
    p.reserved4 = 3;
    p.reserved6 = 1.0f;
    p.reserved7 = 0;
    p.reserved8 = 0;
    p.globalBlend = run.globalBlend;
    p.isTransition = run.transition ? 1 : 0;
    p.transitionProgress = run.transitionProgress;
    p.accumulationValid = run.accumulationValid ? 1 : 0;
    p.reserved10 = -1;
    p.reserved11 = -1;
    p.lastAccumulationTime = static_cast<float>(run.lastAccumulationTime);
    p.strobeState = run.strobeState ? 1 : 0;

    Logger& log = logger();
    log.logMessage(LogLevel::DEBUG, "=== SYSTEMPARAMETERS STRUCT LAYOUT ===");
    log.logMessage(LogLevel::DEBUG, "Struct size: %zu bytes", sizeof(SystemParameters));
    log.logMessage(LogLevel::DEBUG, "Execution state (XML hierarchy: pipeline → process → kernel):");
    log.logMessage(LogLevel::DEBUG, "  currentPipeline offset: %zu, value: %d", offsetof(SystemParameters, currentPipeline),
                   p.currentPipeline);
    log.logMessage(LogLevel::DEBUG, "  totalPipelines offset: %zu, value: %d", offsetof(SystemParameters, totalPipelines),
                   p.totalPipelines);
    log.logMessage(LogLevel::DEBUG, "  currentPipelineExecution offset: %zu, value: %d",
                   offsetof(SystemParameters, currentPipelineExecution), p.currentPipelineExecution);
    log.logMessage(LogLevel::DEBUG, "  totalPipelineExecutions offset: %zu, value: %d",
                   offsetof(SystemParameters, totalPipelineExecutions), p.totalPipelineExecutions);
    log.logMessage(LogLevel::DEBUG, "  currentProcessExecution offset: %zu, value: %d",
                   offsetof(SystemParameters, currentProcessExecution), p.currentProcessExecution);
    log.logMessage(LogLevel::DEBUG, "  totalProcessExecutions offset: %zu, value: %d",
                   offsetof(SystemParameters, totalProcessExecutions), p.totalProcessExecutions);
    log.logMessage(LogLevel::DEBUG, "=======================================");
    return p;
}

PipelineParameters GenericProcessor::createPipelineParameters() {
    PipelineParameters p = zeroRecord<PipelineParameters>();
    effectName = run.definition.getName();
    p.effectName = effectName.c_str();
    p.version = kPipelineVersion;
    logger().logMessage(LogLevel::DEBUG, "Created PipelineParameters with effect name: '%s'", effectName.c_str());
    return p;
}

namespace {

// The definition's default of component i of a vector or colour parameter.
float componentDefault(const XMLEffectDefinition::ParameterDef& param, size_t i) {
    return i < param.components.size() ? static_cast<float>(param.components[i].defaultValue) : 0.0f;
}

// Fills a vector slot from the host's value in the record, or with the definition's defaults
// when it could not be read; false in that case, with the host's reason in `error`.
template <size_t N>
bool fillVectorSlot(float (&slot)[N], const XMLEffectDefinition::ParameterDef& param,
                    const std::map<std::string, HostVector>& vectors, std::string& error) {
    auto it = vectors.find(param.name);
    if (it != vectors.end() && it->second.read) {
        for (size_t i = 0; i < N; ++i) slot[i] = static_cast<float>(it->second.components[i]);
        return true;
    }
    if (it != vectors.end()) error = it->second.error;
    for (size_t i = 0; i < N; ++i) slot[i] = componentDefault(param, i);
    return false;
}

}  // namespace

AnimatedParameters GenericProcessor::createAnimatedParameters() {
    // Kernels read fixed slots (assignKernelSlots, shared with resolution scaling). A value
    // that cannot be read takes the definition's default in its slot instead of moving
    // every later parameter down.
    AnimatedParameters record = zeroRecord<AnimatedParameters>();
    // Logged once per parameter and instance: the record is rebuilt for every pass.
    auto useDefault = [&](const XMLEffectDefinition::ParameterDef& param, const char* kind, const std::string& error) {
        if (run.missingValuesLogged && !run.missingValuesLogged->insert(param.name).second) return;
        if (kind) {
            logger().logMessage(LogLevel::ERROR, "Failed to fetch %s param %s: %s", kind, param.name.c_str(),
                                error.c_str());
        } else {
            logger().logMessage(LogLevel::ERROR, "Parameter %s has no value: the kernels get its default",
                                param.name.c_str());
        }
    };
    const std::vector<XMLEffectDefinition::ParameterDef>& params = run.definition.getParameters();
    const std::vector<KernelSlot> slots = assignKernelSlots(run.definition);
    for (size_t i = 0; i < params.size(); ++i) {
        const XMLEffectDefinition::ParameterDef& param = params[i];
        const int n = slots[i].index;
        auto value = run.parameters.find(param.name);
        const bool known = value != run.parameters.end();
        std::string error;
        switch (slots[i].kind) {
        case KernelSlotKind::None: break;
        case KernelSlotKind::Float:
            if (!known) useDefault(param, nullptr, error);
            record.floatValues[n] = static_cast<float>(known ? value->second.asDouble() : param.defaultValue);
            record.floatCount = n + 1;
            break;
        case KernelSlotKind::Int:
            if (!known) useDefault(param, nullptr, error);
            record.intValues[n] = known ? value->second.asInt() : ParameterValue(param.defaultValue).asInt();
            record.intCount = n + 1;
            break;
        case KernelSlotKind::Bool:
            if (!known) useDefault(param, nullptr, error);
            record.boolValues[n] = (known ? value->second.asBool() : param.defaultBool) ? 1 : 0;
            record.boolCount = n + 1;
            break;
        case KernelSlotKind::Vec2:
            record.vec2Count = n + 1;
            if (!fillVectorSlot(record.vec2Values[n], param, run.vectors, error)) useDefault(param, "vec2", error);
            break;
        case KernelSlotKind::Vec3:
            record.vec3Count = n + 1;
            if (!fillVectorSlot(record.vec3Values[n], param, run.vectors, error)) useDefault(param, "vec3", error);
            break;
        case KernelSlotKind::Color:
            record.colorCount = n + 1;
            if (!fillVectorSlot(record.colorValues[n], param, run.vectors, error)) useDefault(param, "color", error);
            break;
        case KernelSlotKind::ColorRGBA:
            record.colorRGBACount = n + 1;
            if (!fillVectorSlot(record.colorRGBAValues[n], param, run.vectors, error)) useDefault(param, "color_rgba", error);
            break;
        }
    }
    applyResolutionScaling(record, run.definition, run.args.renderScale.x, run.args.renderScale.y);
    return record;
}

void applyResolutionScaling(AnimatedParameters& record, const XMLEffectDefinition& definition, double scaleX,
                            double scaleY) {
    if (scaleX == 1.0 && scaleY == 1.0) return;
    const std::vector<XMLEffectDefinition::ParameterDef>& params = definition.getParameters();
    const std::vector<KernelSlot> slots = assignKernelSlots(definition);
    for (size_t i = 0; i < params.size(); ++i) {
        if (!params[i].resolutionScaled) continue;
        const int n = slots[i].index;
        if (slots[i].kind == KernelSlotKind::Float && n < record.floatCount) {
            record.floatValues[n] = static_cast<float>(record.floatValues[n] * scaleX);
        } else if (slots[i].kind == KernelSlotKind::Vec2 && n < record.vec2Count) {
            record.vec2Values[n][0] = static_cast<float>(record.vec2Values[n][0] * scaleX);
            record.vec2Values[n][1] = static_cast<float>(record.vec2Values[n][1] * scaleY);
        }
    }
}
