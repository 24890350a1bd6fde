// An arrow from a 2D centre along a direction in degrees, its length a fraction of the
// smaller image side; dragging sets direction and magnitude.
#pragma once

#include <string>

#include "overlays/OverlayBase.h"

namespace OFX {

class VectorOverlay : public OverlayBase {
public:
    // An empty or missing magnitude parameter leaves the length at fixedMagnitude.
    VectorOverlay(OverlayParamHost& host, const std::string& directionParam, const std::string& centerParam,
                  const std::string& magnitudeParam, float fixedMagnitude);

    void getCenterPosition(double time, double& u, double& v);
    double getDirection(double time);
    double getMagnitude(double time);

    void draw(OverlayDrawSurface& surface, const OverlayDrawArgs& args) override;
    bool penMotion(const OverlayPenArgs& args) override;
    bool penDown(const OverlayPenArgs& args) override;
    bool penUp(const OverlayPenArgs& args) override;

private:
    struct Arrow {
        OfxPointD center;
        OfxPointD tip;
        double length;  // canonical units
        double angle;   // radians
    };
    Arrow arrowAt(double time);

    std::string directionParam;
    std::string centerParam;
    std::string magnitudeParam;
    float fixedMagnitude;
};

}  // namespace OFX
