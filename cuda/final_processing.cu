// Final processing of a frame: the kernel and the host function that brings the output buffer to it and back.
#include "cuda/DeviceCompat.h"

#include <cuda_runtime.h>

#include "core/Logger.h"
#include "cuda/CudaHandles.h"
#include "cuda/FinalProcessing.h"
#include "cuda/ImageDescriptors.h"
#include "cuda/FinalProcessingPixel.h"
#include "cuda/RenderBufferManager_CUDA.h"
#include "cuda/CudaCheck.h"

// The kernel's arguments: two surface handles and both records by value, below CUDA's 4 KB
// parameter limit.
static_assert(2 * sizeof(cudaSurfaceObject_t) + sizeof(SystemParameters) + sizeof(AudioVisualizerData) < 4096,
              "final-processing kernel arguments exceed 4 KB");

namespace {

constexpr int kBlockSize = 16;

}  // namespace

// Launched in blocks of kBlockSize x kBlockSize threads. Asked to fit four blocks on a
// multiprocessor (1,024 threads, all that a 7.5 one holds), ptxas keeps to the registers the
// kernel needs; unasked it spends more than that (61 where 56 suffice at 9.0).
__global__ void __launch_bounds__(kBlockSize * kBlockSize, 4)
    applyFinalProcessingKernel(cudaSurfaceObject_t outputSurface, cudaSurfaceObject_t sourceSurface,
                               SystemParameters params, AudioVisualizerData viz) {
    const int x = blockIdx.x * blockDim.x + threadIdx.x;
    const int y = blockIdx.y * blockDim.y + threadIdx.y;
    if (x >= params.width || y >= params.height) return;

    const int xBytes = x * static_cast<int>(sizeof(float4));
    float4 c;
    surf2Dread(&c, outputSurface, xBytes, y);
    // The source is read only where it is blended in.
    float4 source = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
    const bool blend = sourceSurface != 0 && params.globalBlend < 1.0f;
    if (blend) surf2Dread(&source, sourceSurface, xBytes, y);
    c = finishPixel(c, blend, source, x, y, params, viz);
    surf2Dwrite(c, outputSurface, xBytes, y);
}

namespace {

dim3 finalProcessingGrid(int width, int height) {
    return dim3((static_cast<unsigned>(width) + kBlockSize - 1) / kBlockSize,
                (static_cast<unsigned>(height) + kBlockSize - 1) / kBlockSize, 1);
}

using imagedesc::rgbaFloatFormat;

cudaError_t createArraySurface(cudaArray_t array, cudaSurfaceObject_t* surface) {
    cudaResourceDesc resource = {};
    resource.resType = cudaResourceTypeArray;
    resource.res.array.array = array;
    return cudaCreateSurfaceObject(surface, &resource);
}

// An array of the frame's size with its surface, made unless the pair is already there.
bool ensureArraySurface(cudahandles::ArrayHandle& array, cudahandles::SurfaceObject& surface, int width,
                        int height, bool output) {
    if (array.get() && surface.get()) return true;
    surface.reset();
    array.reset();
    const cudaChannelFormatDesc format = rgbaFloatFormat();
    cudaError_t err = cudaMallocArray(array.out(), &format, width, height, cudaArraySurfaceLoadStore);
    if (output) {
        if (!checkCuda(err, "Failed to allocate output array for final processing: %s", cudaGetErrorString(err)))
            return false;
    } else if (!checkCuda(err, "Failed to allocate source array for final processing: %s", cudaGetErrorString(err))) {
        return false;
    }
    err = createArraySurface(array.get(), surface.out());
    if (output) return checkCuda(err, "Failed to create output surface: %s", cudaGetErrorString(err));
    return checkCuda(err, "Failed to create source surface: %s", cudaGetErrorString(err));
}

bool isHostKind(cudaMemcpyKind kind) {
    return kind == cudaMemcpyHostToDevice || kind == cudaMemcpyDeviceToHost;
}

// On a way out before the end, the copies already queued (on the caller's stream or the
// default stream) still read and write the arrays: they finish before anything is freed.
class DrainOnFailure {
public:
    explicit DrainOnFailure(cudaStream_t callerStream) : stream(callerStream) {}
    ~DrainOnFailure() {
        if (finished) return;
        if (stream != nullptr) (void)cudaStreamSynchronize(stream);
        (void)cudaStreamSynchronize(nullptr);
        (void)cudaGetLastError();  // the failure was reported where it happened
    }
    DrainOnFailure(const DrainOnFailure&) = delete;
    DrainOnFailure& operator=(const DrainOnFailure&) = delete;
    void finish() { finished = true; }

private:
    cudaStream_t stream;
    bool finished = false;
};

}  // namespace

