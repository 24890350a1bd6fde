// The overlay manager: creation from the definition, event routing, tap keys, monitor clicks.
#include "overlays/OverlayManager.h"

#include <cmath>
#include <exception>
#include <string>

#include "core/Logger.h"
#include "core/ParamNames.h"
#include "ofx/OfxImageEffect.h"
#include "ofx/OfxInteract.h"
#include "overlays/EllipseOverlay.h"
#include "overlays/LineOverlay.h"
#include "overlays/MonitorClickMap.h"
#include "overlays/OverlayInstance.h"
#include "overlays/PointOverlay.h"
#include "overlays/RadiusOverlay.h"
#include "overlays/Scale2DOverlay.h"
#include "overlays/VSliderOverlay.h"
#include "overlays/VectorOverlay.h"

namespace OFX {

namespace {

using OverlayDef = XMLEffectDefinition::OverlayDef;
using OverlayType = XMLEffectDefinition::OverlayType;

Logger& log() { return *Logger::getInstance(); }

// Opens an edit block for its lifetime, so a write that throws still closes it.
class EditBlock {
public:
    EditBlock(OverlayParamHost& host, const char* label) : host(host) { host.beginEdit(label); }
    ~EditBlock() { host.endEdit(); }
    EditBlock(const EditBlock&) = delete;
    EditBlock& operator=(const EditBlock&) = delete;

private:
    OverlayParamHost& host;
};

std::unique_ptr<OverlayBase> makeShape(OverlayParamHost& host, const OverlayDef& d) {
    switch (d.type) {
        case OverlayType::Point:
            log().logMessage(LogLevel::INFO, "Created PointOverlay for param '%s' with style '%s'", d.param.c_str(),
                             d.style.c_str());
            return std::make_unique<PointOverlay>(host, d.param, PointOverlay::parseStyle(d.style));
        case OverlayType::Radius:
            log().logMessage(LogLevel::INFO, "Created RadiusOverlay for param '%s' with center '%s'", d.param.c_str(),
                             d.center.c_str());
            return std::make_unique<RadiusOverlay>(host, d.param, d.center);
        case OverlayType::Scale2D:
            log().logMessage(LogLevel::INFO, "Created Scale2DOverlay for param '%s' with center '%s'", d.param.c_str(),
                             d.center.c_str());
            return std::make_unique<Scale2DOverlay>(host, d.param, d.center);
        case OverlayType::VSlider:
            log().logMessage(LogLevel::INFO, "Created VSliderOverlay for param '%s' at x=%.2f", d.param.c_str(),
                             static_cast<double>(d.fixedX));
            return std::make_unique<VSliderOverlay>(host, d.param, d.fixedX);
        case OverlayType::Vector:
            log().logMessage(LogLevel::INFO, "Created VectorOverlay for direction '%s' from center '%s'",
                             d.direction.c_str(), d.center.c_str());
            return std::make_unique<VectorOverlay>(host, d.direction, d.center, d.magnitude, d.fixedMagnitude);
        case OverlayType::Ellipse:
            log().logMessage(LogLevel::INFO, "Created EllipseOverlay for param '%s' with center '%s'", d.param.c_str(),
                             d.center.c_str());
            return std::make_unique<EllipseOverlay>(host, d.param, d.center);
        case OverlayType::Line:
            log().logMessage(LogLevel::INFO, "Created LineOverlay for center '%s' with angle '%s'", d.center.c_str(),
                             d.angle.c_str());
            return std::make_unique<LineOverlay>(host, d.center, d.angle);
        case OverlayType::Qualifier:
            log().logMessage(LogLevel::INFO, "QualifierOverlay not yet implemented for param '%s'", d.param.c_str());
            return nullptr;
    }
    return nullptr;
}

// Per-route parameter names end in "_" and the slot number, counted from 1.
std::string routeName(const char* base, int slotFromZero) { return base + ("_" + std::to_string(slotFromZero + 1)); }

}  // namespace

int keyToTapIdx(int keySymbol) {
    switch (keySymbol) {
        case kOfxKey_1:
        case kOfxKey_F1:
            return 1;
        case kOfxKey_2:
        case kOfxKey_F2:
            return 2;
        case kOfxKey_3:
        case kOfxKey_F3:
            return 3;
        case kOfxKey_4:
        case kOfxKey_F4:
            return 4;
        default:
            return -1;
    }
}

OverlayManager::OverlayManager(OverlayParamHost& host, const std::vector<OverlayDef>& definitions,
                               XMLEffectDefinition::OverlayCoordSystem system, Clock tapClock)
    : paramHost(host), coordSystem(system), clock(std::move(tapClock)) {
    for (const OverlayDef& definition : definitions) {
        std::unique_ptr<OverlayBase> overlay = createOverlay(definition);
        if (overlay) overlays.push_back(std::move(overlay));
    }
    log().logMessage(LogLevel::INFO, "OverlayManager created with %zu overlays", overlays.size());
}

// An interact destroyed in the middle of a drag (the viewer closed, the instance removed)
// never sees the pen-up: the drag's edit block is closed here.
OverlayManager::~OverlayManager() { dropActiveOverlay(); }

std::unique_ptr<OverlayBase> OverlayManager::createOverlay(const OverlayDef& definition) {
    std::unique_ptr<OverlayBase> overlay = makeShape(paramHost, definition);
    if (!overlay) return nullptr;
    overlay->setCoordSystem(coordSystem);
    if (definition.color.specified)
        overlay->setColor(OverlayColor(definition.color.r, definition.color.g, definition.color.b));
    if (!definition.label.empty()) overlay->setLabel(definition.label);
    if (!definition.visibleWhen.empty()) overlay->setVisibleWhen(definition.visibleWhen);
    return overlay;
}

void OverlayManager::setOfxEffect(ImageEffect* effect) {
    effectAttached = effect != nullptr;
    instance = dynamic_cast<OverlayInstance*>(effect);
}

void OverlayManager::setOverlayInstance(OverlayInstance* overlayInstance) {
    effectAttached = overlayInstance != nullptr;
    instance = overlayInstance;
}

bool OverlayManager::areOverlaysEnabled(double time) {
    bool enabled = true;
    return paramHost.getBool(kParamShowOverlays, time, enabled) ? enabled : true;
}

bool OverlayManager::draw(OverlayDrawSurface& surface, const OverlayDrawArgs& args) {
    // The monitor covers the image: handles over it would point at nothing.
    if (instance && instance->getVisualizerData().showMonitor) return false;
    if (!areOverlaysEnabled(args.time)) return false;
    for (const auto& overlay : overlays) overlay->draw(surface, args);
    return !overlays.empty();
}

void OverlayManager::dropActiveOverlay() {
    if (activeOverlay) activeOverlay->cancelDrag();
    activeOverlay = nullptr;
}

bool OverlayManager::penDown(const OverlayPenArgs& args) {
    // The monitor answers clicks even while the handles are switched off.
    if (handleVisualizerClick(args)) return true;
    if (!areOverlaysEnabled(args.time)) return false;
    // A drag whose pen-up never came would otherwise leave its edit block open under the next.
    if (activeOverlay && activeOverlay->isDragging()) dropActiveOverlay();
    for (auto it = overlays.rbegin(); it != overlays.rend(); ++it) {
        if ((*it)->penDown(args)) {
            activeOverlay = it->get();
            return true;
        }
    }
    return false;
}

bool OverlayManager::penMotion(const OverlayPenArgs& args) {
    if (!areOverlaysEnabled(args.time)) {
        dropActiveOverlay();
        return false;
    }
    if (!activeOverlay) return false;
    if (!activeOverlay->isDragging()) {
        activeOverlay = nullptr;
        return false;
    }
    return activeOverlay->penMotion(args);
}

bool OverlayManager::penUp(const OverlayPenArgs& args) {
    if (!areOverlaysEnabled(args.time)) {
        dropActiveOverlay();
        return false;
    }
    if (!activeOverlay) return false;
    const bool used = activeOverlay->penUp(args);
    activeOverlay = nullptr;
    return used;
}

void OverlayManager::loseFocus() { dropActiveOverlay(); }

bool OverlayManager::keyDown(const KeyArgs& args) {
    const int tap = keyToTapIdx(args.keySymbol);
    if (!effectAttached || tap < 0) return false;
    const size_t index = static_cast<size_t>(tap - 1);
    const auto now = clock();
    // Milliseconds as a 64-bit count: an int would wrap after 24.8 days of uptime. The first
    // press of a key has nothing to bounce against and is always taken.
    const std::optional<std::chrono::steady_clock::time_point>& last = lastTapPress[index];
    const long long gapMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - (last ? *last : decltype(now){})).count();
    if (last && gapMs < FKEY_DEBOUNCE_MS) return true;
    lastTapPress[index] = now;

