// The generic overlay interact.
#include "overlays/GenericOverlayInteract.h"

#include "core/Logger.h"
#include "overlays/OfxDrawSurface.h"
#include "overlays/OverlayDefinitionRegistry.h"

namespace OFX {

OverlayPenArgs toPenArgs(const PenArgs& args) {
    OverlayPenArgs out;
    out.time = args.time;
    out.penPosition = args.penPosition;
    out.pixelScale = args.pixelScale;
    return out;
}

GenericOverlayInteract::GenericOverlayInteract(OfxInteractHandle handle, ImageEffect* instance)
    : OverlayInteract(handle), effect(instance) {
    Logger::getInstance()->logMessage(LogLevel::INFO, "GenericOverlayInteract constructor");
}

GenericOverlayInteract::~GenericOverlayInteract() {
    Logger::getInstance()->logMessage(LogLevel::INFO, "GenericOverlayInteract destructor");
    manager.reset();
    paramHost.reset();
}

bool GenericOverlayInteract::ensureManager() {
    if (manager) return true;
    if (!effect) return false;
    OverlayDefinitionRegistry& registry = OverlayDefinitionRegistry::getInstance();
    const std::string active = registry.getActiveEffect();
    const std::optional<OverlayDefinitionRegistry::OverlayConfig> config = registry.getConfig(active);
    if (!config) {
        Logger::getInstance()->logMessage(LogLevel::INFO, "No overlay definitions found for effect '%s'",
                                          active.c_str());
        return false;
    }
    paramHost = std::make_unique<OfxOverlayParamHost>(effect);
    manager = std::make_unique<OverlayManager>(*paramHost, config->overlays, config->coordSystem);
    manager->setOfxEffect(effect);
    Logger::getInstance()->logMessage(LogLevel::INFO,
                                      "Created OverlayManager with %zu overlay definitions (coordSystem=%d)",
                                      config->overlays.size(), static_cast<int>(config->coordSystem));
    return true;
}

bool GenericOverlayInteract::draw(const DrawArgs& args) {
    if (!ensureManager() || !Private::gDrawSuite || !args.context) return false;
    OfxDrawSurface surface(args.context);
    OverlayDrawArgs drawArgs;
    drawArgs.time = args.time;
    drawArgs.pixelScale = args.pixelScale;
    return manager->draw(surface, drawArgs);
}

bool GenericOverlayInteract::penMotion(const PenArgs& args) { return manager && manager->penMotion(toPenArgs(args)); }
bool GenericOverlayInteract::penDown(const PenArgs& args) { return manager && manager->penDown(toPenArgs(args)); }
bool GenericOverlayInteract::penUp(const PenArgs& args) { return manager && manager->penUp(toPenArgs(args)); }
bool GenericOverlayInteract::keyDown(const KeyArgs& args) { return manager && manager->keyDown(args); }
bool GenericOverlayInteract::keyUp(const KeyArgs& args) { return manager && manager->keyUp(args); }
bool GenericOverlayInteract::keyRepeat(const KeyArgs& args) { return manager && manager->keyRepeat(args); }

void GenericOverlayInteract::loseFocus(const FocusArgs& args) {
    if (manager) manager->loseFocus();
    OverlayInteract::loseFocus(args);
}

}  // namespace OFX
