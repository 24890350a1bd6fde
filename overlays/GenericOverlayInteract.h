// The interact of an effect whose definition declares overlays (or that has an audio monitor):
// it builds the overlay manager at its first draw and hands it every later action.
#pragma once

#include <memory>

#include "ofx/OfxInteract.h"
#include "overlays/OfxOverlayParamHost.h"
#include "overlays/OverlayManager.h"

namespace OFX {

OverlayPenArgs toPenArgs(const PenArgs& args);

class GenericOverlayInteract : public OverlayInteract {
public:
    GenericOverlayInteract(OfxInteractHandle handle, ImageEffect* effect);
    ~GenericOverlayInteract() override;

    bool draw(const DrawArgs& args) override;
    bool penMotion(const PenArgs& args) override;
    bool penDown(const PenArgs& args) override;
    bool penUp(const PenArgs& args) override;
    bool keyDown(const KeyArgs& args) override;
    bool keyUp(const KeyArgs& args) override;
    bool keyRepeat(const KeyArgs& args) override;
    // Losing the focus ends a running drag, so its edit block does not stay open.
    void loseFocus(const FocusArgs& args) override;

private:
    // Makes the manager from the registry's active effect; false when it has no overlays.
    bool ensureManager();

    ImageEffect* effect;
    // The manager's overlays refer to the parameter host, so it is declared first and
    // destroyed last.
    std::unique_ptr<OfxOverlayParamHost> paramHost;
    std::unique_ptr<OverlayManager> manager;
};

class GenericOverlayDescriptor
    : public DefaultEffectOverlayDescriptor<GenericOverlayDescriptor, GenericOverlayInteract> {};

}  // namespace OFX
