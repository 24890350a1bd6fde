// The ellipse handle: a 48-segment outline and a tick per radius.
#include "overlays/EllipseOverlay.h"

#include <algorithm>
#include <cmath>

#include "overlays/OverlayGeometry.h"

namespace OFX {

namespace {

constexpr int kOutlineSegments = 48;
constexpr double kTickSize = 12.0;  // screen pixels outwards; 0.3 of it inwards

}  // namespace

EllipseOverlay::EllipseOverlay(OverlayParamHost& host, const std::string& radii, const std::string& center)
    : OverlayBase(host), radiiParam(radii), centerParam(center) {}

void EllipseOverlay::getCenterPosition(double time, double& u, double& v) { getParam2D(centerParam, time, u, v); }

void EllipseOverlay::getRadii(double time, double& rx, double& ry) {
    if (!paramHost.getVec2(radiiParam, time, rx, ry)) {
        rx = 0.1;
        ry = 0.1;
    }
}

void EllipseOverlay::draw(OverlayDrawSurface& surface, const OverlayDrawArgs& args) {
    if (!isVisible(args.time)) return;
    updateImageDimensions(args.time);
    const OfxPointD p = paramPixel(centerParam, args.time);
    double rx = 0.1, ry = 0.1;
    getRadii(args.time, rx, ry);
    const double m = std::min(imageWidth, imageHeight);
    const double Rx = rx * m, Ry = ry * m;
    const OfxPointD s = args.pixelScale;
    setDrawColor(surface);
    setDrawLineWidth(surface, 1.5f);
    OfxPointD outline[2 * kOutlineSegments];
    for (int k = 0; k < kOutlineSegments; ++k) {
        const double a0 = 2.0 * kPi * k / kOutlineSegments, a1 = 2.0 * kPi * (k + 1) / kOutlineSegments;
        outline[2 * k] = OfxPointD{p.x + Rx * std::cos(a0), p.y + Ry * std::sin(a0)};
        outline[2 * k + 1] = OfxPointD{p.x + Rx * std::cos(a1), p.y + Ry * std::sin(a1)};
    }
    surface.drawLines(outline, 2 * kOutlineSegments);
    setDrawLineWidth(surface, 2.5f);
    drawLine(surface, p.x + Rx - kTickSize * 0.3 * s.x, p.y, p.x + Rx + kTickSize * s.x, p.y);
    drawLine(surface, p.x, p.y + Ry - kTickSize * 0.3 * s.y, p.x, p.y + Ry + kTickSize * s.y);
    drawLabel(surface, p.x, p.y - Ry - 15.0 * s.y);
}

bool EllipseOverlay::penDown(const OverlayPenArgs& args) {
    if (!isVisible(args.time)) return false;
    updateImageDimensions(args.time);
    double u = 0.5, v = 0.5, rx = 0.0, ry = 0.0;
    if (!getParam2D(centerParam, args.time, u, v) || !paramHost.getVec2(radiiParam, args.time, rx, ry)) return false;
    OfxPointD p{0.0, 0.0};
    normalizedToPixel(u, v, p.x, p.y);
    const double m = std::min(imageWidth, imageHeight);
    if (isNear(args.penPosition, OfxPointD{p.x + rx * m, p.y}, kHitTolerance)) {
        activeHandle = EllipseHandle::X;
        beginDrag("Drag ellipse X");
        return true;
    }
    if (isNear(args.penPosition, OfxPointD{p.x, p.y + ry * m}, kHitTolerance)) {
        activeHandle = EllipseHandle::Y;
        beginDrag("Drag ellipse Y");
        return true;
    }
    return false;
}

bool EllipseOverlay::penMotion(const OverlayPenArgs& args) {
    if (activeHandle == EllipseHandle::None || !continueDrag(args.time)) return false;
    const OfxPointD p = paramPixel(centerParam, args.time);
    double rx = 0.1, ry = 0.1;
    getRadii(args.time, rx, ry);
    const double m = std::min(imageWidth, imageHeight);
    if (activeHandle == EllipseHandle::X) rx = std::clamp(std::abs(args.penPosition.x - p.x) / m, 0.01, 1.0);
    if (activeHandle == EllipseHandle::Y) ry = std::clamp(std::abs(args.penPosition.y - p.y) / m, 0.01, 1.0);
    paramHost.setVec2(radiiParam, rx, ry);
    return true;
}

bool EllipseOverlay::penUp(const OverlayPenArgs& args) {
    if (activeHandle == EllipseHandle::None) return false;
    return releaseDrag(args.time);
}

}  // namespace OFX
