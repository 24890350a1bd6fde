// Ping-pong GPU arrays through which the kernel passes of one pipeline run chain their results.
#include "effect/RenderBufferManager.h"

#include <atomic>
#include <ctime>

#include "cuda/AudioVisualizerData.h"
#include "core/Logger.h"
#include "cuda/FinalProcessing.h"
#include "cuda/FinalProcessingMath.h"
#include "cuda/MatteInjection.h"
#include "cuda/KernelParameters.h"

namespace {

bool isOdd(int pass) { return pass % 2 != 0; }

void logNotInitialized() {
    Logger::getInstance()->logMessage(LogLevel::ERROR, "RenderBufferManager not initialized");
}

// Allocation counts of every manager in the process, reported at most once per
// wall-clock second. Atomic because renders of different instances allocate
// concurrently.
struct AllocationMetrics {
    std::atomic<int> totalInits{0};
    std::atomic<int> totalFailures{0};
    std::atomic<int> dstImgBufferChanges{0};
    std::atomic<const void*> lastDstImgBuffer{nullptr};
    std::atomic<long long> lastReportTime{0};

    void countAllocation(const void* dstImgBuffer) {
        ++totalInits;
        if (lastDstImgBuffer.exchange(dstImgBuffer) != dstImgBuffer) ++dstImgBufferChanges;
        const long long now = static_cast<long long>(std::time(nullptr));
        const long long last = lastReportTime.exchange(now);
        if (now != last && last != 0) {
            Logger::getInstance()->logMessage(
                LogLevel::DEBUG,
                "📊 RenderBufferManager CUDA metrics (last second): %d inits, %d failures, %d "
                "dstImgBuffer changes",
                totalInits.exchange(0), totalFailures.exchange(0), dstImgBufferChanges.exchange(0));
        }
    }
};

}  // namespace

RenderBufferManager::~RenderBufferManager() { cleanup(); }

bool RenderBufferManager::initializeCUDA(int newWidth, int newHeight, cudaStream_t stream,
                                         const void* dstImgBuffer, int newTotalPasses) {
    static AllocationMetrics metrics;
    Logger* log = Logger::getInstance();

    if (initialized && newWidth == width && newHeight == height) {
        if (newTotalPasses == totalPasses) {
            log->logMessage(LogLevel::DEBUG, "RenderBufferManager: Reusing existing buffers (%dx%d)",
                            width, height);
        } else {
            log->logMessage(LogLevel::DEBUG,
                            "RenderBufferManager: Pass count changed (%d→%d) but reusing buffers "
                            "(same size)",
                            totalPasses, newTotalPasses);
            totalPasses = newTotalPasses;
            finalInA = isOdd(newTotalPasses);
        }
        return true;
    }
    if (initialized) {
        log->logMessage(LogLevel::DEBUG,
                        "RenderBufferManager: Dimensions changed (%dx%d→%dx%d) - reallocating", width,
                        height, newWidth, newHeight);
        cleanupPingPongPool();
    }

    metrics.countAllocation(dstImgBuffer);

    width = newWidth;
    height = newHeight;
    const double arrayBytes = newWidth > 0 && newHeight > 0
                                  ? static_cast<double>(newWidth) * static_cast<double>(newHeight) * 16.0
                                  : 0.0;
    finalInA = isOdd(newTotalPasses);
    log->logMessage(LogLevel::INFO,
                    "RenderBufferManager: Allocating CUDA ping-pong arrays (%dx%d, %.2f MB each)",
                    width, height, arrayBytes / 1048576.0);

    if (!RenderBufferManagerCUDA::initialize(&textureA, &textureB, &surfaceA, &surfaceB, &arrayA,
                                             &arrayB, stream, width, height, dstImgBuffer,
                                             newTotalPasses)) {
        log->logMessage(LogLevel::ERROR, "Failed to initialize CUDA buffers");
        ++metrics.totalFailures;
        return false;
    }

    totalPasses = newTotalPasses;
    initialized = true;
    log->logMessage(LogLevel::INFO, "RenderBufferManager: CUDA buffers initialized successfully");
    return true;
}

