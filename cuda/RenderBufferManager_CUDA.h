// CUDA side of the ping-pong render buffers: allocation, release and copies between linear buffers and arrays.
#pragma once

#include <cstddef>

#include <driver_types.h>
#include <surface_types.h>
#include <texture_types.h>

namespace RenderBufferManagerCUDA {

// One page-locked host range of the pinned cache; cleanup unregisters it.
struct PinnedEntry {
    size_t bytes = 0;
};

// Bytes of one RGBA 32-bit float pixel.
constexpr size_t kBytesPerPixel = 16;

// Row pitch alignment, in bytes, of linear images that back pitch-2D textures.
// Devices ask for a power of two no larger than this (32 bytes on current
// GPUs), so a multiple of it is accepted everywhere; 16-byte pixels alone only
// meet it for some widths.
constexpr size_t kTexturePitchAlignment = 512;

// Row pitch in bytes of a linear RGBA float image of the given width that a
// pitch-2D texture accepts: width × 16 rounded up to kTexturePitchAlignment.
// A width of 0 or less gives 0.
size_t texturePitchBytes(int width);

// Copy kind for moving data between a CUDA array and this linear buffer:
// device and managed memory give device-to-device; host memory gives
// device-to-host when copying to the buffer (toHost) and host-to-device when
// copying from it. A buffer the runtime does not know is taken as device memory.
cudaMemcpyKind getMemcpyKindForBuffer(const void* buffer, bool toHost);

// Allocates one ping-pong set of width × height RGBA float pixels: two
// surface-capable arrays with a texture object (clamp, linear filtering,
// normalised coordinates, element reads) and a surface object each. (No linear
// buffers: the passes read and write only the arrays.) The outputs are written
// only on success; on failure everything made so far is released. stream and
// dstImg are not used; totalPasses only appears in the log.
bool initialize(cudaTextureObject_t* texA, cudaTextureObject_t* texB,
                cudaSurfaceObject_t* surfA, cudaSurfaceObject_t* surfB,
                cudaArray_t* arrayA, cudaArray_t* arrayB,
                cudaStream_t stream, int width, int height, const void* dstImg,
                int totalPasses);

// Copies height rows of width × 16 bytes from a linear buffer (host or device
// memory, rows srcPitch bytes apart) into the array at (0, 0). Returns once the
// copy is complete.
bool copyBufferToArray(cudaStream_t stream, const float* src, cudaArray_t dst,
                       int width, int height, size_t srcPitch);

// Copies the array into a linear buffer (host or device memory, rows dstPitch
// bytes apart). Returns once the copy is complete.
bool copyArrayToBuffer(cudaStream_t stream, cudaArray_t src, float* dst,
                       int width, int height, size_t dstPitch);

// Releases a ping-pong set; zero or null handles are skipped. finalInA is not used.
void cleanup(bool finalInA, cudaTextureObject_t texA, cudaTextureObject_t texB,
             cudaSurfaceObject_t surfA, cudaSurfaceObject_t surfB,
             cudaArray_t arrayA, cudaArray_t arrayB);

}  // namespace RenderBufferManagerCUDA
