// The overlay definition registry.
#include "overlays/OverlayDefinitionRegistry.h"

#include "core/Logger.h"

namespace OFX {

// The instance is a function-local static, built on the first call; C++11 makes that first
// construction thread-safe, and the private constructor leaves this as the only registry.
OverlayDefinitionRegistry& OverlayDefinitionRegistry::getInstance() {
    static OverlayDefinitionRegistry registry;
    return registry;
}

void OverlayDefinitionRegistry::registerOverlays(const std::string& effectName, const std::vector<OverlayDef>& overlays,
                                                 CoordSystem coordSystem) {
    {
        // The inner scope releases the lock before logging, so the logger is never called while
        // the registry mutex is held.
        std::lock_guard<std::mutex> lock(mutex);
        configs[effectName] = OverlayConfig{overlays, coordSystem};
    }
    Logger::getInstance()->logMessage(LogLevel::INFO, "Registered %zu overlays for effect '%s' (coordSystem=%d)",
                                      overlays.size(), effectName.c_str(), static_cast<int>(coordSystem));
}

std::optional<std::vector<OverlayDefinitionRegistry::OverlayDef>> OverlayDefinitionRegistry::getOverlays(
    const std::string& effectName) const {
    std::optional<OverlayConfig> config = getConfig(effectName);
    if (!config) return std::nullopt;
    // The config is the caller's own copy, so its list can be moved out without touching the
    // stored entry.
    return std::move(config->overlays);
}

OverlayDefinitionRegistry::CoordSystem OverlayDefinitionRegistry::getCoordSystem(const std::string& effectName) const {
    std::optional<OverlayConfig> config = getConfig(effectName);
    return config ? config->coordSystem : CoordSystem::UV;
}

std::optional<OverlayDefinitionRegistry::OverlayConfig> OverlayDefinitionRegistry::getConfig(
    const std::string& effectName) const {
    std::lock_guard<std::mutex> lock(mutex);
    auto found = configs.find(effectName);
    if (found == configs.end()) return std::nullopt;
    // A copy is returned while the lock is held, so the caller can keep it after a later
    // registration replaces the entry.
    return found->second;
}

void OverlayDefinitionRegistry::setActiveEffect(const std::string& effectName) {
    std::lock_guard<std::mutex> lock(mutex);
    // The active name shares the map's mutex, so a reader never sees a half-written string.
    activeEffect = effectName;
}

std::string OverlayDefinitionRegistry::getActiveEffect() const {
    std::lock_guard<std::mutex> lock(mutex);
    return activeEffect;
}

}  // namespace OFX
