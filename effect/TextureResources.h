// Texture resources of an effect definition: compiled-in EXR images turned into CUDA textures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <cuda_runtime_api.h>

#include "core/XMLEffectDefinition.h"
#include "cuda/CudaHandles.h"
#include "effect/EmbeddedResources.h"
#include "cuda/KernelParameters.h"

// One resource as loaded for an instance. It owns its array and texture (move-only), so a
// record dropped from its list releases them.
struct BundledResourceCache {
    cudahandles::ArrayHandle array;      // before the texture, which reads it and goes first
    cudahandles::TextureObject texture;
    int32_t width = 0;       // decoded image size, pixels
    int32_t height = 0;
    int32_t channels = 0;    // as the embedded entry records it
    std::string name;        // the resource's name in the definition
    int32_t samplerMode = 0;  // 1 "nearest", 0 linear
    int32_t wrapMode = 0;     // 0 clamp, 1 "repeat", 2 "mirror"
};

// Images larger than this on either side are refused before anything is allocated for
// them: 8192 x 8192 RGBA floats already take 1 GiB.
constexpr int kMaxBundledResourceSide = 8192;

// Our own checks of an embedded EXR's header before tinyexr decodes it: the bytes parse as
// an EXR header, the data window is 1 to kMaxBundledResourceSide pixels per side, and a
// declared chunk count fits that window. On false `reason` says why. Never throws.
bool checkEmbeddedExrHeader(const unsigned char* data, size_t size, std::string& reason);

// Finds the compiled-in bytes of a resource key; findEmbeddedResource unless a caller
// (a test) brings its own table.
using EmbeddedResourceLookup = std::function<const EmbeddedResource*(const std::string& key)>;

// Loads every texture resource the definition declares, in order, and appends one record
// per resource that loaded; a resource that fails is logged and skipped and leaves no GPU
// object behind. Returns the number loaded by this call.
size_t tyrnLoadBundledResources(const XMLEffectDefinition& definition, std::vector<BundledResourceCache>& caches);
size_t tyrnLoadBundledResources(const std::vector<XMLEffectDefinition::ResourceDef>& resources,
                                std::vector<BundledResourceCache>& caches,
                                const EmbeddedResourceLookup& lookup = findEmbeddedResource);

// Writes the first MAX_BUNDLED_RESOURCES records into the kernel record. The name
// pointers in it stay valid while `caches` is left unchanged.
void tyrnPopulateBundledResources(const std::vector<BundledResourceCache>& caches, BundledResources& record);

// Releases every texture and array and empties the list; harmless on an empty list.
void tyrnFreeBundledResources(std::vector<BundledResourceCache>& caches);