    const std::string track = kParamAudioTapTrackPrefix + std::to_string(tap);
    double current = 0.0;
    if (!paramHost.getDouble(track, args.time, current)) return true;
    try {
        EditBlock block(paramHost, "Tap");
        paramHost.setDoubleKey(track, args.time, 1.0);
    } catch (const std::exception& e) {
        log().logMessage(LogLevel::ERROR, "Tap %d exception: %s", tap, e.what());
        return true;
    }
    if (instance) instance->recordTapLivePress(tap - 1, args.time);
    // ERROR level so that the line is written whatever the log level.
    log().logMessage(LogLevel::ERROR, "Tap %d: keyframe at t=%.3f (gap=%lldms)", tap, args.time, gapMs);
    return true;
}

// Consumed so that the host does not act on the tap keys itself.
bool OverlayManager::keyUp(const KeyArgs& args) { return keyToTapIdx(args.keySymbol) > 0; }
bool OverlayManager::keyRepeat(const KeyArgs& args) { return keyToTapIdx(args.keySymbol) > 0; }

bool OverlayManager::handleVisualizerClick(const OverlayPenArgs& args) {
    if (!instance) return false;
    // One copy for the whole click: whether the monitor is shown and how it is laid out.
    const AudioVisualizerData monitor = instance->getVisualizerData();
    if (!monitor.showMonitor) return false;
    OfxRectD region{0.0, 0.0, 0.0, 0.0};
    if (!paramHost.getSourceRegion(args.time, region)) return false;
    const double width = region.x2 - region.x1, height = region.y2 - region.y1;
    if (!(width > 0.0) || !(height > 0.0) || !std::isfinite(width) || !std::isfinite(height)) return false;
    // v runs from the top edge of the image down, as the monitor is laid out.
    const double u = (args.penPosition.x - region.x1) / width;
    const double v = 1.0 - (args.penPosition.y - region.y1) / height;
    applyMonitorClick(args, monitorHitAt(u, v, monitor));
    return true;
}

