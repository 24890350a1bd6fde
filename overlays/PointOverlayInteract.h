// The fixed handle of a definition without overlays that has a vec2 parameter "center": a
// crosshair drawn straight onto the host's draw suite, dragged without an edit block.
#pragma once

#include "ofx/OfxInteract.h"
#include "overlays/OfxOverlayParamHost.h"

namespace OFX {

class Double2DParam;

class PointOverlayInteract : public OverlayInteract {
public:
    PointOverlayInteract(OfxInteractHandle handle, ImageEffect* effect);

    bool draw(const DrawArgs& args) override;
    bool penMotion(const PenArgs& args) override;
    bool penDown(const PenArgs& args) override;
    bool penUp(const PenArgs& args) override;
    void gainFocus(const FocusArgs& args) override;
    void loseFocus(const FocusArgs& args) override;

    void normalizedToPixel(double u, double v, double& x, double& y) const;
    void pixelToNormalized(double x, double y, double& u, double& v) const;

private:
    void updateImageDimensions(double time);
    void ensureCenterParam();
    // The centre in canonical coordinates; the image centre while there is no parameter.
    OfxPointD centerPixel(double time);
    static bool isNearCrosshair(OfxPointD pen, OfxPointD point);
    void drawCrosshair(OfxDrawContextHandle context, OfxPointD p, OfxPointD scale, bool dragged) const;

    ImageEffect* effect;
    OfxOverlayParamHost sourceSize;  // measures the "Source" clip
    Double2DParam* centerHandle = nullptr;
    bool dragging = false;
    double imageWidth = 1920.0;
    double imageHeight = 1080.0;
};

class PointOverlayDescriptor : public DefaultEffectOverlayDescriptor<PointOverlayDescriptor, PointOverlayInteract> {};

}  // namespace OFX
