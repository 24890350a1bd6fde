// Surface loads and stores for kernels that clang compiles for the device.
//
// clang's CUDA headers give texture fetches but not surf2Dwrite and surf2Dread, which nvcc
// builds in. Each is one PTX instruction, sust.b.2d or suld.b.2d, with the boundary mode as its
// suffix; these emit the instruction nvcc emits for the element type the kernels use (float4).
// The build compares them with nvcc's PTX (cmake/compare_ptx.py).
#pragma once

#if defined(__clang__) && defined(__CUDA__)

// The boundary mode is a constant at every call, so after inlining one branch remains.
#define TYRN_BY_BOUNDARY_MODE(mode, op)             \
    switch (mode) {                                 \
        case cudaBoundaryModeClamp: op("clamp"); break; \
        case cudaBoundaryModeZero: op("zero"); break;   \
        default: op("trap"); break;                     \
    }

#define TYRN_SUST_V4(suffix)                                                                          \
    asm volatile("sust.b.2d.v4.b32." suffix " [%0, {%1, %2}], {%3, %4, %5, %6};" ::"l"(surface),       \
                 "r"(xBytes), "r"(y), "r"(__float_as_uint(value.x)), "r"(__float_as_uint(value.y)),    \
                 "r"(__float_as_uint(value.z)), "r"(__float_as_uint(value.w))                          \
                 : "memory")

#define TYRN_SULD_V4(suffix)                                                                          \
    asm volatile("suld.b.2d.v4.b32." suffix " {%0, %1, %2, %3}, [%4, {%5, %6}];"                      \
                 : "=r"(bits[0]), "=r"(bits[1]), "=r"(bits[2]), "=r"(bits[3])                         \
                 : "l"(surface), "r"(xBytes), "r"(y)                                                  \
                 : "memory")

template <class T>
__device__ void surf2Dwrite(T value, cudaSurfaceObject_t surface, int xBytes, int y,
                            cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap);

template <>
__device__ inline void surf2Dwrite<float4>(float4 value, cudaSurfaceObject_t surface, int xBytes, int y,
                                           cudaSurfaceBoundaryMode mode) {
    TYRN_BY_BOUNDARY_MODE(mode, TYRN_SUST_V4)
}

template <class T>
__device__ T surf2Dread(cudaSurfaceObject_t surface, int xBytes, int y,
                        cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap);

template <>
__device__ inline float4 surf2Dread<float4>(cudaSurfaceObject_t surface, int xBytes, int y,
                                            cudaSurfaceBoundaryMode mode) {
    unsigned int bits[4];
    TYRN_BY_BOUNDARY_MODE(mode, TYRN_SULD_V4)
    return make_float4(__uint_as_float(bits[0]), __uint_as_float(bits[1]), __uint_as_float(bits[2]),
                       __uint_as_float(bits[3]));
}

template <class T>
__device__ inline void surf2Dread(T* out, cudaSurfaceObject_t surface, int xBytes, int y,
                                  cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap) {
    *out = surf2Dread<T>(surface, xBytes, y, mode);
}

#undef TYRN_SULD_V4
#undef TYRN_SUST_V4
#undef TYRN_BY_BOUNDARY_MODE

#endif
