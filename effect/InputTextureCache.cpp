// The instance's input textures, default textures and the frame's matte-injection result.
#include "effect/InputTextureCache.h"

#include <utility>

#include <cuda_runtime_api.h>

#include "core/Logger.h"
#include "core/ParamNames.h"

namespace {

Logger& logger() { return *Logger::getInstance(); }

constexpr float kDefaultColours[3][4] = {
    {0.0f, 0.0f, 0.0f, 1.0f},  // black
    {1.0f, 1.0f, 1.0f, 1.0f},  // white
    {0.0f, 0.0f, 0.0f, 0.0f},  // transparent
};

}  // namespace

cudaTextureObject_t InputTextureCache::obtainTexture(const std::string& name, int width, int height,
                                                     const void* pixels, int pitchBytes,
                                                     const TextureUploadContext& context) {
    // The Matte changes with every frame of a keyed shot: its re-makes are not worth a line.
    const bool isMatte = name == kClipMatte;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = entries.find(name);
    const TextureCacheStep step = chooseTextureCacheStep(it == entries.end() ? nullptr : &it->second, pixels, width,
                                                         height);
    bool ok = false;
    if (step == TextureCacheStep::Refresh) {
        ok = updateLocked(name, pixels, pitchBytes, context);
    } else {
        if (step == TextureCacheStep::Recreate && !isMatte && it->second.source != pixels) {
            logger().logMessage(LogLevel::DEBUG, "⚠️  Source pointer changed for '%s' (Resolve buffer reuse detected!)",
                                name.c_str());
        }
        ok = createLocked(name, width, height, pixels, pitchBytes, context);
        if (step == TextureCacheStep::Create) {
            if (ok) {
                logger().logMessage(LogLevel::DEBUG, "Created texture for: %s", name.c_str());
            } else {
                logger().logMessage(LogLevel::ERROR, "Failed to create texture for: %s", name.c_str());
            }
        } else if (ok && !isMatte) {
            logger().logMessage(LogLevel::DEBUG, "Recreated texture for dimension change: %s", name.c_str());
        }
    }
    if (!ok) return 0;
    it = entries.find(name);
    return it == entries.end() ? 0 : it->second.texture.get();
}

bool InputTextureCache::createTexture(const std::string& name, int width, int height, const void* pixels,
                                      int pitchBytes, const TextureUploadContext& context) {
    std::lock_guard<std::mutex> lock(mutex);
    return createLocked(name, width, height, pixels, pitchBytes, context);
}

bool InputTextureCache::createLocked(const std::string& name, int width, int height, const void* pixels,
                                     int pitchBytes, const TextureUploadContext& context) {
    logger().logMessage(LogLevel::DEBUG, "createTexture: %s (%dx%d, pitch=%d bytes)", name.c_str(), width, height,
                        pitchBytes);
    // The old entry goes before the new one is made, so a large frame never holds two
    // copies of one input at once.
    const bool existed = entries.erase(name) > 0;
    TextureCache entry;
    if (!makeInputTexture(name, width, height, pixels, pitchBytes, context, entry)) return false;
    const bool linear = entry.linear;
    entries.emplace(name, std::move(entry));
    ++(existed ? made.recreated : made.created);
    logger().logMessage(LogLevel::DEBUG, "Texture cached for '%s' (linear=%d)", name.c_str(), linear ? 1 : 0);
    return true;
}

bool InputTextureCache::updateTextureData(const std::string& name, const void* pixels, int pitchBytes,
                                          const TextureUploadContext& context) {
    std::lock_guard<std::mutex> lock(mutex);
    return updateLocked(name, pixels, pitchBytes, context);
}

bool InputTextureCache::updateLocked(const std::string& name, const void* pixels, int pitchBytes,
                                     const TextureUploadContext& context) {
    auto it = entries.find(name);
    if (it == entries.end()) {
        logger().logMessage(LogLevel::ERROR, "No cached texture found for %s", name.c_str());
        return false;
    }
    logger().logMessage(LogLevel::DEBUG, "updateTextureData: %s (pitch=%d bytes)", name.c_str(), pitchBytes);
    TextureCache& entry = it->second;
    if (entry.platform == "metal") return false;
    if (entry.platform != "cuda") {
        logger().logMessage(LogLevel::ERROR, "Platform %s not implemented yet", entry.platform.c_str());
        return false;
    }
    if (!refreshInputTexture(name, entry, pixels, pitchBytes, context)) return false;
    ++made.refreshed;
    return true;
}

