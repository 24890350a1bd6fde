// GPU textures over host images and the instance's work buffers.
#include "effect/InputTextures.h"

#include <cstring>
#include <utility>

#include <cuda_runtime_api.h>

#include "core/Logger.h"
#include "cuda/ImageDescriptors.h"
#include "cuda/CudaCheck.h"
#include "effect/RenderRules.h"

namespace {

Logger& logger() { return *Logger::getInstance(); }

using imagedesc::imageSampling;
using imagedesc::rgbaFloatFormat;

const char* kindName(cudaMemcpyKind kind) {
    return kind == cudaMemcpyDeviceToDevice ? "DeviceToDevice" : "HostToDevice";
}

// Copies height rows of an RGBA float image into the array and waits for the copy, so the
// first pass never reads a half-filled array whatever stream it runs on, and host pixels
// may be released by the host as soon as the frame ends.
bool copyImageIntoArray(cudaArray_t array, const void* pixels, int pitchBytes, int width, int height,
                        bool deviceMemory, const TextureUploadContext& context, const char* staleWhat,
                        const char* name) {
    const cudaError_t stale = cudaGetLastError();
    if (stale != cudaSuccess) {
        logger().logMessage(LogLevel::DEBUG, "Cleared stale CUDA error before %s (%s): %s", staleWhat, name,
                            cudaGetErrorString(stale));
    }
    const cudaMemcpyKind kind = deviceMemory ? cudaMemcpyDeviceToDevice : cudaMemcpyHostToDevice;
    const cudaStream_t stream = deviceMemory ? context.deviceCopyStream : cudaStream_t(0);
    const size_t rowBytes = static_cast<size_t>(width) * kRgbaFloatBytes;
    cudaError_t err = cudaMemcpy2DToArrayAsync(array, 0, 0, pixels, static_cast<size_t>(pitchBytes), rowBytes,
                                               static_cast<size_t>(height), kind, stream);
    if (err == cudaSuccess) err = cudaStreamSynchronize(stream);
    return checkCuda(err, "cudaMemcpy2DToArrayAsync failed (%s): %s", kindName(kind), cudaGetErrorString(err));
}

}  // namespace

PointerKind queryPointerKind(const void* pointer) {
    PointerKind kind;
    cudaPointerAttributes attributes;
    std::memset(&attributes, 0, sizeof(attributes));
    const cudaError_t err = cudaPointerGetAttributes(&attributes, pointer);
    if (err == cudaSuccess) {
        kind.known = true;
        kind.type = attributes.type;
    } else {
        kind.error = cudaGetErrorString(err);
    }
    cudaGetLastError();
    return kind;
}

bool isDeviceMemory(const void* pointer) {
    const PointerKind kind = queryPointerKind(pointer);
    return kind.known && kind.type == cudaMemoryTypeDevice;
}

cudaTextureObject_t createPitch2DTexture(const void* pixels, int width, int height, size_t pitchBytes,
                                         cudaError_t* error) {
    cudaResourceDesc resource;
    std::memset(&resource, 0, sizeof(resource));
    resource.resType = cudaResourceTypePitch2D;
    resource.res.pitch2D.devPtr = const_cast<void*>(pixels);
    resource.res.pitch2D.desc = rgbaFloatFormat();
    resource.res.pitch2D.width = static_cast<size_t>(width);
    resource.res.pitch2D.height = static_cast<size_t>(height);
    resource.res.pitch2D.pitchInBytes = pitchBytes;
    const cudaTextureDesc sampling = imageSampling();
    cudaTextureObject_t texture = 0;
    const cudaError_t err = cudaCreateTextureObject(&texture, &resource, &sampling, nullptr);
    if (error) *error = err;
    return err == cudaSuccess ? texture : 0;
}

cudaTextureObject_t createArrayTexture(cudaArray_t array, cudaError_t* error) {
    cudaResourceDesc resource;
    std::memset(&resource, 0, sizeof(resource));
    resource.resType = cudaResourceTypeArray;
    resource.res.array.array = array;
    const cudaTextureDesc sampling = imageSampling();
    cudaTextureObject_t texture = 0;
    const cudaError_t err = cudaCreateTextureObject(&texture, &resource, &sampling, nullptr);
    if (error) *error = err;
    return err == cudaSuccess ? texture : 0;
}

cudaTextureObject_t tyrnCreate1x1Texture(const float colour[4], cudaArray_t* outArray) {
    *outArray = nullptr;
    const cudaChannelFormatDesc format = rgbaFloatFormat();
    cudahandles::ArrayHandle array;
    cudaError_t err = cudaMallocArray(array.out(), &format, 1, 1, cudaArrayDefault);
    if (!checkCuda(err, "tyrnCreate1x1Texture: cudaMallocArray failed: %s", cudaGetErrorString(err))) {
        array.release();  // nothing was allocated
        return 0;
    }
    err = cudaMemcpy2DToArray(array.get(), 0, 0, colour, kRgbaFloatBytes, kRgbaFloatBytes, 1, cudaMemcpyHostToDevice);
    if (!checkCuda(err, "tyrnCreate1x1Texture: cudaMemcpy2DToArray failed: %s", cudaGetErrorString(err))) return 0;
    const cudaTextureObject_t texture = createArrayTexture(array.get(), &err);
    if (!checkCuda(err, "tyrnCreate1x1Texture: cudaCreateTextureObject failed: %s", cudaGetErrorString(err))) return 0;
    *outArray = array.release();
    return texture;
}

