// GPU textures over host images and the instance's work buffers: zero-copy views of device
// memory, array copies of everything else, and 1 x 1 colour textures.
#pragma once

#include <string>

#include <driver_types.h>
#include <texture_types.h>

#include "cuda/CudaHandles.h"

// One input's image as a GPU texture, kept across frames. It owns its texture and array, so
// it is move-only and dropping it releases them.
struct TextureCache {
    cudahandles::ArrayHandle array;      // copy of the image; empty for a zero-copy view. Declared
                                         // before the texture, which reads it and goes first.
    cudahandles::TextureObject texture;
    const void* source = nullptr;        // the host image's pixels at creation
    int width = 0;
    int height = 0;
    std::string platform;                // "cuda" for every texture made here
    bool linear = false;                 // zero-copy pitch-2D view over `source`
};

// What the CUDA pointer query says of an address. The runtime's error state is
// cleared afterwards, so a failed query never surfaces as a later launch error.
struct PointerKind {
    bool known = false;                             // the query succeeded
    cudaMemoryType type = cudaMemoryTypeUnregistered;
    std::string error;                              // the runtime's text when it failed
};
PointerKind queryPointerKind(const void* pointer);

// Device memory in the strict sense: managed memory counts as host memory here.
bool isDeviceMemory(const void* pointer);

// Texture over a linear RGBA float image (pitch-2D resource): clamp, linear filtering,
// element reads, normalised coordinates. 0 on failure, with the runtime's code in *error.
cudaTextureObject_t createPitch2DTexture(const void* pixels, int width, int height, size_t pitchBytes,
                                         cudaError_t* error);

// Texture over a float RGBA array, with the same sampling as above.
cudaTextureObject_t createArrayTexture(cudaArray_t array, cudaError_t* error);

// A 1 x 1 texture of one colour; the array goes to *outArray. 0 (and a null array) on failure.
cudaTextureObject_t tyrnCreate1x1Texture(const float colour[4], cudaArray_t* outArray);

// How an input's texture is made this frame.
struct TextureUploadContext {
    bool cudaFallback = false;          // the host profile never lets device memory be viewed in place
    cudaStream_t deviceCopyStream = 0;  // copies from device memory go here (host copies: the default stream)
};

// Makes the texture of one host image into `entry`, releasing what it held: a zero-copy view
// when the pixels are device memory and the profile allows it, else a copy into a new array.
// Every copy has completed when this returns. False (entry untouched) on failure.
bool makeInputTexture(const std::string& name, int width, int height, const void* pixels, int pitchBytes,
                      const TextureUploadContext& context, TextureCache& entry);

// Refreshes an entry from the same-sized image at `pixels`: a view is re-made over the
// pointer, an array is copied into again (its texture object stays). False on failure; a
// view that cannot be re-made leaves the entry without a texture.
bool refreshInputTexture(const std::string& name, TextureCache& entry, const void* pixels,
                         int pitchBytes, const TextureUploadContext& context);

// Destroys the entry's texture and frees its array (a view owns no array); the entry is
// left without GPU objects, so releasing twice is harmless.
void releaseInputTexture(TextureCache& entry);

// What the cache rule does with an image: make a first texture, refresh the entry in
// place, or replace it (new pointer or size). An array entry made from the same device
// pointer is refreshed, not remade: its view was refused (profile or pitch), and trying
// again every frame would allocate an array per frame.
enum class TextureCacheStep { Create, Refresh, Recreate };
TextureCacheStep chooseTextureCacheStep(const TextureCache* entry, const void* pixels,
                                        int width, int height);
