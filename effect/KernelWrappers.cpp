// Runs one kernel pass: launcher lookup, launch, error check and stream synchronisation.
#include "effect/KernelWrappers.h"

#include <chrono>
#include <exception>
#include <string>

#include "core/Logger.h"
#include "core/XMLEffectDefinition.h"
#include "cuda/CudaCheck.h"
#include "effect/KernelRegistry.h"

namespace {

using Clock = std::chrono::steady_clock;

long long microsecondsSince(Clock::time_point start) {
    return static_cast<long long>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
}

bool launchAndWait(KernelPassFunction launcher, cudaStream_t stream,
                   const SystemParameters& systemParams, const PipelineParameters& pipelineParams,
                   const SourceConnections& sources, const AnimatedParameters& animatedParams,
                   const BundledResources& resources, const DeviceBuffers& deviceBuffers,
                   const char* kernelFile, cudaTextureObject_t inputTexture,
                   cudaSurfaceObject_t outputSurface, void* launchSetup) {
    Logger* log = Logger::getInstance();
    log->logMessage(LogLevel::DEBUG, "Executing kernel pass: kernel=%s, execution=%d/%d, pass=%d/%d",
                    kernelFile, systemParams.currentKernelExecution,
                    systemParams.totalKernelExecutions, systemParams.currentPass,
                    systemParams.totalPasses);

    const Clock::time_point launchStart = Clock::now();
    launcher(stream, &systemParams, &pipelineParams, &sources, &animatedParams, &resources,
             &deviceBuffers, kernelFile, inputTexture, outputSurface, launchSetup);
    log->logMessage(LogLevel::DEBUG, "[TIMING] Kernel launch+exec: %lld μs",
                    microsecondsSince(launchStart));

    const int pass = systemParams.currentPass;
    const cudaError_t launchErr = cudaGetLastError();
    const bool launched = checkCuda(launchErr, "❌ CUDA kernel LAUNCH error (pass %d): %s", pass,
                                    cudaGetErrorString(launchErr));
    // Waited for even after a launch error, so the next pass starts on an idle stream.
    const cudaError_t execErr = cudaStreamSynchronize(stream);
    if (!checkCuda(execErr, "❌ CUDA kernel EXECUTION error (pass %d): %s", pass,
                   cudaGetErrorString(execErr))) {
        cudaGetLastError();  // reported for this pass; the next pass's launch check starts clean
        return false;
    }
    if (launched) log->logMessage(LogLevel::DEBUG, "✅ Kernel pass %d completed successfully", pass);
    return launched;
}

}  // namespace

bool RunGenericCudaKernelPass(cudaStream_t stream, const SystemParameters& systemParams,
                              const PipelineParameters& pipelineParams,
                              const SourceConnections& sources,
                              const AnimatedParameters& animatedParams,
                              const BundledResources& resources,
                              const DeviceBuffers& deviceBuffers,
                              const XMLEffectDefinition& definition, const char* kernelFile,
                              cudaTextureObject_t inputTexture,
                              cudaSurfaceObject_t outputSurface, void* launchSetup) {
    Logger* log = Logger::getInstance();
    const char* file = kernelFile ? kernelFile : "";
    try {
        log->logMessage(LogLevel::DEBUG, "Calling CUDA kernel: %s (pass %d/%d, %d sources)", file,
                        systemParams.currentPass, systemParams.totalPasses, sources.sourceCount);

        const Clock::time_point lookupStart = Clock::now();
        const KernelPassFunction launcher = getKernelPassFunction(file);
        const long long lookupMicros = microsecondsSince(lookupStart);
        if (!launcher) {
            log->logMessage(LogLevel::ERROR,
                            "No multi-pass kernel function found for kernel: %s (effect: %s)", file,
                            definition.getName().c_str());
            return false;
        }
        log->logMessage(LogLevel::DEBUG, "[TIMING] Kernel lookup: %lld μs", lookupMicros);

        return launchAndWait(launcher, stream, systemParams, pipelineParams, sources,
                             animatedParams, resources, deviceBuffers, file, inputTexture,
                             outputSurface, launchSetup);
    } catch (const std::exception& e) {
        log->logMessage(LogLevel::ERROR, "Exception in CUDA kernel pass: %s", e.what());
    } catch (...) {
        log->logMessage(LogLevel::ERROR, "Unknown exception in CUDA kernel pass");
    }
    return false;
}
