// A draggable 2D point drawn as one of seven markers.
#pragma once

#include <string>

#include "overlays/OverlayBase.h"

namespace OFX {

class PointOverlay : public OverlayBase {
public:
    enum class Style { Crosshair, Target, Cross, Diamond, Axis, Dot, Sun };

    PointOverlay(OverlayParamHost& host, const std::string& paramName, Style style);

    // Case-insensitive; an empty or unknown text is the crosshair.
    static Style parseStyle(const std::string& text);

    bool getPosition(double time, double& u, double& v);

    void draw(OverlayDrawSurface& surface, const OverlayDrawArgs& args) override;
    bool penMotion(const OverlayPenArgs& args) override;
    bool penDown(const OverlayPenArgs& args) override;
    bool penUp(const OverlayPenArgs& args) override;

private:
    void drawMarker(OverlayDrawSurface& surface, OfxPointD p, OfxPointD s) const;

    std::string paramName;
    Style style;
    // Where the point is while it is dragged, normalised.
    double dragU = 0.5;
    double dragV = 0.5;
};

}  // namespace OFX
