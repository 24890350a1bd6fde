// The abstract on-screen handle and the services every shape shares: visibility, the three
// coordinate systems, the measured image size, the drag colour, and small drawing helpers.
#pragma once

#include <cstddef>
#include <string>

#include "core/XMLEffectDefinition.h"
#include "overlays/OverlayTypes.h"

namespace OFX {

// Blanks and tabs removed at both ends.
std::string trim(const std::string& text);
// The first comparison operator of a visibility condition, searched in the order "!=", "==",
// ">=", "<=", ">", "<"; false when the text holds none.
bool findOperator(const std::string& text, size_t& position, size_t& length);
// Unknown operator texts compare true.
bool evaluateComparison(double value, const std::string& op, double operand);
// An image size that can be divided by: finite and above 0.
bool isUsableImageSize(double size);
// Canonical to normalised over an image; a component whose size is unusable becomes 0.5.
void canonicalToNormalized(double x, double y, double width, double height, double& u, double& v);

class OverlayBase {
public:
    using CoordSystem = XMLEffectDefinition::OverlayCoordSystem;

    // Until the first measurement the image is taken to be full HD.
    static constexpr double kDefaultImageWidth = 1920.0;
    static constexpr double kDefaultImageHeight = 1080.0;

    explicit OverlayBase(OverlayParamHost& host) : paramHost(host) {}
    virtual ~OverlayBase() = default;
    OverlayBase(const OverlayBase&) = delete;
    OverlayBase& operator=(const OverlayBase&) = delete;

    virtual void draw(OverlayDrawSurface& surface, const OverlayDrawArgs& args) = 0;
    virtual bool penMotion(const OverlayPenArgs& args) = 0;
    virtual bool penDown(const OverlayPenArgs& args) = 0;
    virtual bool penUp(const OverlayPenArgs& args) = 0;

    void setColor(const OverlayColor& c) { color = c; }
    void setLabel(const std::string& text) { label = text; }
    void setVisibleWhen(const std::string& condition) { visibleWhen = condition; }
    void setCoordSystem(CoordSystem system) { coordSystem = system; }
    bool isDragging() const { return state == OverlayState::Dragging; }

    // Ends a drag from outside (overlays switched off, focus lost): the handle lets go and
    // the drag's edit block is closed. Nothing happens when no drag is running.
    void cancelDrag() { endDrag(); }

    bool isVisible(double time);
    void normalizedToPixel(double u, double v, double& x, double& y) const;
    void pixelToNormalized(double x, double y, double& u, double& v) const;
    void paramToUV(double x, double y, double& u, double& v) const;
    void uvToParam(double u, double v, double& x, double& y) const;
    // A missing parameter reads as the image centre, (0.5, 0.5), and answers false.
    bool getParam2D(const std::string& name, double time, double& u, double& v);
    // getParam2D in canonical coordinates: where a 2D parameter's point is drawn.
    OfxPointD paramPixel(const std::string& name, double time);
    void setParam2D(const std::string& name, double u, double v);
    void updateImageDimensions(double time);
    void getStateColor(float& r, float& g, float& b) const;

    double getImageWidth() const { return imageWidth; }
    double getImageHeight() const { return imageHeight; }

protected:
    void setDrawColor(OverlayDrawSurface& surface) const;
    void setDrawLineWidth(OverlayDrawSurface& surface, float width) const;
    void drawLine(OverlayDrawSurface& surface, double x1, double y1, double x2, double y2) const;
    // The radius is in screen pixels.
    void drawCircle(OverlayDrawSurface& surface, double cx, double cy, double radius, OfxPointD scale) const;
    void drawLabel(OverlayDrawSurface& surface, double x, double y) const;
    // Within the tolerance on both axes: a square, in canonical units.
    static bool isNear(OfxPointD a, OfxPointD b, double tolerance);

    // A drag is one edit block: it opens at the grab and closes when the drag ends, however
    // it ends, so the host never holds a block open after the handle has let go.
    void beginDrag(const char* editLabel);
    void beginDrag(const std::string& editLabel);
    void endDrag();
    // At a pen motion: true while the drag goes on, with the image measured; a shape that
    // turned invisible ends its drag and answers false.
    bool continueDrag(double time);
    // At a pen-up: ends the drag; true when there was one and the shape is still visible.
    bool releaseDrag(double time);
    // Shapes with several handles forget the one they were dragging.
    virtual void clearDragHandle() {}

    OverlayParamHost& paramHost;
    OverlayState state = OverlayState::Idle;
    double imageWidth = kDefaultImageWidth;
    double imageHeight = kDefaultImageHeight;
    OverlayColor color;
    std::string label;
    std::string visibleWhen;
    CoordSystem coordSystem = CoordSystem::UV;
};

}  // namespace OFX
