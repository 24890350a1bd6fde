// The scale handle: a rectangle centred on its centre parameter, scaled symmetrically.
#include "overlays/Scale2DOverlay.h"

#include <algorithm>
#include <cmath>

#include "overlays/OverlayGeometry.h"

namespace OFX {

Scale2DOverlay::Scale2DOverlay(OverlayParamHost& host, const std::string& scale, const std::string& center)
    : OverlayBase(host), scaleParam(scale), centerParam(center) {}

// The result of getParam2D is dropped, so on failure u and v hold whatever it leaves in them.
void Scale2DOverlay::getCenterPosition(double time, double& u, double& v) { getParam2D(centerParam, time, u, v); }

void Scale2DOverlay::getScale(double time, double& sx, double& sy) {
    // A failed read replaces both components together, never just one.
    if (!paramHost.getVec2(scaleParam, time, sx, sy)) {
        sx = 0.2;
        sy = 0.2;
    }
}

void Scale2DOverlay::draw(OverlayDrawSurface& surface, const OverlayDrawArgs& args) {
    if (!isVisible(args.time)) return;
    updateImageDimensions(args.time);
    const OfxPointD p = paramPixel(centerParam, args.time);
    double sx = 0.2, sy = 0.2;
    getScale(args.time, sx, sy);
    // ex and ey are half extents: a scale of (0.2, 0.2) on 1920 by 1080 draws a rectangle 768 by
    // 432 units around the centre.
    const double ex = sx * imageWidth, ey = sy * imageHeight;
    const double l = p.x - ex, r = p.x + ex, b = p.y - ey, t = p.y + ey;
    const OfxPointD s = args.pixelScale;
    setDrawColor(surface);
    setDrawLineWidth(surface, 1.5f);
    drawLine(surface, l, b, r, b);
    drawLine(surface, r, b, r, t);
    drawLine(surface, r, t, l, t);
    drawLine(surface, l, t, l, b);
    // Handle squares use the x scale on both sides.
    const double half = 8.0 * s.x;
    // Handles sit only at the middle of the right edge, the middle of the top edge and the
    // top-right corner, and these three are the only points penDown tests.
    for (const OfxPointD& h : {OfxPointD{r, p.y}, OfxPointD{p.x, t}, OfxPointD{r, t}})
        surface.fillRect(OfxPointD{h.x - half, h.y - half}, OfxPointD{h.x + half, h.y + half});
    // A small cross marks the centre, 5 screen pixels each way.
    drawLine(surface, p.x - 5.0 * s.x, p.y, p.x + 5.0 * s.x, p.y);
    drawLine(surface, p.x, p.y - 5.0 * s.x, p.x, p.y + 5.0 * s.x);
    drawLabel(surface, p.x, t + 15.0 * s.y);
}

bool Scale2DOverlay::penDown(const OverlayPenArgs& args) {
    if (!isVisible(args.time)) return false;
    updateImageDimensions(args.time);
    const OfxPointD p = paramPixel(centerParam, args.time);
    double sx = 0.0, sy = 0.0;
    // A missing scale parameter refuses the press, whereas draw falls back to (0.2, 0.2).
    if (!paramHost.getVec2(scaleParam, args.time, sx, sy)) return false;
    const double ex = sx * imageWidth, ey = sy * imageHeight;
    struct Candidate {
        OfxPointD at;
        ScaleHandle handle;
        const char* editLabel;
    };
    // The corner wins where handles overlap (a very flat or narrow rectangle).
    const Candidate candidates[] = {
        {{p.x + ex, p.y + ey}, ScaleHandle::Corner, "Drag scale corner"},
        {{p.x + ex, p.y}, ScaleHandle::X, "Drag scale X"},
        {{p.x, p.y + ey}, ScaleHandle::Y, "Drag scale Y"},
    };
    // Candidates are tested in array order and the first hit wins. activeHandle is set before
    // beginDrag, and clearDragHandle later resets it to None.
    for (const Candidate& c : candidates) {
        if (!isNear(args.penPosition, c.at, kHitTolerance)) continue;
        activeHandle = c.handle;
        beginDrag(c.editLabel);
        return true;
    }
    return false;
}

bool Scale2DOverlay::penMotion(const OverlayPenArgs& args) {
    // A motion with no recorded handle is refused even when the base class still reports a drag.
    if (activeHandle == ScaleHandle::None || !continueDrag(args.time)) return false;
    const OfxPointD p = paramPixel(centerParam, args.time);
    double sx = 0.2, sy = 0.2;
    getScale(args.time, sx, sy);
    // Absolute distances: a handle dragged across the centre keeps working.
    const double dx = std::abs(args.penPosition.x - p.x), dy = std::abs(args.penPosition.y - p.y);
    // The X handle changes only sx, the Y handle only sy, and the corner changes both; the other
    // component keeps the value read by getScale. A pen 384 units right of the centre on a
    // 1920-wide image sets sx to 0.2.
    if (activeHandle == ScaleHandle::X || activeHandle == ScaleHandle::Corner)
        sx = std::clamp(dx / imageWidth, 0.01, 1.0);
    if (activeHandle == ScaleHandle::Y || activeHandle == ScaleHandle::Corner)
        sy = std::clamp(dy / imageHeight, 0.01, 1.0);
    // Both components are written even when only one changed.
    paramHost.setVec2(scaleParam, sx, sy);
    return true;
}

// The base class releaseDrag decides whether the release ends a drag.
bool Scale2DOverlay::penUp(const OverlayPenArgs& args) { return releaseDrag(args.time); }

}  // namespace OFX
