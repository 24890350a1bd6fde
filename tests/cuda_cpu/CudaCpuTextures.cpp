// CPU stand-in of CUDA texture and surface objects: creation checks, and the fetches and surface
// accesses of device code, with CUDA's addressing and filtering rules.
#include <cuda_runtime_api.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "cuda/CudaCpuDeviceHooks.h"
#include "tests/cuda_cpu/CudaCpuState.h"

using namespace cudacpu::internal;

namespace {

constexpr size_t kTextureAlignment = 512;      // base address of a pitch-2D texture, bytes
constexpr size_t kTexturePitchAlignment = 32;  // row pitch of a pitch-2D texture, bytes

cudaError_t formatChannels(const cudaChannelFormatDesc& d, int* channels) {
    if (d.f == cudaChannelFormatKindFloat && d.x == 32) {
        if (d.y == 0 && d.z == 0 && d.w == 0) *channels = 1;
        else if (d.y == 32 && d.z == 0 && d.w == 0) *channels = 2;
        else if (d.y == 32 && d.z == 32 && d.w == 32) *channels = 4;
        else return cudaErrorInvalidChannelDescriptor;
        return cudaSuccess;
    }
    std::fprintf(stderr, "cudacpu: only 32-bit float channel formats are served by the CPU stand-in\n");
    return cudaErrorNotSupported;
}

cudaError_t checkResource(const cudaResourceDesc& r) {
    int channels = 0;
    switch (r.resType) {
        case cudaResourceTypeArray:
            return findArray(fromHandle(r.res.array.array)) ? cudaSuccess : cudaErrorInvalidResourceHandle;
        case cudaResourceTypePitch2D: {
            const auto& p = r.res.pitch2D;
            if (cudaError_t e = formatChannels(p.desc, &channels)) return e;
            size_t rowBytes = p.width * channels * 4;
            if (p.width == 0 || p.height == 0 || rowBytes > p.pitchInBytes) return cudaErrorInvalidValue;
            if (p.pitchInBytes % kTexturePitchAlignment != 0) return cudaErrorInvalidValue;
            if (reinterpret_cast<uintptr_t>(p.devPtr) % kTextureAlignment != 0) return cudaErrorInvalidValue;
            if (!findDeviceRange(p.devPtr, (p.height - 1) * p.pitchInBytes + rowBytes)) return cudaErrorInvalidValue;
            return cudaSuccess;
        }
        case cudaResourceTypeLinear: {
            const auto& l = r.res.linear;
            if (cudaError_t e = formatChannels(l.desc, &channels)) return e;
            if (l.sizeInBytes == 0 || !findDeviceRange(l.devPtr, l.sizeInBytes)) return cudaErrorInvalidValue;
            return cudaSuccess;
        }
        case cudaResourceTypeMipmappedArray:
            std::fprintf(stderr, "cudacpu: mipmapped arrays are not served by the CPU stand-in\n");
            return cudaErrorNotSupported;
    }
    return cudaErrorInvalidValue;
}

cudaError_t checkTextureDesc(const cudaTextureDesc& t) {
    for (int i = 0; i < 3; ++i)
        if (t.addressMode[i] < cudaAddressModeWrap || t.addressMode[i] > cudaAddressModeBorder)
            return cudaErrorInvalidValue;
    if (t.filterMode != cudaFilterModePoint && t.filterMode != cudaFilterModeLinear) return cudaErrorInvalidValue;
    if (t.readMode != cudaReadModeElementType && t.readMode != cudaReadModeNormalizedFloat)
        return cudaErrorInvalidValue;
    if (t.sRGB) {
        std::fprintf(stderr, "cudacpu: sRGB textures are not served by the CPU stand-in\n");
        return cudaErrorNotSupported;
    }
    return cudaSuccess;
}

// The texels a fetch reads: rows of `channels` floats.
struct Texels {
    const unsigned char* base;
    size_t pitch;
    long width, height;
    int channels;
};

bool resolveTexels(uint64_t id, const TextureObject& t, Texels* out) {
    const cudaResourceDesc& r = t.resource;
    if (r.resType == cudaResourceTypeArray) {
        const ArrayObject* a = findArray(fromHandle(r.res.array.array));
        if (!a) {
            raiseFault(cudaErrorIllegalAddress,
                       format("tex2D: texture object %llu reads an array that was freed", (unsigned long long)id));
            return false;
        }
        *out = Texels{a->data.data(), a->rowBytes(), long(a->width), long(a->rows()), a->channels};
        return true;
    }
    if (r.resType == cudaResourceTypePitch2D) {
        const auto& p = r.res.pitch2D;
        int channels = 0;
        formatChannels(p.desc, &channels);
        if (!findDeviceRange(p.devPtr, (p.height - 1) * p.pitchInBytes + p.width * channels * 4)) {
            raiseFault(cudaErrorIllegalAddress,
                       format("tex2D: texture object %llu reads device memory that was freed", (unsigned long long)id));
            return false;
        }
        *out = Texels{static_cast<const unsigned char*>(p.devPtr), p.pitchInBytes, long(p.width), long(p.height),
                      channels};
        return true;
    }
    raiseFault(cudaErrorLaunchFailure,
               format("tex2D: texture object %llu is not a 2-D texture (linear memory)", (unsigned long long)id));
    return false;
}

// Wrap and mirror apply only with normalised coordinates; unnormalised they behave as clamp.
cudaTextureAddressMode effectiveMode(cudaTextureAddressMode m, bool normalized) {
    if (!normalized && (m == cudaAddressModeWrap || m == cudaAddressModeMirror)) return cudaAddressModeClamp;
    return m;
}

// Texture coordinate in texels: wrap and mirror first fold the normalised coordinate into [0, 1].
float toTexels(float c, long n, cudaTextureAddressMode mode, bool normalized) {
    if (std::isnan(c)) c = 0.0f;
    if (!normalized) return c;
    if (mode == cudaAddressModeWrap) {
        c = c - std::floor(c);
    } else if (mode == cudaAddressModeMirror) {
        float f = std::floor(c);
        float frac = c - f;
        c = std::fmod(f, 2.0f) == 0.0f ? frac : 1.0f - frac;
    }
    return c * static_cast<float>(n);
}

long toIndex(float f) {
    if (f < -1073741824.0f) return -1073741824L;
    if (f > 1073741824.0f) return 1073741824L;
    return static_cast<long>(f);
}

// The texel index an index outside [0, n) reads; false for the border colour.
bool address(long i, long n, cudaTextureAddressMode mode, long* out) {
    switch (mode) {
        case cudaAddressModeBorder:
            if (i < 0 || i >= n) return false;
            *out = i;
            return true;
        case cudaAddressModeWrap:
            *out = ((i % n) + n) % n;
            return true;
        case cudaAddressModeMirror: {
            long m = ((i % (2 * n)) + 2 * n) % (2 * n);
            *out = m < n ? m : 2 * n - 1 - m;
            return true;
        }
        case cudaAddressModeClamp:
        default:
            *out = i < 0 ? 0 : (i >= n ? n - 1 : i);
            return true;
    }
}

void texel(const Texels& t, const cudaTextureDesc& d, cudaTextureAddressMode mx, cudaTextureAddressMode my, long i,
           long j, float* v) {
    long x, y;
    if (!address(i, t.width, mx, &x) || !address(j, t.height, my, &y)) {
        for (int c = 0; c < t.channels; ++c) v[c] = d.borderColor[c];
        return;
    }
    std::memcpy(v, t.base + size_t(y) * t.pitch + size_t(x) * t.channels * 4, size_t(t.channels) * 4);
}

// The fractional weight of linear filtering: 9-bit fixed point with 8 fractional bits, so it
// takes the values k / 256 for k = 0 … 256 (1.0 included). The fraction rounds to the nearest
// step: only rounding can reach 1.0, which the 9th bit exists to hold.
float filterWeight(float frac) { return frac == frac ? std::round(frac * 256.0f) / 256.0f : 0.0f; }

}  // namespace

