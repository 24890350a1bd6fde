// Decoding of compiled-in EXR texture resources and their CUDA arrays and texture objects.
#include "effect/TextureResources.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include <tinyexr.h>

#include "core/Logger.h"
#include "cuda/ImageDescriptors.h"
#include "cuda/CudaCheck.h"

namespace {

Logger& logger() { return *Logger::getInstance(); }

// The resource key: the file name without its last extension ("noise.v2.exr" -> "noise.v2").
std::string lookupKey(const std::string& file) {
    const std::string::size_type dot = file.rfind('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}

// Any text other than "nearest", including an empty or misspelled one, gives mode 0, which upload
// turns into linear filtering.
int samplerModeOf(const std::string& sampler) { return sampler == "nearest" ? 1 : 0; }

// Unknown wrap text gives 0, which addressModeOf maps to clamping.
int wrapModeOf(const std::string& wrap) {
    if (wrap == "repeat") return 1;
    if (wrap == "mirror") return 2;
    return 0;
}

cudaTextureAddressMode addressModeOf(int wrapMode) {
    switch (wrapMode) {
        case 1: return cudaAddressModeWrap;
        case 2: return cudaAddressModeMirror;
        default: return cudaAddressModeClamp;
    }
}

// The deleter frees the decoder's float buffer with std::free whenever a DecodedPixels goes out of
// scope, including every early return in decodeChecked.
struct MallocFree {
    void operator()(float* p) const noexcept { std::free(p); }
};
using DecodedPixels = std::unique_ptr<float, MallocFree>;

// tinyexr's error texts are allocated by it and must be handed back.
class ExrError {
public:
    ExrError() = default;
    ~ExrError() {
        if (text) FreeEXRErrorMessage(text);
    }
    ExrError(const ExrError&) = delete;
    ExrError& operator=(const ExrError&) = delete;
    // The decoder writes its message pointer through this address; the destructor then frees it
    // exactly once.
    const char** out() { return &text; }
    const char* describe() const { return text ? text : "unknown error"; }

private:
    const char* text = nullptr;
};

// Both bounds are inclusive: 1 and kMaxBundledResourceSide pass, 0 fails.
bool sideAllowed(long long side) { return side >= 1 && side <= kMaxBundledResourceSide; }

// What our own checks need of an EXR header, read here rather than by tinyexr (whose header
// parse keeps memory when it fails).
struct HeaderFacts {
    bool hasWindow = false;
    int32_t window[4] = {0, 0, 0, 0};  // x min, y min, x max, y max, corners included
    int compression = 0;
    bool tiled = false;
    uint32_t tileWidth = 0, tileHeight = 0;
    long long chunkCount = 0;          // 0 when none is declared
};

// memcpy reads four bytes at any alignment, in the machine's byte order.
int32_t readInt32(const unsigned char* p) {
    int32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

// Walks the attributes of the first header; false with `reason` when they do not hold together.
bool readHeaderFacts(const unsigned char* data, size_t size, HeaderFacts& facts, std::string& reason) {
    constexpr int32_t kMagic = 20000630;
    constexpr uint32_t kTiledFlag = 0x200;
    if (size < 8 || readInt32(data) != kMagic) {
        reason = "not an OpenEXR file";
        return false;
    }
    // The version field's tiled bit marks a tiled file; a "tiles" attribute below sets the same
    // flag.
    facts.tiled = (static_cast<uint32_t>(readInt32(data + 4)) & kTiledFlag) != 0;
    size_t pos = 8;
    // Reads a NUL-terminated string of at most 256 bytes starting at pos and moves pos past its
    // NUL, so "dataWindow" advances 11 bytes; it fails when no NUL lies within that window or
    // before the end of the data.
    auto text = [&](std::string& out) {
        const size_t end = std::min(size, pos + 256);
        const void* nul = std::memchr(data + pos, 0, end - pos);
        if (!nul) return false;
        out.assign(reinterpret_cast<const char*>(data + pos), static_cast<const unsigned char*>(nul) - (data + pos));
        pos += out.size() + 1;
        return true;
    };
    for (;;) {
        // The attribute list ends with a zero byte where the next name would start; running out of
        // data first is an error.
        if (pos >= size) {
            reason = "the header ends early";
            return false;
        }
        if (data[pos] == 0) break;
        std::string name, type;
        // The final check makes sure the four-byte length field fits in what is left.
        if (!text(name) || !text(type) || size - pos < 4) {
            reason = "damaged header";
            return false;
        }
        const int32_t length = readInt32(data + pos);
        pos += 4;
        // The length is checked against the bytes left, so every value read stays inside the
        // buffer: with 10 bytes left a 16-byte box is refused.
        if (length < 0 || static_cast<size_t>(length) > size - pos) {
            reason = "header attribute " + name + " longer than the file";
            return false;
        }
        const unsigned char* value = data + pos;
        // Only attributes with the expected type and length are recorded; all others are skipped
        // by their length, and a later duplicate overwrites an earlier one.
        if (name == "dataWindow" && type == "box2i" && length == 16) {
            for (int i = 0; i < 4; ++i) facts.window[i] = readInt32(value + 4 * i);
            facts.hasWindow = true;
        } else if (name == "compression" && length == 1) {
            facts.compression = value[0];
        } else if (name == "chunkCount" && type == "int" && length == 4) {
            facts.chunkCount = readInt32(value);
        } else if (name == "tiles" && type == "tiledesc" && length == 9) {
            facts.tiled = true;
            facts.tileWidth = static_cast<uint32_t>(readInt32(value));
            facts.tileHeight = static_cast<uint32_t>(readInt32(value + 4));
        }
        pos += static_cast<size_t>(length);
    }
    // Without a data window no size can be measured, so the file is refused.
    if (!facts.hasWindow) {
        reason = "the header has no data window";
        return false;
    }
    return true;
}

// Scanlines per chunk of each compression tinyexr reads.
long long linesPerChunk(int compression) {
    // Any other compression counts one line per chunk, which gives the largest bound for a given
    // height.
    switch (compression) {
    case TINYEXR_COMPRESSIONTYPE_ZIP: return 16;
    case TINYEXR_COMPRESSIONTYPE_PIZ: return 32;
    default: return 1;
    }
}

// The most chunks a file of this window can hold. A tiled file has at most four times the
// tiles of its full-resolution level over all its levels (ripmaps have fewer).
long long mostChunks(const HeaderFacts& facts, long long width, long long height) {
    if (facts.tiled) {
        // A tiled file with a zero tile size, or with no tiles attribute, allows 0 chunks, so only
        // an undeclared count passes.
        if (facts.tileWidth < 1 || facts.tileHeight < 1) return 0;
        // Ceiling division: a 100x64 window with 32x32 tiles gives 4 across and 2 down, so at most
        // 32 chunks.
        const long long across = (width + facts.tileWidth - 1) / facts.tileWidth;
        const long long down = (height + facts.tileHeight - 1) / facts.tileHeight;
        return 4 * across * down;
    }
    const long long lines = linesPerChunk(facts.compression);
    // A 100-line ZIP file allows (100 + 15) / 16 = 7 chunks.
    return (height + lines - 1) / lines;
}

// Reads only the EXR header, so an oversized image or a damaged chunk table is refused
// before anything is decoded into memory. On false `reason` says why.
bool checkHeader(const unsigned char* data, size_t size, std::string& reason) {
    if (!data || size == 0) {
        reason = "no image data";
        return false;
    }
    HeaderFacts facts;
    if (!readHeaderFacts(data, size, facts, reason)) return false;
    // The corners are 32-bit and may be anything in a damaged file: measure in 64 bits.
    const long long width = static_cast<long long>(facts.window[2]) - facts.window[0] + 1;
    const long long height = static_cast<long long>(facts.window[3]) - facts.window[1] + 1;
    if (!sideAllowed(width) || !sideAllowed(height)) {
        reason = "image size " + std::to_string(width) + "x" + std::to_string(height) + " outside 1 to " +
                 std::to_string(kMaxBundledResourceSide) + " pixels per side";
        return false;
    }
    // tinyexr sizes its chunk table by a declared count (0 when none is declared): a negative
    // one throws out of it, a huge one allocates without bound.
    const long long allowedChunks = mostChunks(facts, width, height);
    // A declared count of 0 passes, since 0 is never above the bound.
    if (facts.chunkCount < 0 || facts.chunkCount > allowedChunks) {
        reason = "chunk count " + std::to_string(facts.chunkCount) + " outside 0 to " + std::to_string(allowedChunks) +
                 " for its data window";
        return false;
    }
    return true;
}

// Decodes one entry into RGBA floats; null (with the ERROR line written) when it cannot.
// No exception leaves it: a resource that throws fails alone, like any other.
DecodedPixels decodeChecked(const std::string& name, const EmbeddedResource& entry, int& width, int& height);

// Any exception from decoding is logged and becomes null, so the loading loop goes on to the next
// resource.
DecodedPixels decode(const std::string& name, const EmbeddedResource& entry, int& width, int& height) {
    try {
        return decodeChecked(name, entry, width, height);
    } catch (const std::exception& e) {
        logger().logMessage(LogLevel::ERROR, "Failed to decode EXR '%s': %s", name.c_str(), e.what());
    } catch (...) {
        logger().logMessage(LogLevel::ERROR, "Failed to decode EXR '%s': %s", name.c_str(), "unknown exception");
    }
    return nullptr;
}

DecodedPixels decodeChecked(const std::string& name, const EmbeddedResource& entry, int& width, int& height) {
    std::string reason;
    // The header goes through the public wrapper, so a throw while checking it also becomes a
    // logged failure.
    if (!checkEmbeddedExrHeader(entry.data, static_cast<size_t>(entry.size), reason)) {
        logger().logMessage(LogLevel::ERROR, "Failed to decode EXR '%s': %s", name.c_str(), reason.c_str());
        return nullptr;
    }
    logger().logMessage(LogLevel::DEBUG, "[loadBundledResources] About to call LoadEXRFromMemory (size=%zu)",
                     static_cast<size_t>(entry.size));
    float* rgba = nullptr;
    ExrError error;
    const int status =
        LoadEXRFromMemory(&rgba, &width, &height, entry.data, static_cast<size_t>(entry.size), error.out());
    // The buffer is owned before the status is checked, so one returned together with a failure
    // status is freed as well.
    DecodedPixels pixels(rgba);
    logger().logMessage(LogLevel::DEBUG, "[loadBundledResources] LoadEXRFromMemory returned %d, pixels=%p", status,
                     static_cast<void*>(rgba));
    if (status != TINYEXR_SUCCESS || !pixels) {
        logger().logMessage(LogLevel::ERROR, "Failed to decode EXR '%s': %s", name.c_str(), error.describe());
        return nullptr;
    }
    // The decoded size, not the header's, sizes the GPU array, so it is checked again.
    if (!sideAllowed(width) || !sideAllowed(height)) {
        logger().logMessage(LogLevel::ERROR, "Failed to decode EXR '%s': %s", name.c_str(), "decoded size out of range");
        return nullptr;
    }
    return pixels;
}

// Uploads the pixels into a new array and makes the texture over it; on failure nothing
// stays allocated and the record is left without GPU objects.
bool upload(const float* pixels, BundledResourceCache& cache) {
    const std::string& name = cache.name;
    logger().logMessage(LogLevel::DEBUG, "[loadBundledResources] Creating CUDA texture %dx%d", cache.width,
                     cache.height);
    const cudaChannelFormatDesc format = imagedesc::rgbaFloatFormat();
    cudaArray_t rawArray = nullptr;
    logger().logMessage(LogLevel::DEBUG, "[loadBundledResources] Calling cudaMallocArray");
    cudaError_t err = cudaMallocArray(&rawArray, &format, static_cast<size_t>(cache.width),
                                      static_cast<size_t>(cache.height));
    logger().logMessage(LogLevel::DEBUG, "[loadBundledResources] cudaMallocArray returned %d", static_cast<int>(err));
    if (!checkCuda(err, "Failed to allocate CUDA array for '%s': %s", name.c_str(), cudaGetErrorString(err)))
        return false;
    // From here the handle owns the array, so each failed step below releases it.
    cudahandles::ArrayHandle array(rawArray);

    // Four floats per pixel with no padding, so the source pitch equals the row width: a 256-pixel
    // row is 4096 bytes.
    const size_t rowBytes = static_cast<size_t>(cache.width) * 4 * sizeof(float);
    logger().logMessage(LogLevel::DEBUG, "[loadBundledResources] Calling cudaMemcpy2DToArray");
    err = cudaMemcpy2DToArray(array.get(), 0, 0, pixels, rowBytes, rowBytes, static_cast<size_t>(cache.height),
                              cudaMemcpyHostToDevice);
    logger().logMessage(LogLevel::DEBUG, "[loadBundledResources] cudaMemcpy2DToArray returned %d", static_cast<int>(err));
    if (!checkCuda(err, "Failed to copy data to CUDA array for '%s': %s", name.c_str(), cudaGetErrorString(err)))
        return false;

    cudaResourceDesc resource;
    // The descriptors are zeroed so every field not set below is 0.
    std::memset(&resource, 0, sizeof resource);
    resource.resType = cudaResourceTypeArray;
    resource.res.array.array = array.get();
    cudaTextureDesc texture;
    std::memset(&texture, 0, sizeof texture);
    texture.addressMode[0] = addressModeOf(cache.wrapMode);
    texture.addressMode[1] = addressModeOf(cache.wrapMode);
    texture.filterMode = cache.samplerMode == 1 ? cudaFilterModePoint : cudaFilterModeLinear;
    texture.readMode = cudaReadModeElementType;
    // Kernels sample these textures with coordinates from 0 to 1, whatever the image size.
    texture.normalizedCoords = 1;
    cudaTextureObject_t object = 0;
    logger().logMessage(LogLevel::DEBUG, "[loadBundledResources] Calling cudaCreateTextureObject");
    err = cudaCreateTextureObject(&object, &resource, &texture, nullptr);
    logger().logMessage(LogLevel::DEBUG, "[loadBundledResources] cudaCreateTextureObject returned %d, texObj=%llu",
                     static_cast<int>(err), static_cast<unsigned long long>(object));
    if (!checkCuda(err, "Failed to create CUDA texture object for '%s': %s", name.c_str(), cudaGetErrorString(err)))
        return false;

    // The record takes the array and texture only after every step has succeeded.
    cache.array = std::move(array);
    cache.texture = cudahandles::TextureObject(object);
    return true;
}

}  // namespace

// The public check turns any exception into false, with its text in `reason`.
bool checkEmbeddedExrHeader(const unsigned char* data, size_t size, std::string& reason) {
    try {
        return checkHeader(data, size, reason);
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
        reason = "unknown exception";
    }
    return false;
}

size_t tyrnLoadBundledResources(const XMLEffectDefinition& definition, std::vector<BundledResourceCache>& caches) {
    // Resources are looked up in the compiled-in table.
    return tyrnLoadBundledResources(definition.getBundledResources(), caches, findEmbeddedResource);
}

size_t tyrnLoadBundledResources(const std::vector<XMLEffectDefinition::ResourceDef>& resources,
                                std::vector<BundledResourceCache>& caches, const EmbeddedResourceLookup& lookup) {
    logger().logMessage(LogLevel::DEBUG, "[loadBundledResources] Getting resource definitions from XML");
    logger().logMessage(LogLevel::DEBUG, "[loadBundledResources] Got %zu resource definitions", resources.size());
    if (resources.empty()) {
        logger().logMessage(LogLevel::DEBUG, "No bundled resources to load");
        return 0;
    }
    logger().logMessage(LogLevel::INFO, "Loading %zu bundled resources...", resources.size());

    size_t loaded = 0;
    for (const XMLEffectDefinition::ResourceDef& resource : resources) {
        logger().logMessage(LogLevel::DEBUG, "[loadBundledResources] Processing resource: name='%s', file='%s'",
                         resource.name.c_str(), resource.file.c_str());
        const std::string key = lookupKey(resource.file);
        logger().logMessage(LogLevel::DEBUG, "[loadBundledResources] Lookup key='%s'", key.c_str());
        logger().logMessage(LogLevel::DEBUG, "[loadBundledResources] Calling findEmbeddedResource");
        // A null lookup treats every resource as not found.
        const EmbeddedResource* entry = lookup ? lookup(key) : nullptr;
        logger().logMessage(LogLevel::DEBUG, "[loadBundledResources] findEmbeddedResource returned %p",
                         static_cast<const void*>(entry));
        if (!entry) {
            logger().logMessage(LogLevel::ERROR, "Bundled resource '%s' (file: %s, lookup: %s) not found in embedded data",
                             resource.name.c_str(), resource.file.c_str(), key.c_str());
            continue;
        }

        // The entry's own width and height are only logged; the cache takes the decoded size.
        logger().logMessage(LogLevel::INFO, "Loading resource '%s': %dx%d, %d channels, %zu bytes",
                         resource.name.c_str(), entry->width, entry->height, entry->channels,
                         static_cast<size_t>(entry->size));
        int width = 0;
        int height = 0;
        DecodedPixels pixels = decode(resource.name, *entry, width, height);
        if (!pixels) continue;
        logger().logMessage(LogLevel::DEBUG, "Decoded EXR '%s': %dx%d (expected %dx%d from metadata)",
                         resource.name.c_str(), width, height, entry->width, entry->height);

        BundledResourceCache cache;
        cache.name = resource.name;
        cache.width = width;
        cache.height = height;
        cache.channels = entry->channels;
        cache.samplerMode = samplerModeOf(resource.sampler);
        cache.wrapMode = wrapModeOf(resource.wrap);
        // A failed upload skips the resource, so caches gets only complete records and `loaded`
        // counts exactly the records pushed.
        if (!upload(pixels.get(), cache)) continue;

        logger().logMessage(LogLevel::INFO, "Created CUDA texture for resource '%s'", resource.name.c_str());
        caches.push_back(std::move(cache));
        ++loaded;
    }
    logger().logMessage(LogLevel::INFO, "Loaded %zu/%zu bundled resources successfully", loaded, resources.size());
    return loaded;
}

void tyrnPopulateBundledResources(const std::vector<BundledResourceCache>& caches, BundledResources& record) {
    // The count is reset, so filling the same record twice does not add to it.
    record.resourceCount = 0;
    // Records are copied in cache order, at most MAX_BUNDLED_RESOURCES of them; the rest are
    // dropped and reported below.
    for (size_t i = 0; i < caches.size() && i < static_cast<size_t>(MAX_BUNDLED_RESOURCES); ++i) {
        const BundledResourceCache& cache = caches[i];
        BundledResource& slot = record.resources[i];
        slot.texture = cache.texture.get();
        // The name borrows the cache's string storage and the texture is the cache's handle, so
        // the record is valid only while caches lives unchanged.
        slot.name = cache.name.c_str();
        slot.width = cache.width;
        slot.height = cache.height;
        slot.channels = cache.channels;
        slot.samplerMode = cache.samplerMode;
        slot.wrapMode = cache.wrapMode;
        logger().logMessage(LogLevel::DEBUG, "Populating bundled resource '%s': samplerMode=%d, wrapMode=%d",
                         cache.name.c_str(), cache.samplerMode, cache.wrapMode);
        ++record.resourceCount;
    }
    if (caches.size() > static_cast<size_t>(MAX_BUNDLED_RESOURCES))
        logger().logMessage(LogLevel::ERROR, "WARNING: %zu bundled resources exceed MAX_BUNDLED_RESOURCES (%d), truncated",
                         caches.size(), MAX_BUNDLED_RESOURCES);
}

void tyrnFreeBundledResources(std::vector<BundledResourceCache>& caches) {
    // Any record filled from these caches then holds textures and names that no longer exist.
    caches.clear();  // each record's owners release its texture, then its array
}
