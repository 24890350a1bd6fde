// A radius parameter shown as a circle around a 2D centre, set by dragging the ring.
#pragma once

#include <string>

#include "overlays/OverlayBase.h"

namespace OFX {

class RadiusOverlay : public OverlayBase {
public:
    // The radius is a fraction of the smaller image side.
    RadiusOverlay(OverlayParamHost& host, const std::string& radiusParam, const std::string& centerParam);

    bool getCenterPosition(double time, double& u, double& v);
    // 0.1 when the parameter is missing.
    double getRadius(double time);
    static bool isNearCircleEdge(OfxPointD pen, double cx, double cy, double radius, double tolerance);

    void draw(OverlayDrawSurface& surface, const OverlayDrawArgs& args) override;
    bool penMotion(const OverlayPenArgs& args) override;
    bool penDown(const OverlayPenArgs& args) override;
    bool penUp(const OverlayPenArgs& args) override;

private:
    std::string radiusParam;
    std::string centerParam;
};

}  // namespace OFX