extern "C" {

cudaError_t cudaCreateTextureObject(cudaTextureObject_t* pTexObject, const cudaResourceDesc* pResDesc,
                                    const cudaTextureDesc* pTexDesc, const cudaResourceViewDesc* pResViewDesc) {
    ApiCall call("cudaCreateTextureObject");
    if (cudaError_t e = call.gate()) return e;
    if (!pTexObject || !pResDesc || !pTexDesc) return call.finish(cudaErrorInvalidValue);
    if (pResViewDesc) {
        std::fprintf(stderr, "cudacpu: resource views are not served by the CPU stand-in\n");
        return call.finish(cudaErrorNotSupported);
    }
    if (cudaError_t e = checkResource(*pResDesc)) return call.finish(e);
    if (cudaError_t e = checkTextureDesc(*pTexDesc)) return call.finish(e);
    uint64_t id = state().nextHandle++;
    state().textures.emplace(id, TextureObject{*pResDesc, *pTexDesc});
    *pTexObject = id;
    return cudaSuccess;
}

cudaError_t cudaDestroyTextureObject(cudaTextureObject_t texObject) {
    ApiCall call("cudaDestroyTextureObject");
    if (cudaError_t e = call.gate()) return e;
    if (texObject == 0) return cudaSuccess;
    if (state().textures.erase(texObject) == 0) return call.finish(cudaErrorInvalidResourceHandle);
    return cudaSuccess;
}

cudaError_t cudaGetTextureObjectResourceDesc(cudaResourceDesc* pResDesc, cudaTextureObject_t texObject) {
    ApiCall call("cudaGetTextureObjectResourceDesc");
    if (cudaError_t e = call.gate()) return e;
    if (!pResDesc) return call.finish(cudaErrorInvalidValue);
    auto it = state().textures.find(texObject);
    if (it == state().textures.end()) return call.finish(cudaErrorInvalidResourceHandle);
    *pResDesc = it->second.resource;
    return cudaSuccess;
}

cudaError_t cudaGetTextureObjectTextureDesc(cudaTextureDesc* pTexDesc, cudaTextureObject_t texObject) {
    ApiCall call("cudaGetTextureObjectTextureDesc");
    if (cudaError_t e = call.gate()) return e;
    if (!pTexDesc) return call.finish(cudaErrorInvalidValue);
    auto it = state().textures.find(texObject);
    if (it == state().textures.end()) return call.finish(cudaErrorInvalidResourceHandle);
    *pTexDesc = it->second.texture;
    return cudaSuccess;
}

cudaError_t cudaCreateSurfaceObject(cudaSurfaceObject_t* pSurfObject, const cudaResourceDesc* pResDesc) {
    ApiCall call("cudaCreateSurfaceObject");
    if (cudaError_t e = call.gate()) return e;
    if (!pSurfObject || !pResDesc || pResDesc->resType != cudaResourceTypeArray)
        return call.finish(cudaErrorInvalidValue);
    const ArrayObject* a = findArray(fromHandle(pResDesc->res.array.array));
    if (!a) return call.finish(cudaErrorInvalidResourceHandle);
    // Only arrays made with the load/store flag can back a surface.
    if (!(a->flags & cudaArraySurfaceLoadStore)) return call.finish(cudaErrorInvalidValue);
    uint64_t id = state().nextHandle++;
    state().surfaces.emplace(id, SurfaceObject{*pResDesc});
    *pSurfObject = id;
    return cudaSuccess;
}

cudaError_t cudaDestroySurfaceObject(cudaSurfaceObject_t surfObject) {
    ApiCall call("cudaDestroySurfaceObject");
    if (cudaError_t e = call.gate()) return e;
    if (surfObject == 0) return cudaSuccess;
    if (state().surfaces.erase(surfObject) == 0) return call.finish(cudaErrorInvalidResourceHandle);
    return cudaSuccess;
}

cudaError_t cudaGetSurfaceObjectResourceDesc(cudaResourceDesc* pResDesc, cudaSurfaceObject_t surfObject) {
    ApiCall call("cudaGetSurfaceObjectResourceDesc");
    if (cudaError_t e = call.gate()) return e;
    if (!pResDesc) return call.finish(cudaErrorInvalidValue);
    auto it = state().surfaces.find(surfObject);
    if (it == state().surfaces.end()) return call.finish(cudaErrorInvalidResourceHandle);
    *pResDesc = it->second.resource;
    return cudaSuccess;
}

}  // extern "C"

