// A line through a 2D centre at an angle in degrees; dragging moves the centre or turns the line.
#pragma once

#include <string>

#include "overlays/OverlayBase.h"

namespace OFX {

class LineOverlay : public OverlayBase {
public:
    enum class LineDragMode { None, Rotate, Center };

    LineOverlay(OverlayParamHost& host, const std::string& centerParam, const std::string& angleParam);

    void getCenterPosition(double time, double& u, double& v);
    double getAngle(double time);
    // True distance from the pen to the segment, within the tolerance.
    static bool isNearLine(OfxPointD pen, double x1, double y1, double x2, double y2, double tolerance);

    void draw(OverlayDrawSurface& surface, const OverlayDrawArgs& args) override;
    bool penMotion(const OverlayPenArgs& args) override;
    bool penDown(const OverlayPenArgs& args) override;
    bool penUp(const OverlayPenArgs& args) override;

protected:
    void clearDragHandle() override { dragMode = LineDragMode::None; }

private:
    LineDragMode dragMode = LineDragMode::None;
    std::string centerParam;
    std::string angleParam;
};

}  // namespace OFX
