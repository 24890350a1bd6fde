// The instance's input textures: one cached GPU texture per input name, the 1 x 1 textures
// that stand in for unconnected inputs, and the matte-injected source of the current frame.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

#include <texture_types.h>

#include "effect/InputTextures.h"

class InputTextureCache {
public:
    // How often an entry was made where there was none, made again over an existing one,
    // and refreshed in place, since the cache was constructed.
    struct Counts {
        size_t created = 0;
        size_t recreated = 0;
        size_t refreshed = 0;
    };

    // No-input modes of the definition that have a default texture ("error", 0, has none).
    static constexpr int kBlack = 1;
    static constexpr int kWhite = 2;
    static constexpr int kTransparent = 3;

    InputTextureCache() = default;
    InputTextureCache(const InputTextureCache&) = delete;
    InputTextureCache& operator=(const InputTextureCache&) = delete;

    // The cache rule for one image of a frame: a first texture for a new name, a refresh of
    // the entry when pointer and size are those it was made from, else a new texture. The
    // texture to sample, or 0 (logged) when it could not be made.
    cudaTextureObject_t obtainTexture(const std::string& name, int width, int height, const void* pixels,
                                      int pitchBytes, const TextureUploadContext& context);
    // Replaces the entry of the name with a new texture of the image; false (logged, and the
    // name without an entry) when it could not be made.
    bool createTexture(const std::string& name, int width, int height, const void* pixels, int pitchBytes,
                       const TextureUploadContext& context);
    // Refreshes the existing entry from the same-sized image at `pixels`.
    bool updateTextureData(const std::string& name, const void* pixels, int pitchBytes,
                           const TextureUploadContext& context);
    // The cached texture of a name, 0 when there is none.
    cudaTextureObject_t texture(const std::string& name) const;
    // Releases every entry and the default textures; running it twice is harmless.
    void cleanupTextures();

    // The three 1 x 1 default textures, made together once (the size is only logged); a
    // failure keeps none of them, so a later frame tries all three again.
    bool createDefaultTextures(int width, int height);
    bool defaultTexturesCreated() const;
    // kBlack, kWhite or kTransparent; 0 for any other mode or before creation.
    cudaTextureObject_t getDefaultTexture(int noInputMode) const;

    // The matte-injected source texture of the frame. It belongs to the buffer manager that
    // made it; the cache only remembers it, so every pass of the frame reuses one injection.
    // Forgotten at the start of each frame.
    void resetMatteInjection();
    bool matteInjectAttempted() const;
    cudaTextureObject_t matteInjectedTex() const;
    void setMatteInjectResult(cudaTextureObject_t texture);

    size_t size() const;
    Counts counts() const;

private:
    bool createLocked(const std::string& name, int width, int height, const void* pixels, int pitchBytes,
                      const TextureUploadContext& context);
    bool updateLocked(const std::string& name, const void* pixels, int pitchBytes, const TextureUploadContext& context);

    // Guards everything below. Never held across a host call.
    mutable std::mutex mutex;
    std::map<std::string, TextureCache> entries;
    std::array<TextureCache, 3> defaults;  // black, white, transparent
    bool defaultsCreated = false;
    bool matteInjectTried = false;
    cudaTextureObject_t matteInjectTexture = 0;
    Counts made;
};
