// Surface loads and stores for kernels that clang compiles for the device.
//
// clang's CUDA headers give texture fetches but not surf2Dwrite and surf2Dread, which nvcc
// turns into one PTX instruction each (sust.b.2d / suld.b.2d with the boundary mode as its
// suffix). These emit the same instruction for the element types the kernels use.
#pragma once

#if defined(__clang__) && defined(__CUDA__)

namespace tyrn_clang {
// A boundary mode names one instruction suffix; the mode is a constant at every call, so after
// inlining only one branch remains.
#define TYRN_SURFACE_BY_MODE(mode, stmt_trap, stmt_clamp, stmt_zero) \
    switch (mode) {                                                  \
    case cudaBoundaryModeClamp: stmt_clamp; break;                   \
    case cudaBoundaryModeZero: stmt_zero; break;                     \
    default: stmt_trap; break;                                       \
    }
}  // namespace tyrn_clang

template <class T>
__device__ void surf2Dwrite(T value, cudaSurfaceObject_t surface, int xBytes, int y,
                            cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap);
template <class T>
__device__ void surf2Dread(T* out, cudaSurfaceObject_t surface, int xBytes, int y,
                           cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap);

#define TYRN_SUST_V4(suffix)                                                                \
    asm volatile("sust.b.2d.v4.b32." suffix " [%0, {%1, %2}], {%3, %4, %5, %6};" ::"l"(surface), \
                 "r"(xBytes), "r"(y), "r"(__float_as_uint(value.x)), "r"(__float_as_uint(value.y)), \
                 "r"(__float_as_uint(value.z)), "r"(__float_as_uint(value.w))                 \
                 : "memory")

template <>
__device__ inline void surf2Dwrite<float4>(float4 value, cudaSurfaceObject_t surface, int xBytes, int y,
                                           cudaSurfaceBoundaryMode mode) {
    TYRN_SURFACE_BY_MODE(mode, TYRN_SUST_V4("trap"), TYRN_SUST_V4("clamp"), TYRN_SUST_V4("zero"))
}

#define TYRN_SULD_V4(suffix)                                                                      \
    asm volatile("suld.b.2d.v4.b32." suffix " {%0, %1, %2, %3}, [%4, {%5, %6}];"                  \
                 : "=r"(r0), "=r"(r1), "=r"(r2), "=r"(r3)                                         \
                 : "l"(surface), "r"(xBytes), "r"(y)                                              \
                 : "memory")

template <>
__device__ inline void surf2Dread<float4>(float4* out, cudaSurfaceObject_t surface, int xBytes, int y,
                                          cudaSurfaceBoundaryMode mode) {
    unsigned int r0, r1, r2, r3;
    TYRN_SURFACE_BY_MODE(mode, TYRN_SULD_V4("trap"), TYRN_SULD_V4("clamp"), TYRN_SULD_V4("zero"))
    *out = make_float4(__uint_as_float(r0), __uint_as_float(r1), __uint_as_float(r2), __uint_as_float(r3));
}

#undef TYRN_SULD_V4
#undef TYRN_SUST_V4
#undef TYRN_SURFACE_BY_MODE

#endif
