// The line handle: crosses the whole image through its centre.
#include "overlays/LineOverlay.h"

#include <cmath>

#include "overlays/OverlayGeometry.h"

namespace OFX {

// Only the parameter names are stored; the centre and angle are read from the host again at every
// event, so a key or undo in the host shows up at the next draw.
LineOverlay::LineOverlay(OverlayParamHost& host, const std::string& center, const std::string& angle)
    : OverlayBase(host), centerParam(center), angleParam(angle) {}

void LineOverlay::getCenterPosition(double time, double& u, double& v) { getParam2D(centerParam, time, u, v); }

double LineOverlay::getAngle(double time) {
    double a = 0.0;
    // An angle that cannot be read counts as 0 degrees, which draws the line horizontally through
    // the centre.
    return paramHost.getDouble(angleParam, time, a) ? a : 0.0;
}

// The pen is projected onto the segment and t is clamped to 0..1, so past either end the distance
// is measured to that end. For example, with the segment (0,0)-(10,0) and the pen at (15,3), t is
// 1.5 and becomes 1, and the distance is hypot(5,3), about 5.83. A segment whose squared length is
// below 0.0001 is treated as a point, which avoids dividing by almost zero.
bool LineOverlay::isNearLine(OfxPointD pen, double x1, double y1, double x2, double y2, double tolerance) {
    const double dx = x2 - x1, dy = y2 - y1;
    const double lengthSquared = dx * dx + dy * dy;
    if (lengthSquared < 0.0001) return std::hypot(pen.x - x1, pen.y - y1) <= tolerance;
    double t = ((pen.x - x1) * dx + (pen.y - y1) * dy) / lengthSquared;
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    return std::hypot(pen.x - (x1 + t * dx), pen.y - (y1 + t * dy)) <= tolerance;
}

void LineOverlay::draw(OverlayDrawSurface& surface, const OverlayDrawArgs& args) {
    if (!isVisible(args.time)) return;
    updateImageDimensions(args.time);
    const OfxPointD p = paramPixel(centerParam, args.time);
    // The parameter holds degrees and the trigonometry needs radians.
    const double a = getAngle(args.time) * kPi / 180.0;
    const double c = std::cos(a), sn = std::sin(a);
    // Each end lies a whole image diagonal from the centre: the line crosses the image wherever the centre is.
    const double D = std::hypot(imageWidth, imageHeight);
    // pixelScale is in canonical units per screen pixel, so the 50, 8 and 15 offsets below stay
    // the same size on screen at any zoom.
    const OfxPointD s = args.pixelScale;
    setDrawColor(surface);
    setDrawLineWidth(surface, 2.0f);
    drawLine(surface, p.x - D * c, p.y - D * sn, p.x + D * c, p.y + D * sn);
    for (double side : {-1.0, 1.0}) {
        // One tick centre lies 50 screen pixels along the line on each side of the centre.
        const OfxPointD tick{p.x + side * 50.0 * s.x * c, p.y + side * 50.0 * s.x * sn};
        // (sn, -c) is perpendicular to the line, so each tick is a crossbar 16 pixels long that
        // marks which part of the line can be grabbed to rotate it.
        drawLine(surface, tick.x + 8.0 * s.x * sn, tick.y - 8.0 * s.x * c, tick.x - 8.0 * s.x * sn,
                 tick.y + 8.0 * s.x * c);
    }
    drawCircle(surface, p.x, p.y, 5.0, s);
    drawLabel(surface, p.x + 15.0 * s.x, p.y + 15.0 * s.y);
}

bool LineOverlay::penDown(const OverlayPenArgs& args) {
    if (!isVisible(args.time)) return false;
    updateImageDimensions(args.time);
    const OfxPointD p = paramPixel(centerParam, args.time);
    const double a = getAngle(args.time) * kPi / 180.0;
    const double D = std::hypot(imageWidth, imageHeight);
    const double dx = D * std::cos(a), dy = D * std::sin(a);
    // The centre also lies on the line, so it is tested first; otherwise a grab at the centre
    // would always rotate the line instead of moving it.
    if (isNear(args.penPosition, p, kHitTolerance)) {
        dragMode = LineDragMode::Center;
        beginDrag("Drag line center");
        return true;
    }
    // The hit segment is the same one that is drawn, a whole image diagonal out from the centre on
    // each side.
    if (isNearLine(args.penPosition, p.x - dx, p.y - dy, p.x + dx, p.y + dy, kHitTolerance)) {
        dragMode = LineDragMode::Rotate;
        beginDrag("Rotate line");
        return true;
    }
    return false;
}

bool LineOverlay::penMotion(const OverlayPenArgs& args) {
    // A pen motion with no grabbed handle is left to other overlays. continueDrag also ends the
    // drag when the line has become hidden.
    if (dragMode == LineDragMode::None || !continueDrag(args.time)) return false;
    if (dragMode == LineDragMode::Center) {
        double u = 0.5, v = 0.5;
        pixelToNormalized(args.penPosition.x, args.penPosition.y, u, v);
        // setParam2D converts the pen's normalised position into the parameter's coordinate system
        // before it is written.
        setParam2D(centerParam, u, v);
        return true;
    }
    const OfxPointD p = paramPixel(centerParam, args.time);
    // This gives the angle from the centre to the pen. The line looks the same at a and a + 180,
    // so grabbing either half of the line turns it smoothly. For example, a pen 10 units left of
    // the centre gives atan2(0, -10) = 180.
    double angle = std::atan2(args.penPosition.y - p.y, args.penPosition.x - p.x) * 180.0 / kPi;
    while (angle > 180.0) angle -= 360.0;
    while (angle < -180.0) angle += 360.0;
    paramHost.setDouble(angleParam, angle);
    return true;
}

bool LineOverlay::penUp(const OverlayPenArgs& args) {
    // The drag mode is checked first, so a pen-up that follows no grab on this line answers false.
    // releaseDrag closes the edit block even when the line is hidden.
    if (dragMode == LineDragMode::None) return false;
    return releaseDrag(args.time);
}

}  // namespace OFX
