// A 2D radii parameter shown as an ellipse around a centre, with one handle per radius.
#pragma once

#include <string>

#include "overlays/OverlayBase.h"

namespace OFX {

class EllipseOverlay : public OverlayBase {
public:
    enum class EllipseHandle { None, X, Y };

    // Both radii are fractions of the smaller image side, so equal fractions give a circle.
    EllipseOverlay(OverlayParamHost& host, const std::string& radiiParam, const std::string& centerParam);

    void getCenterPosition(double time, double& u, double& v);
    // (0.1, 0.1) when the parameter is missing.
    void getRadii(double time, double& rx, double& ry);

    void draw(OverlayDrawSurface& surface, const OverlayDrawArgs& args) override;
    bool penMotion(const OverlayPenArgs& args) override;
    bool penDown(const OverlayPenArgs& args) override;
    bool penUp(const OverlayPenArgs& args) override;

protected:
    void clearDragHandle() override { activeHandle = EllipseHandle::None; }

private:
    std::string radiiParam;
    std::string centerParam;
    EllipseHandle activeHandle = EllipseHandle::None;
};

}  // namespace OFX
