// Matte injection: a cached copy of the source texture whose alpha comes from the matte or is opaque.
#include "cuda/DeviceCompat.h"

#include <climits>

#include <cuda_runtime.h>

#include "core/Logger.h"
#include "cuda/CudaHandles.h"
#include "cuda/ImageDescriptors.h"
#include "cuda/MatteInjectMath.h"
#include "cuda/MatteInjection.h"
#include "cuda/TextureRead.h"
#include "cuda/CudaCheck.h"

__global__ void tyrn_matteInjectKernel(cudaTextureObject_t srcTex, cudaTextureObject_t matteTex,
                                       cudaSurfaceObject_t outSurface, int mode, int width, int height) {
    const int x = blockIdx.x * blockDim.x + threadIdx.x;
    const int y = blockIdx.y * blockDim.y + threadIdx.y;
    if (x >= width || y >= height) return;

    const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(width);
    const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(height);
    const float4 s = readTextureOrZero(srcTex, u, v);
    // Without a matte texture there is nothing to take the alpha from: the pixel
    // stays opaque rather than vanishing.
    float alpha = 1.0f;
    if (mode == RenderBufferManagerCUDA::kMatteModeLuminance && matteTex != 0) {
        const float4 m = tex2D<float4>(matteTex, u, v);
        alpha = matteLuminanceAlpha(m.x, m.y, m.z);
    }
    surf2Dwrite(make_float4(s.x, s.y, s.z, alpha), outSurface, x * static_cast<int>(sizeof(float4)), y);
}

namespace {

constexpr int kBlockSize = 16;

// Width and height of the image behind a texture object: an array's extent, or
// the size recorded for a pitch-2D resource.
bool readTextureSize(cudaTextureObject_t tex, int* width, int* height) {
    Logger* log = Logger::getInstance();
    cudaResourceDesc resource = {};
    cudaError_t err = cudaGetTextureObjectResourceDesc(&resource, tex);
    if (!checkCuda(err, "applyMatteInjection: cudaGetTextureObjectResourceDesc failed: %s",
                   cudaGetErrorString(err)))
        return false;

    size_t w = 0;
    size_t h = 0;
    if (resource.resType == cudaResourceTypeArray) {
        cudaChannelFormatDesc format = {};
        cudaExtent extent = {};
        unsigned int flags = 0;
        err = cudaArrayGetInfo(&format, &extent, &flags, resource.res.array.array);
        if (!checkCuda(err, "applyMatteInjection: cudaArrayGetInfo failed: %s", cudaGetErrorString(err)))
            return false;
        w = extent.width;
        h = extent.height;
    } else if (resource.resType == cudaResourceTypePitch2D) {
        w = resource.res.pitch2D.width;
        h = resource.res.pitch2D.height;
    } else {
        log->logMessage(LogLevel::ERROR, "applyMatteInjection: unsupported srcTex resource type %d",
                        static_cast<int>(resource.resType));
        return false;
    }
    if (w > static_cast<size_t>(INT_MAX) || h > static_cast<size_t>(INT_MAX)) return false;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

// A new array of the given size with its surface (for the kernel) and texture
// (for the passes that read it). On failure nothing is left allocated.
bool buildInjectSet(int width, int height, cudahandles::ArrayHandle* array, cudahandles::SurfaceObject* surface,
                    cudahandles::TextureObject* texture) {
    const cudaChannelFormatDesc format = imagedesc::rgbaFloatFormat();
    cudaError_t err = cudaMallocArray(array->out(), &format, width, height, cudaArraySurfaceLoadStore);
    if (!checkCuda(err, "applyMatteInjection: cudaMallocArray failed: %s", cudaGetErrorString(err))) return false;

    cudaResourceDesc resource = {};
    resource.resType = cudaResourceTypeArray;
    resource.res.array.array = array->get();
    err = cudaCreateSurfaceObject(surface->out(), &resource);
    if (!checkCuda(err, "applyMatteInjection: cudaCreateSurfaceObject failed: %s", cudaGetErrorString(err))) {
        array->reset();
        return false;
    }

    const cudaTextureDesc sampling = imagedesc::imageSampling();
    err = cudaCreateTextureObject(texture->out(), &resource, &sampling, nullptr);
    if (!checkCuda(err, "applyMatteInjection: cudaCreateTextureObject failed: %s", cudaGetErrorString(err))) {
        surface->reset();
        array->reset();
        return false;
    }
    return true;
}

}  // namespace

namespace RenderBufferManagerCUDA {

cudaTextureObject_t applyMatteInjection(cudaStream_t stream, cudaTextureObject_t srcTex,
                                        cudaTextureObject_t matteTex, int mode, cudaArray_t* cachedArray,
                                        cudaSurfaceObject_t* cachedSurface, cudaTextureObject_t* cachedTexture,
                                        int* cachedWidth, int* cachedHeight) {
    Logger* log = Logger::getInstance();
    if (srcTex == 0) {
        log->logMessage(LogLevel::ERROR, "applyMatteInjection: srcTex is null");
        return 0;
    }
    int width = 0;
    int height = 0;
    if (!readTextureSize(srcTex, &width, &height) || width <= 0 || height <= 0) {
        log->logMessage(LogLevel::ERROR, "applyMatteInjection: failed to read srcTex dimensions");
        return 0;
    }

    const bool reuse = *cachedTexture != 0 && *cachedWidth == width && *cachedHeight == height;
    if (!reuse) {
        releaseMatteInjectResources(*cachedArray, *cachedSurface, *cachedTexture);
        *cachedArray = nullptr;
        *cachedSurface = 0;
        *cachedTexture = 0;
        *cachedWidth = 0;
        *cachedHeight = 0;

        cudahandles::ArrayHandle array;
        cudahandles::SurfaceObject surface;
        cudahandles::TextureObject texture;
        if (!buildInjectSet(width, height, &array, &surface, &texture)) return 0;
        *cachedArray = array.release();
        *cachedSurface = surface.release();
        *cachedTexture = texture.release();
        *cachedWidth = width;
        *cachedHeight = height;
    }

    const dim3 block(kBlockSize, kBlockSize, 1);
    const dim3 grid((static_cast<unsigned>(width) + kBlockSize - 1) / kBlockSize,
                    (static_cast<unsigned>(height) + kBlockSize - 1) / kBlockSize, 1);
    // The launch check below must see this launch only, not an error an earlier call already reported.
    (void)cudaGetLastError();
    TYRN_LAUNCH(tyrn_matteInjectKernel, grid, block, stream, srcTex, matteTex, *cachedSurface, mode, width, height);
    // The cache stays in place after a failed run: its size is still right for the next frame.
    cudaError_t err = cudaGetLastError();
    if (!checkCuda(err, "applyMatteInjection: kernel launch failed: %s", cudaGetErrorString(err))) return 0;
    err = cudaStreamSynchronize(stream);
    if (!checkCuda(err, "applyMatteInjection: kernel execution failed: %s", cudaGetErrorString(err))) return 0;

    log->logMessage(LogLevel::DEBUG, "Matte injection applied (mode=%d, %dx%d)", mode, width, height);
    return *cachedTexture;
}

void releaseMatteInjectResources(cudaArray_t array, cudaSurfaceObject_t surface, cudaTextureObject_t texture) {
    if (texture != 0) cudaDestroyTextureObject(texture);
    if (surface != 0) cudaDestroySurfaceObject(surface);
    if (array != nullptr) cudaFreeArray(array);
}

}  // namespace RenderBufferManagerCUDA