namespace cudacpu {
namespace device {

void fetchTexture2D(cudaTextureObject_t texture, float x, float y, float* out, int components) {
    Lock lock(state().mutex);
    for (int c = 0; c < components; ++c) out[c] = 0.0f;
    auto it = state().textures.find(texture);
    if (it == state().textures.end()) {
        raiseFault(cudaErrorIllegalAddress,
                   format("tex2D: texture object %llu does not exist", (unsigned long long)texture));
        return;
    }
    const cudaTextureDesc& d = it->second.texture;
    Texels t;
    if (!resolveTexels(texture, it->second, &t)) return;
    if (t.channels != components) {
        raiseFault(cudaErrorLaunchFailure, format("tex2D: %d-component fetch from texture object %llu of %d channels",
                                                  components, (unsigned long long)texture, t.channels));
        return;
    }
    state().bytes.textureFetch += static_cast<unsigned long long>(components) * 4;
    bool normalized = d.normalizedCoords != 0;
    cudaTextureAddressMode mx = effectiveMode(d.addressMode[0], normalized);
    cudaTextureAddressMode my = effectiveMode(d.addressMode[1], normalized);
    float u = toTexels(x, t.width, d.addressMode[0], normalized);
    float v = toTexels(y, t.height, d.addressMode[1], normalized);

    if (d.filterMode == cudaFilterModePoint) {
        texel(t, d, mx, my, toIndex(std::floor(u)), toIndex(std::floor(v)), out);
        return;
    }
    // Linear filtering: the four texels around (u - 0.5, v - 0.5), weighted by the fractions.
    float xb = u - 0.5f, yb = v - 0.5f;
    float fi = std::floor(xb), fj = std::floor(yb);
    float a = filterWeight(xb - fi), b = filterWeight(yb - fj);
    long i = toIndex(fi), j = toIndex(fj);
    float t00[4], t10[4], t01[4], t11[4];
    texel(t, d, mx, my, i, j, t00);
    texel(t, d, mx, my, i + 1, j, t10);
    texel(t, d, mx, my, i, j + 1, t01);
    texel(t, d, mx, my, i + 1, j + 1, t11);
    float w00 = (1.0f - a) * (1.0f - b), w10 = a * (1.0f - b), w01 = (1.0f - a) * b, w11 = a * b;
    for (int c = 0; c < components; ++c) out[c] = w00 * t00[c] + w10 * t10[c] + w01 * t01[c] + w11 * t11[c];
}

namespace {

// The bytes of a surface access, or null when it must not happen (fault or zero boundary).
unsigned char* surfaceBytes(const char* what, cudaSurfaceObject_t surface, size_t size, int xBytes, int y,
                            cudaSurfaceBoundaryMode mode) {
    auto it = state().surfaces.find(surface);
    if (it == state().surfaces.end()) {
        raiseFault(cudaErrorIllegalAddress,
                   format("%s: surface object %llu does not exist", what, (unsigned long long)surface));
        return nullptr;
    }
    ArrayObject* a = findArray(fromHandle(it->second.resource.res.array.array));
    if (!a) {
        raiseFault(cudaErrorIllegalAddress,
                   format("%s: surface object %llu uses an array that was freed", what, (unsigned long long)surface));
        return nullptr;
    }
    if (xBytes % long(size) != 0) {
        raiseFault(cudaErrorMisalignedAddress,
                   format("%s: byte column %d is not a multiple of the %zu-byte access", what, xBytes, size));
        return nullptr;
    }
    long maxX = long(a->rowBytes()) - long(size), maxY = long(a->rows()) - 1;
    if (xBytes < 0 || xBytes > maxX || y < 0 || y > maxY) {
        if (mode == cudaBoundaryModeZero) return nullptr;
        if (mode == cudaBoundaryModeClamp) {
            xBytes = xBytes < 0 ? 0 : (xBytes > maxX ? int(maxX / long(size) * long(size)) : xBytes);
            y = y < 0 ? 0 : (y > maxY ? int(maxY) : y);
        } else {
            raiseFault(cudaErrorIllegalAddress,
                       format("%s out of bounds: byte column %d, row %d of a %zu x %zu array of %zu-byte elements",
                              what, xBytes, y, a->width, a->rows(), a->elementSize));
            return nullptr;
        }
    }
    return a->data.data() + size_t(y) * a->rowBytes() + size_t(xBytes);
}

}  // namespace

void writeSurface2D(cudaSurfaceObject_t surface, const void* value, size_t size, int xBytes, int y,
                    cudaSurfaceBoundaryMode mode) {
    Lock lock(state().mutex);
    if (unsigned char* p = surfaceBytes("surf2Dwrite", surface, size, xBytes, y, mode)) {
        std::memcpy(p, value, size);
        state().bytes.surfaceWrite += size;
    }
}

void readSurface2D(cudaSurfaceObject_t surface, void* value, size_t size, int xBytes, int y,
                   cudaSurfaceBoundaryMode mode) {
    Lock lock(state().mutex);
    if (unsigned char* p = surfaceBytes("surf2Dread", surface, size, xBytes, y, mode)) {
        std::memcpy(value, p, size);
        state().bytes.surfaceRead += size;
    }
    else
        std::memset(value, 0, size);
}

}  // namespace device
}  // namespace cudacpu
