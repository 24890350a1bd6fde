// A 2D scale shown as a rectangle around a centre, with handles for x, y and both.
#pragma once

#include <string>

#include "overlays/OverlayBase.h"

namespace OFX {

class Scale2DOverlay : public OverlayBase {
public:
    enum class ScaleHandle { None, X, Y, Corner };

    // The scale holds the half-width and half-height as fractions of the image width and height.
    Scale2DOverlay(OverlayParamHost& host, const std::string& scaleParam, const std::string& centerParam);

    void getCenterPosition(double time, double& u, double& v);
    // (0.2, 0.2) when the parameter is missing.
    void getScale(double time, double& sx, double& sy);

    void draw(OverlayDrawSurface& surface, const OverlayDrawArgs& args) override;
    bool penMotion(const OverlayPenArgs& args) override;
    bool penDown(const OverlayPenArgs& args) override;
    bool penUp(const OverlayPenArgs& args) override;

protected:
    void clearDragHandle() override { activeHandle = ScaleHandle::None; }

private:
    std::string scaleParam;
    std::string centerParam;
    ScaleHandle activeHandle = ScaleHandle::None;
};

}  // namespace OFX
