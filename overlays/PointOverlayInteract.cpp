// The legacy "center" interact.
#include "overlays/PointOverlayInteract.h"

#include <cmath>

#include "core/ParamNames.h"
#include "ofx/OfxImageEffect.h"
#include "ofx/OfxParam.h"
#include "overlays/OfxDrawSurface.h"
#include "overlays/OverlayBase.h"

namespace OFX {

namespace {

constexpr double kArm = 15.0;           // screen pixels
// Compared per axis, so the grab area is a square 30 units on a side around the centre rather than
// a circle; because the value is never multiplied by the pixel scale, its size on screen changes
// with the zoom.
constexpr double kGrabDistance = 15.0;  // canonical units, not scaled

}  // namespace

// sourceSize is built on the same effect and is asked only for the source image size at a given
// time; the centre parameter is not fetched here but later by ensureCenterParam.
PointOverlayInteract::PointOverlayInteract(OfxInteractHandle handle, ImageEffect* instance)
    : OverlayInteract(handle), effect(instance), sourceSize(instance) {}

// Scales a normalised point by the last measured image size: with the starting size of 1920 by
// 1080, (0.5, 0.5) maps to (960, 540).
void PointOverlayInteract::normalizedToPixel(double u, double v, double& x, double& y) const {
    x = imageWidth * u;
    y = imageHeight * v;
}

// Uses the same stored width and height as normalizedToPixel, so a point that is drawn and then
// dragged converts both ways with one size.
void PointOverlayInteract::pixelToNormalized(double x, double y, double& u, double& v) const {
    canonicalToNormalized(x, y, imageWidth, imageHeight, u, v);
}

void PointOverlayInteract::updateImageDimensions(double time) {
    // A missing or unconnected clip leaves the last measured size.
    double width = imageWidth, height = imageHeight;
    if (!sourceSize.getImageSize(time, width, height)) return;
    imageWidth = width;
    imageHeight = height;
}

void PointOverlayInteract::ensureCenterParam() {
    // Returns at once when the handle is already cached or there is no effect, so the fetch is
    // tried only while the handle is still null.
    if (centerHandle || !effect) return;
    try {
        centerHandle = effect->fetchDouble2DParam(kDefinitionLegacyCenter);
    } catch (...) {
        centerHandle = nullptr;  // tried again at the next event
    }
}

// The normalised value is read at the given time and then scaled to canonical units; a read that
// throws falls back to the image centre, the same as a missing parameter.
OfxPointD PointOverlayInteract::centerPixel(double time) {
    double u = 0.5, v = 0.5;
    if (centerHandle) {
        try {
            centerHandle->getValueAtTime(time, u, v);
        } catch (...) {
            u = v = 0.5;
        }
    }
    OfxPointD p{0.0, 0.0};
    normalizedToPixel(u, v, p.x, p.y);
    return p;
}

bool PointOverlayInteract::isNearCrosshair(OfxPointD pen, OfxPointD point) {
    return std::abs(pen.x - point.x) <= kGrabDistance && std::abs(pen.y - point.y) <= kGrabDistance;
}

// The marker is green while either the caller's flag or the member dragging is set, and white
// otherwise. Each screen length is multiplied by the matching axis of s, so the arms, ring and
// label offset keep one on-screen size at any zoom.
void PointOverlayInteract::drawCrosshair(OfxDrawContextHandle context, OfxPointD p, OfxPointD s, bool dragged) const {
    OfxDrawSurface surface(context);
    if (dragged || dragging)
        surface.setColor(0.0f, 1.0f, 0.0f, 1.0f);
    else
        surface.setColor(1.0f, 1.0f, 1.0f, 1.0f);
    surface.setLineWidth(2.0f);
    const OfxPointD arms[4] = {
        {p.x - kArm * s.x, p.y}, {p.x + kArm * s.x, p.y}, {p.x, p.y - kArm * s.y}, {p.x, p.y + kArm * s.y}};
    surface.drawLines(arms, 4);
    // The ring is 0.7 of an arm, 10.5 screen pixels, and the label sits 1.5 arms, 22.5 screen
    // pixels, from the centre along y.
    const double r = kArm * 0.7;
    surface.drawEllipse(OfxPointD{p.x - r * s.x, p.y - r * s.y}, OfxPointD{p.x + r * s.x, p.y + r * s.y});
    surface.drawText(kDefinitionLegacyCenter, OfxPointD{p.x, p.y - kArm * 1.5 * s.y});
}

bool PointOverlayInteract::draw(const DrawArgs& args) {
    // Returns false when there is no draw suite or context, telling the host nothing was drawn.
    // The size and handle are refreshed before centerPixel because the crosshair position depends
    // on both.
    if (!Private::gDrawSuite || !args.context) return false;
    updateImageDimensions(args.time);
    ensureCenterParam();
    drawCrosshair(args.context, centerPixel(args.time), args.pixelScale, dragging);
    return true;
}

bool PointOverlayInteract::penDown(const PenArgs& args) {
    updateImageDimensions(args.time);
    ensureCenterParam();
    if (!centerHandle) return false;
    // A press only starts the drag and writes no value, so a click without motion leaves the
    // centre unchanged.
    if (!isNearCrosshair(args.penPosition, centerPixel(args.time))) return false;
    dragging = true;
    return true;
}

bool PointOverlayInteract::penMotion(const PenArgs& args) {
    if (!dragging) return false;
    updateImageDimensions(args.time);
    ensureCenterParam();
    if (!centerHandle) return false;
    double u = 0.5, v = 0.5;
    pixelToNormalized(args.penPosition.x, args.penPosition.y, u, v);
    try {
        // The pen position is written straight to the parameter on every motion, with no edit
        // block opened around the drag.
        centerHandle->setValue(u, v);
    } catch (...) {
        // A failed write reports the event as unhandled but leaves dragging set, so the next
        // motion tries again.
        return false;
    }
    requestRedraw();
    return true;
}

bool PointOverlayInteract::penUp(const PenArgs&) {
    // Ends the drag wherever the pen is released and redraws so the crosshair turns back to white.
    if (!dragging) return false;
    dragging = false;
    requestRedraw();
    return true;
}

void PointOverlayInteract::gainFocus(const FocusArgs&) { requestRedraw(); }

void PointOverlayInteract::loseFocus(const FocusArgs&) {
    // Losing focus in the middle of a drag ends it, so a later motion without a new press cannot
    // move the centre.
    if (!dragging) return;
    dragging = false;
    requestRedraw();
}

}  // namespace OFX
