// HD marks small inline functions that compile as device code under nvcc and as plain C++ elsewhere.
// HD_FLAT marks those that must never be a call on the device: a kernel hands them its by-value
// parameter records (a record whose address reaches a call is copied, whole, into every thread's
// local memory; inlined, the function reads the record where the launch put it), or a call would
// pass their arguments or results through local memory.
#pragma once

#ifdef __CUDACC__
#define HD __host__ __device__ inline
#define HD_FLAT __host__ __device__ __forceinline__
#else
#define HD inline
#define HD_FLAT inline
#endif
