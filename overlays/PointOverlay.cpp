// The point handle: markers, grab and drag of a 2D parameter.
#include "overlays/PointOverlay.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "overlays/OverlayGeometry.h"

namespace OFX {

PointOverlay::PointOverlay(OverlayParamHost& host, const std::string& name, Style markerStyle)
    : OverlayBase(host), paramName(name), style(markerStyle) {}

PointOverlay::Style PointOverlay::parseStyle(const std::string& text) {
    std::string lower = text;
    // Each character is passed as unsigned char, because std::tolower on a negative char is
    // undefined; "Target" and "TARGET" both give Target.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    if (lower == "target") return Style::Target;
    if (lower == "cross") return Style::Cross;
    if (lower == "diamond") return Style::Diamond;
    if (lower == "axis") return Style::Axis;
    if (lower == "dot") return Style::Dot;
    if (lower == "sun") return Style::Sun;
    // Empty or unknown text falls back to Crosshair.
    return Style::Crosshair;
}

bool PointOverlay::getPosition(double time, double& u, double& v) { return getParam2D(paramName, time, u, v); }

void PointOverlay::draw(OverlayDrawSurface& surface, const OverlayDrawArgs& args) {
    if (!isVisible(args.time)) return;
    updateImageDimensions(args.time);
    // While dragging, the marker is drawn at the drag copy rather than at the parameter read back
    // from the host.
    double u = dragU, v = dragV;
    if (!isDragging()) getPosition(args.time, u, v);
    OfxPointD p{0.0, 0.0};
    normalizedToPixel(u, v, p.x, p.y);
    setDrawColor(surface);
    setDrawLineWidth(surface, 2.0f);
    drawMarker(surface, p, args.pixelScale);
    // The label sits 1.5 marker sizes below the point, scaled to canonical units: with
    // pixelScale.y of 2 that is 15 × 1.5 × 2 = 45 units below.
    drawLabel(surface, p.x, p.y - kMarkerSize * 1.5 * args.pixelScale.y);
}

void PointOverlay::drawMarker(OverlayDrawSurface& surface, OfxPointD p, OfxPointD s) const {
    const double size = kMarkerSize;
    // Sizes are in screen pixels, multiplied by the pixel scale to get canonical units, so the
    // marker keeps its on-screen size at every zoom: reach 15 at s.x 2 draws 30 units on each
    // side.
    auto arms = [&](double reach) {
        drawLine(surface, p.x - reach * s.x, p.y, p.x + reach * s.x, p.y);
        drawLine(surface, p.x, p.y - reach * s.y, p.x, p.y + reach * s.y);
    };
    switch (style) {
        case Style::Crosshair:
            arms(size);
            drawCircle(surface, p.x, p.y, size * 0.7, s);
            return;
        case Style::Target:
            arms(size * 0.3);
            drawCircle(surface, p.x, p.y, size * 0.5, s);
            drawCircle(surface, p.x, p.y, size, s);
            return;
        case Style::Cross:
            arms(size);
            return;
        case Style::Diamond: {
            const OfxPointD top{p.x, p.y + size * s.y}, right{p.x + size * s.x, p.y};
            const OfxPointD bottom{p.x, p.y - size * s.y}, left{p.x - size * s.x, p.y};
            drawLine(surface, top.x, top.y, right.x, right.y);
            drawLine(surface, right.x, right.y, bottom.x, bottom.y);
            drawLine(surface, bottom.x, bottom.y, left.x, left.y);
            drawLine(surface, left.x, left.y, top.x, top.y);
            return;
        }
        case Style::Axis:
            // Whole-image lines: canonical, whatever the zoom.
            drawLine(surface, 0.0, p.y, imageWidth, p.y);
            drawLine(surface, p.x, 0.0, p.x, imageHeight);
            drawCircle(surface, p.x, p.y, size * 0.25, s);
            return;
        case Style::Dot:
            // The dot's radius is a fixed 6 pixels, independent of kMarkerSize.
            drawCircle(surface, p.x, p.y, 6.0, s);
            return;
        case Style::Sun:
            drawCircle(surface, p.x, p.y, size * 0.25, s);
            drawCircle(surface, p.x, p.y, size * 0.6, s);
            // Eight rays 45 degrees apart run from 0.75 to 1.4 marker sizes, that is from 11.25 to
            // 21 pixels out, outside the 9-pixel ring.
            for (int k = 0; k < 8; ++k) {
                const double angle = 2.0 * kPi * k / 8.0;
                const double c = std::cos(angle), sn = std::sin(angle);
                drawLine(surface, p.x + size * 0.75 * c * s.x, p.y + size * 0.75 * sn * s.y, p.x + size * 1.4 * c * s.x,
                         p.y + size * 1.4 * sn * s.y);
            }
            return;
    }
}

bool PointOverlay::penDown(const OverlayPenArgs& args) {
    if (!isVisible(args.time)) return false;
    updateImageDimensions(args.time);
    double u = 0.5, v = 0.5;
    if (!getPosition(args.time, u, v)) return false;
    OfxPointD p{0.0, 0.0};
    normalizedToPixel(u, v, p.x, p.y);
    // The pen must come within kHitTolerance canonical units of the marker's centre to grab it.
    if (!isNear(args.penPosition, p, kHitTolerance)) return false;
    // The drag copy starts at the current value, so drawing shows no jump before the first motion
    // arrives.
    dragU = u;
    dragV = v;
    beginDrag("Drag " + paramName);
    return true;
}

bool PointOverlay::penMotion(const OverlayPenArgs& args) {
    if (!continueDrag(args.time)) return false;
    // The point follows the pen itself, not the offset at the grab.
    pixelToNormalized(args.penPosition.x, args.penPosition.y, dragU, dragV);
    setParam2D(paramName, dragU, dragV);
    return true;
}

bool PointOverlay::penUp(const OverlayPenArgs& args) {
    if (!continueDrag(args.time)) return false;
    endDrag();
    // The drag position is written once more after the block has closed: hosts that commit
    // and re-render on a change outside an edit block then take the final position.
    setParam2D(paramName, dragU, dragV);
    return true;
}

}  // namespace OFX
