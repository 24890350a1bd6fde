// CUDA side of the ping-pong render buffers: allocation, release and copies between linear buffers and arrays.
#include "cuda/RenderBufferManager_CUDA.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <cuda_runtime_api.h>

#include "core/Logger.h"
#include "cuda/CudaHandles.h"
#include "cuda/ImageDescriptors.h"
#include "cuda/CudaCheck.h"

namespace RenderBufferManagerCUDA {
namespace {

using cudahandles::ArrayHandle;
using cudahandles::SurfaceObject;
using cudahandles::TextureObject;

// Milliseconds spent in copies that cross to the host, summed per render
// thread until the copy back to the host reports them as one frame.
struct FrameTiming {
    float h2dMs = 0.0f;
    float d2hMs = 0.0f;
    bool pinned = false;
};

thread_local bool tl_timingActive = false;
thread_local FrameTiming tl_frameTiming;
std::atomic<uint64_t> g_frameCounter{0};
std::atomic<bool> s_h2dKindLogged{false};
std::atomic<bool> s_d2hKindLogged{false};

// Host ranges that were page-locked for faster copies, keyed by their start.
std::unordered_map<void*, PinnedEntry> g_pinnedCache;
std::mutex g_pinnedCacheMutex;
size_t g_pinnedTotalBytes = 0;

constexpr cudaStream_t kDefaultStream = nullptr;

void logCopyKindOnce(std::atomic<bool>& logged, const char* direction, cudaMemcpyKind kind,
                     const void* buffer) {
    if (logged.exchange(true)) return;
    Logger::getInstance()->logMessage(
        LogLevel::INFO,
        "[CopyKind] %s copyKind=%d (0=HostToHost 1=HostToDevice 2=DeviceToHost 3=DeviceToDevice "
        "4=Default) buffer=%p",
        direction, static_cast<int>(kind), buffer);
}

// Runs one copy on the stream, waits for it and measures it with a pair of
// events. The copy's own result (or that of the wait) goes to *copyResult;
// the return value is the elapsed time in milliseconds, 0 when the copy
// failed or the time could not be measured. A timing failure never stops the
// copy: it then runs untimed.
template <typename Copy>
float timedCopy(cudaStream_t stream, Copy&& copy, const char* label, cudaError_t* copyResult) {
    cudaEvent_t start = nullptr;
    cudaEvent_t stop = nullptr;
    const bool haveEvents =
        cudaEventCreate(&start) == cudaSuccess && cudaEventCreate(&stop) == cudaSuccess;
    if (!haveEvents) {
        if (start) cudaEventDestroy(start);
        if (stop) cudaEventDestroy(stop);
        cudaGetLastError();  // the failed event creation is not the copy's error
        cudaError_t err = copy();
        const cudaError_t sync = cudaStreamSynchronize(stream);
        if (err == cudaSuccess) err = sync;
        *copyResult = err;
        return 0.0f;
    }

    const bool startRecorded = cudaEventRecord(start, stream) == cudaSuccess;
    cudaError_t err = copy();
    const bool stopRecorded = cudaEventRecord(stop, stream) == cudaSuccess;
    const cudaError_t sync = cudaStreamSynchronize(stream);
    if (err == cudaSuccess) err = sync;
    float ms = 0.0f;
    if (!startRecorded || !stopRecorded || cudaEventElapsedTime(&ms, start, stop) != cudaSuccess) {
        ms = 0.0f;
        cudaGetLastError();  // an unmeasured copy is not a failed one
    }
    cudaEventDestroy(start);
    cudaEventDestroy(stop);

    *copyResult = err;
    if (err != cudaSuccess) {
        Logger::getInstance()->logMessage(LogLevel::DEBUG, "CopyTiming[%s]: copy failed — %s",
                                          label, cudaGetErrorString(err));
        return 0.0f;
    }
    return ms;
}

void reportFrameTiming() {
    const uint64_t frame = g_frameCounter.fetch_add(1) + 1;
    const float total = tl_frameTiming.h2dMs + tl_frameTiming.d2hMs;
    Logger::getInstance()->logMessage(
        LogLevel::INFO, "[CopyTiming] frame=%lu  H2D=%.2fms  D2H=%.2fms  total=%.2fms  pinned=%s",
        static_cast<unsigned long>(frame), tl_frameTiming.h2dMs, tl_frameTiming.d2hMs, total,
        tl_frameTiming.pinned ? "yes" : "no");
    tl_frameTiming = FrameTiming();
    tl_timingActive = false;
}

bool createArray(ArrayHandle& array, int width, int height, const char* which) {
    const cudaChannelFormatDesc format = imagedesc::rgbaFloatFormat();
    const cudaError_t err = cudaMallocArray(array.out(), &format, static_cast<size_t>(width),
                                            static_cast<size_t>(height), cudaArraySurfaceLoadStore);
    if (err != cudaSuccess) array.release();  // nothing was made
    return checkCuda(err, "Failed to allocate CUDA array %s: %s", which, cudaGetErrorString(err));
}

cudaResourceDesc arrayResource(cudaArray_t array) {
    cudaResourceDesc resource = {};
    resource.resType = cudaResourceTypeArray;
    resource.res.array.array = array;
    return resource;
}

bool createTexture(TextureObject& texture, cudaArray_t array, const char* which) {
    const cudaResourceDesc resource = arrayResource(array);
    const cudaTextureDesc description = imagedesc::imageSampling();
    const cudaError_t err = cudaCreateTextureObject(texture.out(), &resource, &description, nullptr);
    if (err != cudaSuccess) texture.release();
    return checkCuda(err, "Failed to create texture object %s: %s", which, cudaGetErrorString(err));
}

bool createSurface(SurfaceObject& surface, cudaArray_t array, const char* which) {
    const cudaResourceDesc resource = arrayResource(array);
    const cudaError_t err = cudaCreateSurfaceObject(surface.out(), &resource);
    if (err != cudaSuccess) surface.release();
    return checkCuda(err, "Failed to create surface object %s: %s", which, cudaGetErrorString(err));
}

}  // namespace

size_t texturePitchBytes(int width) {
    if (width <= 0) return 0;
    const size_t rowBytes = static_cast<size_t>(width) * kBytesPerPixel;
    return (rowBytes + kTexturePitchAlignment - 1) / kTexturePitchAlignment * kTexturePitchAlignment;
}

cudaMemcpyKind getMemcpyKindForBuffer(const void* buffer, bool toHost) {
    cudaPointerAttributes attributes = {};
    if (cudaPointerGetAttributes(&attributes, buffer) != cudaSuccess) {
        cudaGetLastError();
        Logger::getInstance()->logMessage(
            LogLevel::DEBUG, "cudaPointerGetAttributes failed for %p, assuming device memory", buffer);
        return cudaMemcpyDeviceToDevice;
    }
    const int type = static_cast<int>(attributes.type);
    if (attributes.type == cudaMemoryTypeDevice || attributes.type == cudaMemoryTypeManaged) {
        Logger::getInstance()->logMessage(LogLevel::DEBUG, "Buffer %p is device/managed memory (type=%d)",
                                          buffer, type);
        return cudaMemcpyDeviceToDevice;
    }
    if (toHost) {
        Logger::getInstance()->logMessage(
            LogLevel::DEBUG, "Buffer %p is host memory (type=%d), using DeviceToHost", buffer, type);
        return cudaMemcpyDeviceToHost;
    }
    Logger::getInstance()->logMessage(
        LogLevel::DEBUG, "Buffer %p is host memory (type=%d), using HostToDevice", buffer, type);
    return cudaMemcpyHostToDevice;
}

bool initialize(cudaTextureObject_t* texA, cudaTextureObject_t* texB,
                cudaSurfaceObject_t* surfA, cudaSurfaceObject_t* surfB,
                cudaArray_t* arrayA, cudaArray_t* arrayB,
                cudaStream_t /*stream*/, int width, int height, const void* /*dstImg*/,
                int totalPasses) {
    if (width <= 0 || height <= 0) {
        Logger::getInstance()->logMessage(LogLevel::ERROR, "Invalid ping-pong buffer size %dx%d",
                                          width, height);
        return false;
    }
    // Declared in creation order, so a failure releases in reverse.
    ArrayHandle arrA, arrB;
    TextureObject textureA, textureB;
    SurfaceObject surfaceA, surfaceB;

    if (!createArray(arrA, width, height, "A") || !createArray(arrB, width, height, "B")) return false;
    if (!createTexture(textureA, arrA.get(), "A") || !createTexture(textureB, arrB.get(), "B"))
        return false;
    if (!createSurface(surfaceA, arrA.get(), "A") || !createSurface(surfaceB, arrB.get(), "B"))
        return false;

    *arrayA = arrA.release();
    *arrayB = arrB.release();
    *texA = textureA.release();
    *texB = textureB.release();
    *surfA = surfaceA.release();
    *surfB = surfaceB.release();
    Logger::getInstance()->logMessage(
        LogLevel::INFO, "RenderBufferManager CUDA: Initialized %dx%d ping-pong buffers (totalPasses=%d)",
        width, height, totalPasses);
    return true;
}

bool copyBufferToArray(cudaStream_t stream, const float* src, cudaArray_t dst, int width, int height,
                       size_t srcPitch) {
    const cudaMemcpyKind kind = getMemcpyKindForBuffer(src, false);
    logCopyKindOnce(s_h2dKindLogged, "H2D", kind, src);
    const size_t rowBytes = static_cast<size_t>(width) * kBytesPerPixel;
    const size_t rows = static_cast<size_t>(height);

    cudaError_t err = cudaSuccess;
    if (kind == cudaMemcpyHostToDevice) {
        // Host memory goes through the default stream, which orders the copy
        // with every blocking stream; it is waited for inside timedCopy.
        const float ms = timedCopy(
            kDefaultStream,
            [&] {
                return cudaMemcpy2DToArrayAsync(dst, 0, 0, src, srcPitch, rowBytes, rows, kind,
                                                kDefaultStream);
            },
            "H2D", &err);
        tl_frameTiming.h2dMs += ms;
        tl_frameTiming.pinned = false;
        tl_timingActive = true;
    } else {
        err = cudaMemcpy2DToArrayAsync(dst, 0, 0, src, srcPitch, rowBytes, rows, kind, stream);
        const cudaError_t sync = cudaStreamSynchronize(stream);
        if (err == cudaSuccess) err = sync;
    }
    if (err != cudaSuccess) cudaGetLastError();  // reported here, not by the next check
    return checkCuda(err, "cudaMemcpy2DToArray failed: %s (copyKind=%d)", cudaGetErrorString(err),
                     static_cast<int>(kind));
}

bool copyArrayToBuffer(cudaStream_t stream, cudaArray_t src, float* dst, int width, int height,
                       size_t dstPitch) {
    const cudaMemcpyKind kind = getMemcpyKindForBuffer(dst, true);
    logCopyKindOnce(s_d2hKindLogged, "D2H", kind, dst);
    const size_t rowBytes = static_cast<size_t>(width) * kBytesPerPixel;
    const size_t rows = static_cast<size_t>(height);

    cudaError_t err = cudaSuccess;
    if (kind == cudaMemcpyDeviceToHost) {
        // The passes that filled the array ran on the caller's stream.
        if (stream) err = cudaStreamSynchronize(stream);
        cudaError_t copyErr = cudaSuccess;
        const float ms = timedCopy(
            kDefaultStream,
            [&] {
                return cudaMemcpy2DFromArrayAsync(dst, dstPitch, src, 0, 0, rowBytes, rows, kind,
                                                  kDefaultStream);
            },
            "D2H", &copyErr);
        if (err == cudaSuccess) err = copyErr;
        tl_frameTiming.d2hMs += ms;
        tl_frameTiming.pinned = false;
        tl_timingActive = true;
        reportFrameTiming();
    } else {
        err = cudaMemcpy2DFromArrayAsync(dst, dstPitch, src, 0, 0, rowBytes, rows, kind, stream);
        const cudaError_t sync = cudaStreamSynchronize(stream);
        if (err == cudaSuccess) err = sync;
    }
    if (err != cudaSuccess) cudaGetLastError();  // reported here, not by the next check
    return checkCuda(err, "cudaMemcpy2DFromArray failed: %s (copyKind=%d)", cudaGetErrorString(err),
                     static_cast<int>(kind));
}

void cleanup(bool /*finalInA*/, cudaTextureObject_t texA, cudaTextureObject_t texB,
             cudaSurfaceObject_t surfA, cudaSurfaceObject_t surfB,
             cudaArray_t arrayA, cudaArray_t arrayB) {
    {
        std::lock_guard<std::mutex> lock(g_pinnedCacheMutex);
        if (!g_pinnedCache.empty()) {
            for (const auto& entry : g_pinnedCache) {
                const cudaError_t err = cudaHostUnregister(entry.first);
                if (err != cudaSuccess) {
                    cudaGetLastError();
                    Logger::getInstance()->logMessage(LogLevel::DEBUG,
                                                      "PinnedCache: cudaHostUnregister failed for %p: %s",
                                                      entry.first, cudaGetErrorString(err));
                }
            }
            Logger::getInstance()->logMessage(LogLevel::INFO,
                                              "PinnedCache: unregistered %zu entries (%zu MB total)",
                                              g_pinnedCache.size(), g_pinnedTotalBytes >> 20);
            g_pinnedCache.clear();
            g_pinnedTotalBytes = 0;
        }
    }

    const std::pair<cudaTextureObject_t, const char*> textures[] = {{texA, "A"}, {texB, "B"}};
    for (const auto& t : textures) {
        if (!t.first) continue;
        const cudaError_t err = cudaDestroyTextureObject(t.first);
        checkCuda(err, "Failed to destroy texture object %s: %s", t.second, cudaGetErrorString(err));
    }
    const std::pair<cudaSurfaceObject_t, const char*> surfaces[] = {{surfA, "A"}, {surfB, "B"}};
    for (const auto& s : surfaces) {
        if (!s.first) continue;
        const cudaError_t err = cudaDestroySurfaceObject(s.first);
        checkCuda(err, "Failed to destroy surface object %s: %s", s.second, cudaGetErrorString(err));
    }
    const std::pair<cudaArray_t, const char*> arrays[] = {{arrayA, "A"}, {arrayB, "B"}};
    for (const auto& a : arrays) {
        if (!a.first) continue;
        const cudaError_t err = cudaFreeArray(a.first);
        checkCuda(err, "Failed to free CUDA array %s: %s", a.second, cudaGetErrorString(err));
    }
    Logger::getInstance()->logMessage(LogLevel::DEBUG, "RenderBufferManager CUDA: Cleaned up");
}

}  // namespace RenderBufferManagerCUDA
