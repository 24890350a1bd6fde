// The drawing port over the host's draw suite, for one draw action.
#pragma once

#include "ofx/c/ofxDrawSuite.h"
#include "overlays/OverlayTypes.h"

namespace OFX {

// Draws nothing when the context is null or the host has no draw suite.
class OfxDrawSurface : public OverlayDrawSurface {
public:
    explicit OfxDrawSurface(OfxDrawContextHandle drawContext) : context(drawContext) {}

    void setColor(float r, float g, float b, float a) override;
    void setLineWidth(float width) override;
    void drawLines(const OfxPointD* points, int count) override;
    void drawEllipse(OfxPointD corner1, OfxPointD corner2) override;
    void fillRect(OfxPointD corner1, OfxPointD corner2) override;
    void drawText(const char* text, OfxPointD position) override;

private:
    OfxDrawContextHandle context;
};

}  // namespace OFX