cudaTextureObject_t RenderBufferManager::getInputTexture(int pass) const {
    if (!initialized) {
        logNotInitialized();
        return 0;
    }
    if (pass == 0) return 0;
    return isOdd(pass) ? textureA : textureB;
}

cudaSurfaceObject_t RenderBufferManager::getOutputSurface(int pass) const {
    if (!initialized) {
        logNotInitialized();
        return 0;
    }
    return isOdd(pass) ? surfaceB : surfaceA;
}

bool RenderBufferManager::copyFinalArrayToBuffer(cudaStream_t stream, int passes, float* dst,
                                                 int copyWidth, int copyHeight, int dstPitch) {
    if (!initialized) {
        Logger::getInstance()->logMessage(LogLevel::ERROR,
                                          "RenderBufferManager not initialized for final copy");
        return false;
    }
    const bool fromA = isOdd(passes);
    Logger::getInstance()->logMessage(
        LogLevel::DEBUG, "Copying final result from cudaArray%s to output buffer (pitch=%d bytes)",
        fromA ? "A" : "B", dstPitch);
    return RenderBufferManagerCUDA::copyArrayToBuffer(stream, fromA ? arrayA : arrayB, dst, copyWidth,
                                                      copyHeight, static_cast<size_t>(dstPitch));
}

bool RenderBufferManager::applyFinalProcessing(cudaStream_t stream,
                                               const SystemParameters* finalParams,
                                               const float* sourcePixels, float* outputPixels,
                                               int frameWidth, int frameHeight, int sourcePitch,
                                               int outputPitch,
                                               const AudioVisualizerData* visualizer) {
    const bool monitorShown = visualizer && visualizer->showMonitor;
    if (!initialized && !monitorShown) {
        Logger::getInstance()->logMessage(LogLevel::ERROR,
                                          "RenderBufferManager not initialized for final processing");
        return false;
    }
    // Copying the frame to the GPU and back through a kernel that changes nothing would cost
    // a device allocation and the frame's traffic twice over.
    const AudioVisualizerData noVisualizer = {};
    if (finalParams &&
        !finalProcessingChangesFrame(sourcePixels != nullptr, *finalParams, visualizer ? *visualizer : noVisualizer)) {
        Logger::getInstance()->logMessage(LogLevel::DEBUG, "Final processing: nothing to change");
        return true;
    }
    return RenderBufferManagerCUDA::applyFinalProcessing(
        stream, finalParams, sourcePixels, outputPixels, frameWidth, frameHeight,
        static_cast<size_t>(sourcePitch), static_cast<size_t>(outputPitch), visualizer, &finalArrays);
}

cudaTextureObject_t RenderBufferManager::applyMatteInjection(cudaStream_t stream,
                                                             cudaTextureObject_t sourceTexture,
                                                             cudaTextureObject_t matteTexture,
                                                             int mode) {
    return RenderBufferManagerCUDA::applyMatteInjection(stream, sourceTexture, matteTexture, mode,
                                                        &matteInjectArray, &matteInjectSurface,
                                                        &matteInjectTexture, &matteInjectWidth,
                                                        &matteInjectHeight);
}

void RenderBufferManager::releaseMatteInjectBuffer() {
    if (!matteInjectArray && !matteInjectSurface && !matteInjectTexture) return;
    RenderBufferManagerCUDA::releaseMatteInjectResources(matteInjectArray, matteInjectSurface,
                                                         matteInjectTexture);
    matteInjectArray = nullptr;
    matteInjectSurface = 0;
    matteInjectTexture = 0;
    matteInjectWidth = 0;
    matteInjectHeight = 0;
}

void RenderBufferManager::cleanupPingPongPool() {
    if (!initialized) return;
    RenderBufferManagerCUDA::cleanup(finalInA, textureA, textureB, surfaceA, surfaceB, arrayA, arrayB);
    textureA = 0;
    textureB = 0;
    surfaceA = 0;
    surfaceB = 0;
    arrayA = nullptr;
    arrayB = nullptr;
    initialized = false;
    Logger::getInstance()->logMessage(LogLevel::DEBUG, "RenderBufferManager: CUDA buffers cleaned up");
}

void RenderBufferManager::cleanup() {
    releaseMatteInjectBuffer();
    finalArrays.release();
    cleanupPingPongPool();
}