namespace RenderBufferManagerCUDA {

bool applyFinalProcessing(cudaStream_t stream, const SystemParameters* params, const float* sourceBuffer,
                          float* outputBuffer, int width, int height, size_t sourcePitch, size_t outputPitch,
                          const AudioVisualizerData* visualizer, FinalProcessingArrays* kept) {
    Logger* log = Logger::getInstance();
    if (params == nullptr || outputBuffer == nullptr || width <= 0 || height <= 0) {
        log->logMessage(LogLevel::ERROR, "Final processing: no output image to process (%dx%d)", width, height);
        return false;
    }
    log->logMessage(LogLevel::DEBUG, "Final processing: globalBlend=%.4f", params->globalBlend);

    const size_t rowBytes = static_cast<size_t>(width) * kBytesPerPixel;

    // A host-memory output is copied on the default stream, after the caller's
    // stream has finished whatever it still writes into that buffer.
    const cudaMemcpyKind inKind = getMemcpyKindForBuffer(outputBuffer, false);
    cudaStream_t work = stream;
    if (isHostKind(inKind)) {
        if (stream != nullptr) {
            const cudaError_t err = cudaStreamSynchronize(stream);
            if (!checkCuda(err, "Failed to synchronize stream before final processing: %s", cudaGetErrorString(err)))
                return false;
        }
        work = nullptr;
    }

    // Arrays made for this call alone are declared before the drain, so queued work is
    // finished before they go; kept arrays stay with their owner on every way out.
    FinalProcessingArrays local;
    FinalProcessingArrays& arrays = kept != nullptr ? *kept : local;
    DrainOnFailure drain(stream);
    if (arrays.width != width || arrays.height != height) {
        arrays.release();
        arrays.width = width;
        arrays.height = height;
    }

    if (!ensureArraySurface(arrays.outputArray, arrays.outputSurface, width, height, true)) return false;
    cudaError_t err = cudaMemcpy2DToArrayAsync(arrays.outputArray.get(), 0, 0, outputBuffer, outputPitch, rowBytes,
                                               height, inKind, work);
    if (!checkCuda(err, "Failed to copy output buffer to array: %s (copyKind=%d)", cudaGetErrorString(err),
                   static_cast<int>(inKind)))
        return false;

    const bool blend = sourceBuffer != nullptr && params->globalBlend < 1.0f;
    if (blend) {
        const cudaMemcpyKind sourceKind = getMemcpyKindForBuffer(sourceBuffer, false);
        cudaStream_t sourceStream = isHostKind(sourceKind) ? nullptr : stream;
        if (!ensureArraySurface(arrays.sourceArray, arrays.sourceSurface, width, height, false)) return false;
        err = cudaMemcpy2DToArrayAsync(arrays.sourceArray.get(), 0, 0, sourceBuffer, sourcePitch, rowBytes, height,
                                       sourceKind, sourceStream);
        // The kernel runs on the work stream; a copy queued elsewhere must be complete first.
        if (err == cudaSuccess && sourceStream != work) err = cudaStreamSynchronize(sourceStream);
        if (!checkCuda(err, "Failed to copy source buffer to array: %s (copyKind=%d)", cudaGetErrorString(err),
                       static_cast<int>(sourceKind)))
            return false;
    }

    AudioVisualizerData viz = {};
    if (visualizer != nullptr) viz = *visualizer;
    const dim3 block(kBlockSize, kBlockSize, 1);
    // The launch check below must see this launch only, not an error an earlier call already reported.
    (void)cudaGetLastError();
    TYRN_LAUNCH(applyFinalProcessingKernel, finalProcessingGrid(width, height), block, work,
                arrays.outputSurface.get(), blend ? arrays.sourceSurface.get() : 0, *params, viz);
    err = cudaGetLastError();
    if (!checkCuda(err, "Failed to launch final processing kernel: %s", cudaGetErrorString(err))) return false;
    err = cudaStreamSynchronize(work);
    if (!checkCuda(err, "Final processing kernel failed: %s", cudaGetErrorString(err))) return false;

    const cudaMemcpyKind outKind = getMemcpyKindForBuffer(outputBuffer, true);
    cudaStream_t backStream = isHostKind(outKind) ? nullptr : stream;
    err = cudaMemcpy2DFromArrayAsync(outputBuffer, outputPitch, arrays.outputArray.get(), 0, 0, rowBytes, height,
                                     outKind, backStream);
    if (err == cudaSuccess) err = cudaStreamSynchronize(backStream);
    if (!checkCuda(err, "Failed to copy result back to output buffer: %s (copyKind=%d)", cudaGetErrorString(err),
                   static_cast<int>(outKind)))
        return false;

    drain.finish();
    log->logMessage(LogLevel::DEBUG, "Final processing completed successfully");
    return true;
}

}  // namespace RenderBufferManagerCUDA

extern "C" void launchFinalProcessing(cudaSurfaceObject_t outputSurface, cudaSurfaceObject_t sourceSurface,
                                      const SystemParameters* params, const AudioVisualizerData* visualizer,
                                      int width, int height) {
    if (params == nullptr) return;
    AudioVisualizerData viz = {};
    if (visualizer != nullptr) viz = *visualizer;
    const dim3 block(kBlockSize, kBlockSize, 1);
    TYRN_LAUNCH(applyFinalProcessingKernel, finalProcessingGrid(width, height), block, nullptr, outputSurface,
                sourceSurface, *params, viz);
}
