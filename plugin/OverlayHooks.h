// What describing needs from the on-screen overlays: the choice of interact and its descriptors.
#pragma once

#include <string>
#include <vector>

#include "core/HostCapabilities.h"
#include "core/XMLEffectDefinition.h"

namespace OFX {
class EffectOverlayDescriptor;
}

// Which overlay interact an effect gets on a host that supports overlays.
enum class OverlayInteractKind {
    None,
    Definition,       // the handles the definition declares
    LegacyCenter,     // no declared handles, but a "center" vec2 parameter
    AudioVisualizer,  // no handles; clicks on the audio monitor only
};

struct OverlayInteractChoice {
    OverlayInteractKind kind = OverlayInteractKind::None;
    bool hasXmlOverlays = false;
    // Looked for only when the definition declares no handles.
    bool hasCenterParam = false;
};

// The choice for a definition, whatever the host: the caller attaches nothing
// when the host has no overlay support.
OverlayInteractChoice chooseOverlayInteract(const XMLEffectDefinition& definition);

// The overlay subsystem's side of describing.
namespace overlay_hooks {

// Registers the handles under the effect's name with their coordinate system
// and makes that effect the active one.
void registerEffectOverlays(const std::string& effectName,
                            const std::vector<XMLEffectDefinition::OverlayDef>& overlays,
                            XMLEffectDefinition::OverlayCoordSystem coordinates);
// New descriptors, owned by the caller.
OFX::EffectOverlayDescriptor* newGenericOverlayDescriptor();
OFX::EffectOverlayDescriptor* newPointOverlayDescriptor();

}  // namespace overlay_hooks
