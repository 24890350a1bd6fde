// Move-only owners of CUDA device memory, arrays, texture objects and surface objects.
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
    void reset() {
        if (handle) Destroy(std::exchange(handle, Handle()));
    }

private:
    Handle handle;
};

using DeviceMemory = Owned<void*, cudaFree>;
using ArrayHandle = Owned<cudaArray_t, cudaFreeArray>;
using TextureObject = Owned<cudaTextureObject_t, cudaDestroyTextureObject>;
using SurfaceObject = Owned<cudaSurfaceObject_t, cudaDestroySurfaceObject>;

}  // namespace cudahandles