bool makeInputTexture(const std::string& name, int width, int height, const void* pixels, int pitchBytes,
                      const TextureUploadContext& context, TextureCache& entry) {
    const PointerKind kind = queryPointerKind(pixels);
    if (!kind.known) {
        logger().logMessage(LogLevel::DEBUG, "cudaPointerGetAttributes failed (assuming host memory): %s",
                            kind.error.c_str());
    } else {
        logger().logMessage(LogLevel::DEBUG,
                            "Memory detection for '%s': type=%d (0=unregistered, 1=host, 2=device, 3=managed)",
                            name.c_str(), static_cast<int>(kind.type));
    }
    const bool deviceMemory = kind.known && kind.type == cudaMemoryTypeDevice;

    // Built aside and moved in only when complete: a failure leaves `entry` as it was and
    // `made` gives back whatever it had allocated.
    TextureCache made;
    made.source = pixels;
    made.width = width;
    made.height = height;
    made.platform = "cuda";

    if (deviceMemory && !context.cudaFallback) {
        logger().logMessage(LogLevel::DEBUG, "Creating ZERO-COPY pitch2D texture for '%s' (device memory, pitch=%d)",
                            name.c_str(), pitchBytes);
        cudaError_t err = cudaSuccess;
        made.texture = cudahandles::TextureObject(
            createPitch2DTexture(pixels, width, height, static_cast<size_t>(pitchBytes), &err));
        if (made.texture.get()) {
            made.linear = true;
        } else {
            logger().logMessage(LogLevel::DEBUG, "Zero-copy pitch2D failed (%s), falling back to cudaArray copy",
                                cudaGetErrorString(err));
            cudaGetLastError();
        }
    }

    if (!made.texture.get()) {
        logger().logMessage(LogLevel::DEBUG, "Creating cudaArray texture for '%s' (%s memory)", name.c_str(),
                            deviceMemory ? "device" : "host");
        const cudaChannelFormatDesc format = rgbaFloatFormat();
        cudaArray_t array = nullptr;
        cudaError_t err = cudaMallocArray(&array, &format, static_cast<size_t>(width), static_cast<size_t>(height),
                                          cudaArrayDefault);
        if (!checkCuda(err, "cudaMallocArray failed: %s", cudaGetErrorString(err))) return false;
        made.array = cudahandles::ArrayHandle(array);
        if (!copyImageIntoArray(made.array.get(), pixels, pitchBytes, width, height, deviceMemory, context,
                                "texture copy", name.c_str())) {
            return false;
        }
        logger().logMessage(LogLevel::DEBUG, "✅ cudaArray texture created (copied %zu bytes using %s)",
                            static_cast<size_t>(width) * static_cast<size_t>(height) * kRgbaFloatBytes,
                            deviceMemory ? "cudaMemcpyDeviceToDevice" : "cudaMemcpyHostToDevice");
        made.texture = cudahandles::TextureObject(createArrayTexture(made.array.get(), &err));
        if (!checkCuda(err, "cudaCreateTextureObject failed: %s", cudaGetErrorString(err))) return false;
        made.linear = false;
    }
    entry = std::move(made);
    return true;
}

bool refreshInputTexture(const std::string& name, TextureCache& entry, const void* pixels,
                         int pitchBytes, const TextureUploadContext& context) {
    if (entry.linear) {
        logger().logMessage(LogLevel::DEBUG, "Updating zero-copy pitch2D texture for '%s' (recreating view)",
                            name.c_str());
        entry.texture.reset();
        cudaError_t err = cudaSuccess;
        entry.texture = cudahandles::TextureObject(
            createPitch2DTexture(pixels, entry.width, entry.height, static_cast<size_t>(pitchBytes), &err));
        if (!checkCuda(err, "cudaCreateTextureObject (pitch2D update) failed: %s", cudaGetErrorString(err))) {
            return false;
        }
        entry.source = pixels;
        logger().logMessage(LogLevel::DEBUG, "✅ Zero-copy pitch2D texture view updated (no copy performed!)");
        return true;
    }
    const bool deviceMemory = isDeviceMemory(pixels);
    logger().logMessage(LogLevel::DEBUG, "Updating cudaArray texture for '%s' (copying from %s)", name.c_str(),
                        deviceMemory ? "device" : "host");
    if (!copyImageIntoArray(entry.array.get(), pixels, pitchBytes, entry.width, entry.height, deviceMemory, context,
                            "texture update", name.c_str())) {
        return false;
    }
    logger().logMessage(LogLevel::DEBUG, "✅ cudaArray texture updated (copied %zu bytes using %s)",
                        static_cast<size_t>(entry.width) * static_cast<size_t>(entry.height) * kRgbaFloatBytes,
                        deviceMemory ? "cudaMemcpyDeviceToDevice" : "cudaMemcpyHostToDevice");
    return true;
}

void releaseInputTexture(TextureCache& entry) {
    entry.texture.reset();
    entry.array.reset();
}

TextureCacheStep chooseTextureCacheStep(const TextureCache* entry, const void* pixels,
                                        int width, int height) {
    if (!entry) return TextureCacheStep::Create;
    if (entry->source != pixels || entry->width != width || entry->height != height) return TextureCacheStep::Recreate;
    return TextureCacheStep::Refresh;
}
