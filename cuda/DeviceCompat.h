// Device syntax for kernel sources that build both with nvcc and, for tests, with the C++ compiler.
//
// Include first in every .cu file. Every launch is written
//     TYRN_LAUNCH(kernel, grid, block, stream, arg1, arg2, ...);
// Under nvcc that is `kernel<<<grid, block, 0, stream>>>(arg1, arg2, ...)` and this header adds
// nothing else. Built with QUORVEL_CPU_CUDA (the test build, linked against the CPU stand-in of
// the runtime) the arguments are converted to the kernel's parameter types and captured by value,
// and the loop over grid and block is queued on the stream: it runs when the stream is
// synchronised, each thread with its own copy of the arguments. Kernels use one thread per pixel:
// no shared memory, no __syncthreads, no atomics.
#pragma once

#include <cuda_runtime.h>

#if defined(__CUDACC__)

#define TYRN_LAUNCH(kernel, grid, block, stream, ...) kernel<<<(grid), (block), 0, (stream)>>>(__VA_ARGS__)

#include "cuda/ClangSurfaces.h"

#else  // host compiler

#include <math.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#ifndef __launch_bounds__
#define __launch_bounds__(...)
#endif

// Device math that the host library lacks. The fast intrinsics (__expf, __fdividef, ...) use the
// accurate host function: results agree with the GPU within the intrinsics' documented error.
// rsqrt and sinpi/cospi are C23 functions that newer C libraries declare too; as templates these
// give way to such a declaration instead of clashing with it.
template <class = void>
inline float rsqrtf(float x) { return 1.0f / sqrtf(x); }
template <class = void>
inline double rsqrt(double x) { return 1.0 / sqrt(x); }
template <class = void>
inline float sinpif(float x) { return static_cast<float>(sin(3.14159265358979323846 * x)); }
template <class = void>
inline float cospif(float x) { return static_cast<float>(cos(3.14159265358979323846 * x)); }
inline float rcbrtf(float x) { return 1.0f / cbrtf(x); }
inline float __saturatef(float x) { return x >= 1.0f ? 1.0f : (x > 0.0f ? x : 0.0f); }  // NaN gives 0
inline float __fdividef(float x, float y) { return x / y; }
inline float __expf(float x) { return expf(x); }
inline float __exp10f(float x) { return powf(10.0f, x); }
inline float __logf(float x) { return logf(x); }
inline float __log2f(float x) { return log2f(x); }
inline float __log10f(float x) { return log10f(x); }
inline float __powf(float x, float y) { return powf(x, y); }
inline float __sinf(float x) { return sinf(x); }
inline float __cosf(float x) { return cosf(x); }
inline float __tanf(float x) { return tanf(x); }
inline void __sincosf(float x, float* s, float* c) { *s = sinf(x); *c = cosf(x); }
inline float __fadd_rn(float a, float b) { return a + b; }
inline float __fsub_rn(float a, float b) { return a - b; }
inline float __fmul_rn(float a, float b) { return a * b; }
inline float __fdiv_rn(float a, float b) { return a / b; }
inline float __fmaf_rn(float a, float b, float c) { return fmaf(a, b, c); }
inline float __fsqrt_rn(float x) { return sqrtf(x); }
inline float __frsqrt_rn(float x) { return 1.0f / sqrtf(x); }
inline float __frcp_rn(float x) { return 1.0f / x; }

