// The radius handle: a ring around a centre, grabbed anywhere along it.
#include "overlays/RadiusOverlay.h"

#include <algorithm>
#include <cmath>

#include "overlays/OverlayGeometry.h"

namespace OFX {

RadiusOverlay::RadiusOverlay(OverlayParamHost& host, const std::string& radius, const std::string& center)
    : OverlayBase(host), radiusParam(radius), centerParam(center) {}

bool RadiusOverlay::getCenterPosition(double time, double& u, double& v) { return getParam2D(centerParam, time, u, v); }

double RadiusOverlay::getRadius(double time) {
    double r = 0.1;
    // A failed read returns 0.1 whatever getDouble may have left in r.
    return paramHost.getDouble(radiusParam, time, r) ? r : 0.1;
}

bool RadiusOverlay::isNearCircleEdge(OfxPointD pen, double cx, double cy, double radius, double tolerance) {
    // Measures the distance from the ring rather than from the centre. With the centre at (100,
    // 100), radius 50 and tolerance 10, pens 40 to 60 units from the centre hit, so the ring can
    // be grabbed from inside or outside.
    return std::abs(std::hypot(pen.x - cx, pen.y - cy) - radius) <= tolerance;
}

void RadiusOverlay::draw(OverlayDrawSurface& surface, const OverlayDrawArgs& args) {
    if (!isVisible(args.time)) return;
    updateImageDimensions(args.time);
    const OfxPointD p = paramPixel(centerParam, args.time);
    // The fraction is scaled by the smaller image side: 0.1 on 1920 by 1080 gives a ring of radius
    // 108 canonical units.
    const double R = getRadius(args.time) * std::min(imageWidth, imageHeight);
    const OfxPointD s = args.pixelScale;
    setDrawColor(surface);
    setDrawLineWidth(surface, 2.0f);
    surface.drawEllipse(OfxPointD{p.x - R, p.y - R}, OfxPointD{p.x + R, p.y + R});
    // The handle square uses the x scale on both sides.
    const double half = 4.0 * s.x;
    // The square sits on the ring's rightmost point, and the label is placed 20 screen pixels
    // beyond the ring along y.
    surface.fillRect(OfxPointD{p.x + R - half, p.y - half}, OfxPointD{p.x + R + half, p.y + half});
    drawLabel(surface, p.x, p.y + R + 20.0 * s.y);
}

bool RadiusOverlay::penDown(const OverlayPenArgs& args) {
    if (!isVisible(args.time)) return false;
    updateImageDimensions(args.time);
    const OfxPointD p = paramPixel(centerParam, args.time);
    double r = 0.0;
    // Unlike draw, a missing radius parameter refuses the press instead of falling back to 0.1.
    if (!paramHost.getDouble(radiusParam, args.time, r)) return false;
    const double R = r * std::min(imageWidth, imageHeight);
    if (!isNearCircleEdge(args.penPosition, p.x, p.y, R, kHitTolerance)) return false;
    beginDrag("Drag radius");
    return true;
}

bool RadiusOverlay::penMotion(const OverlayPenArgs& args) {
    if (!continueDrag(args.time)) return false;
    const OfxPointD p = paramPixel(centerParam, args.time);
    // Once the drag has started, the pen does not need to stay on the ring; its distance from the
    // centre becomes the new radius.
    const double d = std::hypot(args.penPosition.x - p.x, args.penPosition.y - p.y);
    // The distance is divided by the smaller side and clamped to 0.001 through 1: a pen 216 units
    // from the centre on 1920 by 1080 sets 0.2.
    paramHost.setDouble(radiusParam, std::clamp(d / std::min(imageWidth, imageHeight), 0.001, 1.0));
    return true;
}

// Whether the release ends a drag is decided by releaseDrag in the base class.
bool RadiusOverlay::penUp(const OverlayPenArgs& args) { return releaseDrag(args.time); }

}  // namespace OFX
