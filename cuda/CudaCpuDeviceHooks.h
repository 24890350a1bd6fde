// Entry points of the CPU CUDA stand-in that device code compiled by the C++ compiler reaches
// through cuda/DeviceCompat.h: kernel launches, texture fetches and surface accesses.
#pragma once

#include <cstddef>
#include <functional>

#include <cuda_runtime_api.h>

#define CUDACPU_API __attribute__((visibility("default")))

namespace cudacpu {
namespace device {

// Where one thread of a launch sits in its grid.
struct ThreadPosition {
    uint3 blockIdx;
    uint3 threadIdx;
    dim3 blockDim;
    dim3 gridDim;
};

// Runs one thread of a kernel; the launch header sets the thread coordinates of its own
// module and calls the kernel with the arguments captured at launch time.
using ThreadBody = std::function<void(const ThreadPosition&)>;

// Checks the launch configuration and stream, then queues the whole grid on the stream; the
// grid runs, block after block and thread after thread, when the stream is synchronised.
// Returns the launch error, which is also stored as the calling thread's last error.
CUDACPU_API cudaError_t launchKernel(const char* kernelName, dim3 grid, dim3 block, cudaStream_t stream,
                                     ThreadBody body);

// Fetches `components` floats (1, 2 or 4) from a 2-D texture at (x, y) with the texture's own
// addressing, filtering and coordinate rules. A fetch that cannot be served is a kernel fault.
CUDACPU_API void fetchTexture2D(cudaTextureObject_t texture, float x, float y, float* out, int components);

// Surface accesses of `size` bytes at byte column xBytes and row y; out-of-range accesses in
// trap mode are kernel faults (the access does not happen and the launch stops).
CUDACPU_API void writeSurface2D(cudaSurfaceObject_t surface, const void* value, size_t size, int xBytes, int y,
                                cudaSurfaceBoundaryMode mode);
CUDACPU_API void readSurface2D(cudaSurfaceObject_t surface, void* value, size_t size, int xBytes, int y,
                               cudaSurfaceBoundaryMode mode);

}  // namespace device
}  // namespace cudacpu
