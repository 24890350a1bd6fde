// Move-only owners of CUDA device memory, arrays, texture objects, surface objects and streams.
#pragma once

#include <utility>

#include <cuda_runtime_api.h>

namespace cudahandles {

// Owner of one CUDA handle: the destructor gives it back to the runtime and
// never throws; release() hands it over to a caller that keeps it from then on.
// Destroy is the runtime call that frees a non-empty handle.
template <typename Handle, cudaError_t (*Destroy)(Handle)>
class Owned {
public:
    explicit Owned(Handle h = Handle()) : handle(h) {}
    ~Owned() { reset(); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Owned(Owned&& o) noexcept : handle(std::exchange(o.handle, Handle())) {}
    Owned& operator=(Owned&& o) noexcept {
        std::swap(handle, o.handle);
        return *this;
    }

    Handle get() const { return handle; }
    Handle* out() { reset(); return &handle; }
    Handle release() { return std::exchange(handle, Handle()); }
    void reset() { destroy(); }
    // Like reset(), with the runtime's answer for a caller that reports a failed release
    // (cudaSuccess when empty). The owner is empty afterwards either way.
    cudaError_t destroy() { return handle ? Destroy(std::exchange(handle, Handle())) : cudaSuccess; }

private:
    Handle handle;
};

using DeviceMemory = Owned<void*, cudaFree>;
using ArrayHandle = Owned<cudaArray_t, cudaFreeArray>;
using TextureObject = Owned<cudaTextureObject_t, cudaDestroyTextureObject>;
using SurfaceObject = Owned<cudaSurfaceObject_t, cudaDestroySurfaceObject>;

// Work still queued on a stream completes before the stream is destroyed, so nothing the
// owner issued runs after it let go.
inline cudaError_t synchronizeAndDestroyStream(cudaStream_t stream) {
    cudaStreamSynchronize(stream);
    return cudaStreamDestroy(stream);
}
using StreamHandle = Owned<cudaStream_t, synchronizeAndDestroyStream>;

}  // namespace cudahandles