void OverlayManager::applyMonitorClick(const OverlayPenArgs& args, const MonitorHit& hit) {
    const int route = instance->getVizSelectedRoute();
    switch (hit.kind) {
        case MonitorHit::Kind::None:
            return;
        case MonitorHit::Kind::Stem: {
            paramHost.setChoice(routeName(kParamAudioStem, route), hit.index);
            // A stem picked on a route without a source gets the stem's loudness to follow.
            int source = 0;
            const std::string sourceName = routeName(kParamAudioSource, route);
            if (paramHost.getChoice(sourceName, args.time, source) && source == 0)
                paramHost.setChoice(sourceName, kMonitorDefaultStemSource);
            return;
        }
        case MonitorHit::Kind::Channel:
            // A source choice value is the global channel plus 1; 0 is "None".
            paramHost.setChoice(routeName(kParamAudioSource, route), hit.index + 1);
            return;
        case MonitorHit::Kind::Route: {
            instance->setVizSelectedRoute(hit.index);
            // Writing the route's stem back makes the host show the newly selected route's values.
            int stem = 0;
            const std::string stemName = routeName(kParamAudioStem, hit.index);
            if (paramHost.getChoice(stemName, args.time, stem)) paramHost.setChoice(stemName, stem);
            return;
        }
    }
}

}  // namespace OFX