namespace tyrn_cpu {
// Float to integer as the GPU converts: NaN gives 0 and out-of-range values saturate.
template <class Int>
inline Int saturatingConvert(float rounded) {
    if (rounded != rounded) return 0;
    if (rounded <= static_cast<float>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
    if (rounded >= static_cast<float>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
    return static_cast<Int>(rounded);
}
}  // namespace tyrn_cpu

inline int __float2int_rn(float x) { return tyrn_cpu::saturatingConvert<int>(nearbyintf(x)); }  // ties to even
inline int __float2int_rz(float x) { return tyrn_cpu::saturatingConvert<int>(truncf(x)); }
inline int __float2int_rd(float x) { return tyrn_cpu::saturatingConvert<int>(floorf(x)); }
inline int __float2int_ru(float x) { return tyrn_cpu::saturatingConvert<int>(ceilf(x)); }
inline unsigned int __float2uint_rn(float x) { return tyrn_cpu::saturatingConvert<unsigned int>(nearbyintf(x)); }
inline unsigned int __float2uint_rz(float x) { return tyrn_cpu::saturatingConvert<unsigned int>(truncf(x)); }
inline float __int2float_rn(int x) { return static_cast<float>(x); }
inline float __uint2float_rn(unsigned int x) { return static_cast<float>(x); }
inline int __float_as_int(float x) { int i; std::memcpy(&i, &x, sizeof i); return i; }
inline unsigned int __float_as_uint(float x) { unsigned int i; std::memcpy(&i, &x, sizeof i); return i; }
inline float __int_as_float(int i) { float x; std::memcpy(&x, &i, sizeof x); return x; }
inline float __uint_as_float(unsigned int i) { float x; std::memcpy(&x, &i, sizeof x); return x; }

// The integer and float min/max overloads that CUDA offers in device and host code.
inline int min(int a, int b) { return a < b ? a : b; }
inline int max(int a, int b) { return a > b ? a : b; }
inline unsigned int min(unsigned int a, unsigned int b) { return a < b ? a : b; }
inline unsigned int max(unsigned int a, unsigned int b) { return a > b ? a : b; }
inline long long min(long long a, long long b) { return a < b ? a : b; }
inline long long max(long long a, long long b) { return a > b ? a : b; }
inline unsigned long long min(unsigned long long a, unsigned long long b) { return a < b ? a : b; }
inline unsigned long long max(unsigned long long a, unsigned long long b) { return a > b ? a : b; }
inline float min(float a, float b) { return fminf(a, b); }
inline float max(float a, float b) { return fmaxf(a, b); }
inline double min(double a, double b) { return fmin(a, b); }
inline double max(double a, double b) { return fmax(a, b); }

#if defined(QUORVEL_CPU_CUDA)

#include <memory>
#include <tuple>
#include <utility>

#include "cuda/CudaCpuDeviceHooks.h"

// Keep CUDA's own declarations of the built-in variables out: they are defined below.
#define __DEVICE_LAUNCH_PARAMETERS_H__

// The CPU build runs one thread after another, so shared memory would silently become
// per-thread memory; using it is a compile error instead.
#undef __shared__
#define __shared__ tyrn_shared_memory_is_not_available_in_the_cpu_build

namespace tyrn_cpu {

// Coordinates of the thread that runs now on this host thread; set before each kernel call.
inline thread_local cudacpu::device::ThreadPosition currentThread{};
inline const cudacpu::device::ThreadPosition& position() { return currentThread; }

template <class T> struct Texel;
template <> struct Texel<float> {
    static constexpr int components = 1;
    static float make(const float* v) { return v[0]; }
};
template <> struct Texel<float1> {
    static constexpr int components = 1;
    static float1 make(const float* v) { return make_float1(v[0]); }
};
template <> struct Texel<float2> {
    static constexpr int components = 2;
    static float2 make(const float* v) { return make_float2(v[0], v[1]); }
};
template <> struct Texel<float4> {
    static constexpr int components = 4;
    static float4 make(const float* v) { return make_float4(v[0], v[1], v[2], v[3]); }
};

template <class... Params, class... Args>
inline void launch(const char* name, void (*kernel)(Params...), dim3 grid, dim3 block, cudaStream_t stream,
                   Args&&... args) {
    static_assert(sizeof...(Params) == sizeof...(Args), "kernel launched with the wrong number of arguments");
    // Converted to the parameter types now, as a real launch does; each thread then gets its
    // own copy, so a kernel that changes a by-value parameter affects only itself.
    auto captured = std::make_shared<std::tuple<std::decay_t<Params>...>>(std::forward<Args>(args)...);
    cudacpu::device::launchKernel(name, grid, block, stream,
                                  [kernel, captured](const cudacpu::device::ThreadPosition& p) {
                                      currentThread = p;
                                      std::apply(kernel, *captured);
                                  });
}

}  // namespace tyrn_cpu

#define threadIdx (::tyrn_cpu::position().threadIdx)
#define blockIdx (::tyrn_cpu::position().blockIdx)
#define blockDim (::tyrn_cpu::position().blockDim)
#define gridDim (::tyrn_cpu::position().gridDim)
inline constexpr int warpSize = 32;

#define TYRN_LAUNCH(kernel, grid, block, stream, ...) \
    ::tyrn_cpu::launch(#kernel, kernel, (grid), (block), (stream), ##__VA_ARGS__)

template <class T>
inline T tex2D(cudaTextureObject_t texture, float x, float y) {
    float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    cudacpu::device::fetchTexture2D(texture, x, y, v, tyrn_cpu::Texel<T>::components);
    return tyrn_cpu::Texel<T>::make(v);
}

template <class T>
inline void tex2D(T* out, cudaTextureObject_t texture, float x, float y) {
    *out = tex2D<T>(texture, x, y);
}

template <class T>
inline void surf2Dwrite(T value, cudaSurfaceObject_t surface, int xBytes, int y,
                        cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap) {
    static_assert(std::is_trivially_copyable<T>::value, "surface elements are plain values");
    cudacpu::device::writeSurface2D(surface, &value, sizeof(T), xBytes, y, mode);
}

template <class T>
inline T surf2Dread(cudaSurfaceObject_t surface, int xBytes, int y, cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap) {
    static_assert(std::is_trivially_copyable<T>::value, "surface elements are plain values");
    T value{};
    cudacpu::device::readSurface2D(surface, &value, sizeof(T), xBytes, y, mode);
    return value;
}

template <class T>
inline void surf2Dread(T* out, cudaSurfaceObject_t surface, int xBytes, int y,
                       cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap) {
    *out = surf2Dread<T>(surface, xBytes, y, mode);
}

template <class T>
inline T __ldg(const T* p) { return *p; }

#endif  // QUORVEL_CPU_CUDA

#endif  // host compiler
