// A vertical slider drawn on the image for a parameter in the range 0 to 1.
#pragma once

#include <string>

#include "overlays/OverlayBase.h"

namespace OFX {

class VSliderOverlay : public OverlayBase {
public:
    // fixedX: the slider's position as a fraction of the image width.
    VSliderOverlay(OverlayParamHost& host, const std::string& paramName, float fixedX);

    void draw(OverlayDrawSurface& surface, const OverlayDrawArgs& args) override;
    bool penMotion(const OverlayPenArgs& args) override;
    bool penDown(const OverlayPenArgs& args) override;
    bool penUp(const OverlayPenArgs& args) override;

private:
    // The track runs from value 0 at a tenth of the height to value 1 at nine tenths.
    double trackX() const { return imageWidth * fixedX; }
    double trackBottom() const { return 0.1 * imageHeight; }
    double trackTop() const { return 0.9 * imageHeight; }

    std::string paramName;
    float fixedX;
};

}  // namespace OFX
