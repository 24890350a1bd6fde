// The overlays of one interact: built from the definition's records, drawn in order, grabbed
// topmost first; plus the tap keys and the clicks on the audio monitor.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/XMLEffectDefinition.h"
#include "overlays/OverlayBase.h"
#include "overlays/OverlayTypes.h"

namespace OFX {

class ImageEffect;
class OverlayInstance;
struct MonitorHit;
struct KeyArgs;

// The shortest gap between two accepted presses of one tap key, milliseconds.
constexpr int FKEY_DEBOUNCE_MS = 150;

// Tap number 1 to 4 of the keys "1" to "4" and F1 to F4; -1 for every other key.
int keyToTapIdx(int keySymbol);

class OverlayManager {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Builds one overlay per record (nested records are not overlays). The clock times the
    // tap keys; tests give their own.
    OverlayManager(OverlayParamHost& host, const std::vector<XMLEffectDefinition::OverlayDef>& definitions,
                   XMLEffectDefinition::OverlayCoordSystem coordSystem, Clock clock = std::chrono::steady_clock::now);
    ~OverlayManager();
    OverlayManager(const OverlayManager&) = delete;
    OverlayManager& operator=(const OverlayManager&) = delete;

    // The instance the overlays belong to; its monitor is found with dynamic_cast.
    void setOfxEffect(ImageEffect* effect);
    // The same for an instance that is no OFX effect (tests).
    void setOverlayInstance(OverlayInstance* instance);

    bool draw(OverlayDrawSurface& surface, const OverlayDrawArgs& args);
    bool penMotion(const OverlayPenArgs& args);
    bool penDown(const OverlayPenArgs& args);
    bool penUp(const OverlayPenArgs& args);
    bool keyDown(const KeyArgs& args);
    bool keyUp(const KeyArgs& args);
    bool keyRepeat(const KeyArgs& args);
    // The viewer lost the focus: a running drag ends.
    void loseFocus();

    std::unique_ptr<OverlayBase> createOverlay(const XMLEffectDefinition::OverlayDef& definition);
    bool areOverlaysEnabled(double time);
    bool handleVisualizerClick(const OverlayPenArgs& args);

    size_t overlayCount() const { return overlays.size(); }

private:
    // Ends the active overlay's drag, if any, and forgets it.
    void dropActiveOverlay();
    void applyMonitorClick(const OverlayPenArgs& args, const MonitorHit& hit);

    bool effectAttached = false;
    OverlayInstance* instance = nullptr;
    OverlayParamHost& paramHost;
    std::vector<std::unique_ptr<OverlayBase>> overlays;
    OverlayBase* activeOverlay = nullptr;
    XMLEffectDefinition::OverlayCoordSystem coordSystem;
    Clock clock;
    // The last accepted press of each tap key; empty until the first, which is always accepted.
    std::array<std::optional<std::chrono::steady_clock::time_point>, 4> lastTapPress{};
};

}  // namespace OFX
