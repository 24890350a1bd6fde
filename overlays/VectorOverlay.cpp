// The vector handle: an arrow whose tip follows the pen.
#include "overlays/VectorOverlay.h"

#include <algorithm>
#include <cmath>

#include "overlays/OverlayGeometry.h"

namespace OFX {

namespace {

// The head size is multiplied by the x pixel scale wherever it is used, so the head keeps its
// on-screen size as the view zooms.
constexpr double kHeadSize = 12.0;                  // screen pixels
// The angle, in radians, between each head stroke and the reversed shaft.
constexpr double kHeadSpread = 0.4363323129985824;  // 25 degrees

}  // namespace

VectorOverlay::VectorOverlay(OverlayParamHost& host, const std::string& direction, const std::string& center,
                             const std::string& magnitude, float fixed)
    : OverlayBase(host),
      directionParam(direction),
      centerParam(center),
      magnitudeParam(magnitude),
      fixedMagnitude(fixed) {}

void VectorOverlay::getCenterPosition(double time, double& u, double& v) { getParam2D(centerParam, time, u, v); }

double VectorOverlay::getDirection(double time) {
    double d = 0.0;
    // The direction is in degrees, and 0 is returned whenever the read fails.
    return paramHost.getDouble(directionParam, time, d) ? d : 0.0;
}

double VectorOverlay::getMagnitude(double time) {
    double m = fixedMagnitude;
    // An empty name skips the read entirely, and a failed read also returns fixedMagnitude.
    if (magnitudeParam.empty() || !paramHost.getDouble(magnitudeParam, time, m)) return fixedMagnitude;
    return m;
}

VectorOverlay::Arrow VectorOverlay::arrowAt(double time) {
    Arrow a{};
    a.center = paramPixel(centerParam, time);
    // Direction 90 with magnitude 0.25 on 1920 by 1080 gives a length of 270 and a tip 270 units
    // from the centre along +y.
    a.length = std::min(imageWidth, imageHeight) * getMagnitude(time);
    a.angle = getDirection(time) * kPi / 180.0;
    a.tip = OfxPointD{a.center.x + a.length * std::cos(a.angle), a.center.y + a.length * std::sin(a.angle)};
    return a;
}

void VectorOverlay::draw(OverlayDrawSurface& surface, const OverlayDrawArgs& args) {
    if (!isVisible(args.time)) return;
    updateImageDimensions(args.time);
    const Arrow a = arrowAt(args.time);
    const OfxPointD s = args.pixelScale;
    setDrawColor(surface);
    setDrawLineWidth(surface, 2.0f);
    drawLine(surface, a.center.x, a.center.y, a.tip.x, a.tip.y);
    // Both head strokes use the x scale.
    for (double spread : {-kHeadSpread, kHeadSpread}) {
        // back points from the tip toward the centre; adding ± spread splays the two strokes out
        // on either side of the shaft.
        const double back = a.angle + kPi + spread;
        drawLine(surface, a.tip.x, a.tip.y, a.tip.x + kHeadSize * s.x * std::cos(back),
                 a.tip.y + kHeadSize * s.x * std::sin(back));
    }
    // The centre circle is 4 units in radius, and the pixel scale is passed along with it.
    drawCircle(surface, a.center.x, a.center.y, 4.0, s);
    drawLabel(surface, a.tip.x + 10.0 * s.x, a.tip.y);
}

bool VectorOverlay::penDown(const OverlayPenArgs& args) {
    if (!isVisible(args.time)) return false;
    updateImageDimensions(args.time);
    const Arrow a = arrowAt(args.time);
    const OfxPointD pen = args.penPosition;
    const double sx = args.pixelScale.x;
    // The head: around a point half a head back from the tip; the only grab distance that
    // grows with the zoom, as the head itself does.
    const OfxPointD headMiddle{a.tip.x - 0.5 * kHeadSize * sx * std::cos(a.angle),
                               a.tip.y - 0.5 * kHeadSize * sx * std::sin(a.angle)};
    // The head is hit within kHitTolerance plus one head size of the head's middle point.
    bool grab = std::hypot(pen.x - headMiddle.x, pen.y - headMiddle.y) <= kHitTolerance + kHeadSize * sx;
    // The shaft test is skipped for a zero-length arrow, because the projection below divides by
    // the squared length.
    if (!grab && a.length > 0.0) {
        const double dx = a.tip.x - a.center.x, dy = a.tip.y - a.center.y;
        // t is the pen's projection onto the shaft as a fraction of the length, clamped to 0
        // through 1, so centre + t × (dx, dy) is the nearest point on the shaft.
        const double t =
            std::clamp(((pen.x - a.center.x) * dx + (pen.y - a.center.y) * dy) / (a.length * a.length), 0.0, 1.0);
        // Only the part of the shaft beyond the fraction kVectorShaftGrabStart can be grabbed, so
        // presses near the centre do not start a drag.
        grab = t > kVectorShaftGrabStart &&
               isNear(pen, OfxPointD{a.center.x + t * dx, a.center.y + t * dy}, kHitTolerance);
    }
    if (!grab) return false;
    beginDrag("Drag vector");
    return true;
}

bool VectorOverlay::penMotion(const OverlayPenArgs& args) {
    if (!continueDrag(args.time)) return false;
    const OfxPointD p = paramPixel(centerParam, args.time);
    const double dx = args.penPosition.x - p.x, dy = args.penPosition.y - p.y;
    // atan2 yields −180 to 180 degrees; the loops wrap this into [0, 360), so a pen straight below
    // the centre (dy < 0, dx = 0) gives −90, stored as 270.
    double direction = std::atan2(dy, dx) * 180.0 / kPi;
    while (direction < 0.0) direction += 360.0;
    while (direction >= 360.0) direction -= 360.0;
    paramHost.setDouble(directionParam, direction);
    // The magnitude is written only when a parameter is named. The pen distance is divided by the
    // smaller side and clamped to 0.01 through 1.
    if (!magnitudeParam.empty())
        paramHost.setDouble(magnitudeParam,
                            std::clamp(std::hypot(dx, dy) / std::min(imageWidth, imageHeight), 0.01, 1.0));
    return true;
}

// The base class releaseDrag decides whether the release ends a drag.
bool VectorOverlay::penUp(const OverlayPenArgs& args) { return releaseDrag(args.time); }

}  // namespace OFX
