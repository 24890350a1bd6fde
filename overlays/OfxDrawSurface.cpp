// Overlay drawing through the host's draw suite.
#include "overlays/OfxDrawSurface.h"

#include "ofx/OfxInteract.h"

namespace OFX {

namespace {

// Text centred horizontally on its position and hanging from it.
constexpr int kLabelAlignment = kOfxDrawTextAlignmentCenterH | kOfxDrawTextAlignmentTop;

// With no context nothing is drawn. With a context the process-wide draw suite pointer is used,
// and every caller checks that for null as well.
const OfxDrawSuiteV1* suite(OfxDrawContextHandle context) { return context ? Private::gDrawSuite : nullptr; }

}  // namespace

void OfxDrawSurface::setColor(float r, float g, float b, float a) {
    if (const OfxDrawSuiteV1* s = suite(context)) {
        const OfxRGBAColourF colour{r, g, b, a};
        s->setColour(context, &colour);
    }
}

void OfxDrawSurface::setLineWidth(float width) {
    if (const OfxDrawSuiteV1* s = suite(context)) {
        s->setLineWidth(context, width);
        // The stipple is reset to solid along with each new width, so a dashed pattern left on the
        // context does not carry over to the handles.
        s->setLineStipple(context, kOfxDrawLineStipplePatternSolid);
    }
}

void OfxDrawSurface::drawLines(const OfxPointD* points, int count) {
    if (const OfxDrawSuiteV1* s = suite(context)) s->draw(context, kOfxDrawPrimitiveLines, points, count);
}

void OfxDrawSurface::drawEllipse(OfxPointD corner1, OfxPointD corner2) {
    // The host draws the ellipse inside the box spanned by these two opposite corners.
    const OfxPointD corners[2] = {corner1, corner2};
    if (const OfxDrawSuiteV1* s = suite(context)) s->draw(context, kOfxDrawPrimitiveEllipse, corners, 2);
}

void OfxDrawSurface::fillRect(OfxPointD corner1, OfxPointD corner2) {
    const OfxPointD corners[2] = {corner1, corner2};
    if (const OfxDrawSuiteV1* s = suite(context)) s->draw(context, kOfxDrawPrimitiveRectangle, corners, 2);
}

void OfxDrawSurface::drawText(const char* text, OfxPointD position) {
    // Null or empty text returns before the host is called at all.
    if (!text || !*text) return;
    if (const OfxDrawSuiteV1* s = suite(context)) s->drawText(context, text, &position, kLabelAlignment);
}

}  // namespace OFX