cudaTextureObject_t InputTextureCache::texture(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = entries.find(name);
    return it == entries.end() ? 0 : it->second.texture.get();
}

void InputTextureCache::cleanupTextures() {
    std::lock_guard<std::mutex> lock(mutex);
    logger().logMessage(LogLevel::DEBUG, "cleanupTextures: %d cached", static_cast<int>(entries.size()));
    for (auto& item : entries) {
        TextureCache& entry = item.second;
        const cudaError_t textureErr = entry.texture.destroy();
        if (textureErr != cudaSuccess) {
            logger().logMessage(LogLevel::ERROR, "cudaDestroyTextureObject failed: %s", cudaGetErrorString(textureErr));
        }
        if (entry.linear) {
            logger().logMessage(LogLevel::DEBUG, "No cudaArray to free for '%s' (zero-copy linear texture)",
                                item.first.c_str());
        } else if (entry.array.get()) {
            const cudaError_t arrayErr = entry.array.destroy();
            if (arrayErr != cudaSuccess) {
                logger().logMessage(LogLevel::ERROR, "cudaFreeArray failed: %s", cudaGetErrorString(arrayErr));
            } else {
                logger().logMessage(LogLevel::DEBUG, "Freed cudaArray for '%s'", item.first.c_str());
            }
        }
    }
    entries.clear();
    for (TextureCache& entry : defaults) releaseInputTexture(entry);
    defaultsCreated = false;
}

bool InputTextureCache::createDefaultTextures(int width, int height) {
    std::lock_guard<std::mutex> lock(mutex);
    if (defaultsCreated) return true;
    logger().logMessage(LogLevel::DEBUG, "Creating default textures (%dx%d)", width, height);
    std::array<TextureCache, 3> madeDefaults;
    for (size_t i = 0; i < madeDefaults.size(); ++i) {
        cudaArray_t array = nullptr;
        const cudaTextureObject_t texture = tyrnCreate1x1Texture(kDefaultColours[i], &array);
        if (!texture) return false;  // those made so far go with madeDefaults
        TextureCache& entry = madeDefaults[i];
        entry.array = cudahandles::ArrayHandle(array);
        entry.texture = cudahandles::TextureObject(texture);
        entry.width = 1;
        entry.height = 1;
        entry.platform = "cuda";
    }
    defaults = std::move(madeDefaults);
    defaultsCreated = true;
    logger().logMessage(LogLevel::DEBUG, "Created default textures (black, white, transparent)");
    return true;
}

bool InputTextureCache::defaultTexturesCreated() const {
    std::lock_guard<std::mutex> lock(mutex);
    return defaultsCreated;
}

cudaTextureObject_t InputTextureCache::getDefaultTexture(int noInputMode) const {
    std::lock_guard<std::mutex> lock(mutex);
    if (!defaultsCreated) {
        logger().logMessage(LogLevel::ERROR, "Default textures not created yet");
        return 0;
    }
    if (noInputMode < kBlack || noInputMode > kTransparent) return 0;
    return defaults[static_cast<size_t>(noInputMode - kBlack)].texture.get();
}

void InputTextureCache::resetMatteInjection() {
    std::lock_guard<std::mutex> lock(mutex);
    matteInjectTried = false;
    matteInjectTexture = 0;
}

bool InputTextureCache::matteInjectAttempted() const {
    std::lock_guard<std::mutex> lock(mutex);
    return matteInjectTried;
}

cudaTextureObject_t InputTextureCache::matteInjectedTex() const {
    std::lock_guard<std::mutex> lock(mutex);
    return matteInjectTexture;
}

void InputTextureCache::setMatteInjectResult(cudaTextureObject_t texture) {
    std::lock_guard<std::mutex> lock(mutex);
    matteInjectTried = true;
    matteInjectTexture = texture;
}

size_t InputTextureCache::size() const {
    std::lock_guard<std::mutex> lock(mutex);
    return entries.size();
}

InputTextureCache::Counts InputTextureCache::counts() const {
    std::lock_guard<std::mutex> lock(mutex);
    return made;
}
