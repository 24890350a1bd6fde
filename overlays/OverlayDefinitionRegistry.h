// The process-wide record of which overlays each described effect declares.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/XMLEffectDefinition.h"

namespace OFX {

// Describing writes it and every interact's first draw reads it, possibly on other threads,
// so the map and the active name are guarded and readers get copies.
class OverlayDefinitionRegistry {
public:
    using OverlayDef = XMLEffectDefinition::OverlayDef;
    using CoordSystem = XMLEffectDefinition::OverlayCoordSystem;

    struct OverlayConfig {
        std::vector<OverlayDef> overlays;
        CoordSystem coordSystem = CoordSystem::UV;
    };

    static OverlayDefinitionRegistry& getInstance();

    // Replaces any earlier entry of the name.
    void registerOverlays(const std::string& effectName, const std::vector<OverlayDef>& overlays,
                          CoordSystem coordSystem);
    // None when the name was never registered; a registered empty list is a list.
    std::optional<std::vector<OverlayDef>> getOverlays(const std::string& effectName) const;
    // UV when the name was never registered.
    CoordSystem getCoordSystem(const std::string& effectName) const;
    // Both at once, so a reader never pairs one registration's list with another's system.
    std::optional<OverlayConfig> getConfig(const std::string& effectName) const;
    void setActiveEffect(const std::string& effectName);
    std::string getActiveEffect() const;

private:
    OverlayDefinitionRegistry() = default;

    mutable std::mutex mutex;
    std::map<std::string, OverlayConfig> configs;
    std::string activeEffect;
};

}  // namespace OFX
