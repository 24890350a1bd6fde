// Overlay side of describing: the registry entry and the interact descriptors.
#include "plugin/OverlayHooks.h"

#include "overlays/GenericOverlayInteract.h"
#include "overlays/OverlayDefinitionRegistry.h"
#include "overlays/PointOverlayInteract.h"

namespace overlay_hooks {

void registerEffectOverlays(const std::string& effectName, const std::vector<XMLEffectDefinition::OverlayDef>& overlays,
                            XMLEffectDefinition::OverlayCoordSystem coordinates) {
    OFX::OverlayDefinitionRegistry& registry = OFX::OverlayDefinitionRegistry::getInstance();
    registry.registerOverlays(effectName, overlays, coordinates);
    registry.setActiveEffect(effectName);
}

OFX::EffectOverlayDescriptor* newGenericOverlayDescriptor() { return new OFX::GenericOverlayDescriptor(); }

OFX::EffectOverlayDescriptor* newPointOverlayDescriptor() { return new OFX::PointOverlayDescriptor(); }

}  // namespace overlay_hooks
