// The vertical slider: a track with ticks and a handle that follows the pen's height.
#include "overlays/VSliderOverlay.h"

#include <algorithm>
#include <cmath>

#include "overlays/OverlayGeometry.h"

namespace OFX {

VSliderOverlay::VSliderOverlay(OverlayParamHost& host, const std::string& name, float x)
    : OverlayBase(host), paramName(name), fixedX(x) {}

void VSliderOverlay::draw(OverlayDrawSurface& surface, const OverlayDrawArgs& args) {
    if (!isVisible(args.time)) return;
    updateImageDimensions(args.time);
    double value = 0.5;
    // A failed read resets the value to 0.5, and the clamp on the next line keeps any out-of-range
    // value on the track.
    if (!paramHost.getDouble(paramName, args.time, value)) value = 0.5;
    value = std::clamp(value, 0.0, 1.0);
    const double x = trackX(), bottom = trackBottom(), top = trackTop();
    // On a 1080-high image the track runs from 108 to 972 canonical units, so a value of 0.25 puts
    // the handle at 324.
    const double y = bottom + value * (top - bottom);
    const OfxPointD s = args.pixelScale;
    setDrawColor(surface);
    setDrawLineWidth(surface, 2.0f);
    drawLine(surface, x, bottom, x, top);
    // Ticks mark the bottom, the middle (at 0.7 of the width) and the top of the track, each
    // measured in screen pixels through s.x.
    drawLine(surface, x - 8.0 * s.x, bottom, x + 8.0 * s.x, bottom);
    const double middle = bottom + 0.5 * (top - bottom);
    drawLine(surface, x - 8.0 * 0.7 * s.x, middle, x + 8.0 * 0.7 * s.x, middle);
    drawLine(surface, x - 8.0 * s.x, top, x + 8.0 * s.x, top);
    surface.fillRect(OfxPointD{x - 12.0 * s.x, y - 6.0 * s.y}, OfxPointD{x + 12.0 * s.x, y + 6.0 * s.y});
    drawLabel(surface, x, top + 15.0 * s.y);
}

bool VSliderOverlay::penDown(const OverlayPenArgs& args) {
    if (!isVisible(args.time)) return false;
    updateImageDimensions(args.time);
    // The whole track, widened by the grab distance, starts a drag; the value moves only
    // with the first motion.
    const OfxPointD pen = args.penPosition;
    // The hit band is 2 × kHitTolerance wide around the track's x position and runs kHitTolerance
    // past each end.
    if (std::abs(pen.x - trackX()) > kHitTolerance || pen.y < trackBottom() - kHitTolerance ||
        pen.y > trackTop() + kHitTolerance)
        return false;
    beginDrag("Drag slider");
    return true;
}

bool VSliderOverlay::penMotion(const OverlayPenArgs& args) {
    if (!continueDrag(args.time)) return false;
    // Inverts draw's mapping: a pen at 540 on a 1080-high image gives (540 − 108) / 864 = 0.5, and
    // pens past either end clamp to 0 or 1.
    const double value = (args.penPosition.y - trackBottom()) / (trackTop() - trackBottom());
    paramHost.setDouble(paramName, std::clamp(value, 0.0, 1.0));
    return true;
}

bool VSliderOverlay::penUp(const OverlayPenArgs& args) { return releaseDrag(args.time); }

}  // namespace OFX
