// What every overlay shape sees of the outside world: the event records, the colour value and
// the two ports (drawing, parameters) through which the shapes reach the host.
#pragma once

#include <string>

#include "ofx/c/ofxCore.h"

namespace OFX {

struct OverlayDrawArgs {
    double time = 0.0;
    OfxPointD pixelScale{1.0, 1.0};  // canonical units per screen pixel
};

struct OverlayPenArgs {
    double time = 0.0;
    OfxPointD penPosition{0.0, 0.0};  // canonical coordinates
    OfxPointD pixelScale{1.0, 1.0};
};

struct OverlayColor {
    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;
    bool specified = false;

    OverlayColor() = default;
    OverlayColor(float red, float green, float blue) : r(red), g(green), b(blue), specified(true) {}

    // "#RRGGBB", "r,g,b" (0 to 1) or a colour name; anything unreadable gives the default white.
    static OverlayColor parse(const std::string& text);
};

enum class OverlayState { Idle, Dragging };

// Where the shapes draw. Sizes are canonical units except the line width (screen pixels).
class OverlayDrawSurface {
public:
    virtual ~OverlayDrawSurface() = default;
    virtual void setColor(float r, float g, float b, float a) = 0;
    virtual void setLineWidth(float width) = 0;
    // Independent segments: points 0-1, 2-3, ...
    virtual void drawLines(const OfxPointD* points, int count) = 0;
    // The ellipse inscribed in the axis-aligned box with these opposite corners.
    virtual void drawEllipse(OfxPointD corner1, OfxPointD corner2) = 0;
    virtual void fillRect(OfxPointD corner1, OfxPointD corner2) = 0;
    virtual void drawText(const char* text, OfxPointD position) = 0;
};

// The instance's parameters as the overlays use them. Every bool operation answers false when
// the parameter is missing or the host refuses, and then leaves its outputs untouched.
class OverlayParamHost {
public:
    virtual ~OverlayParamHost() = default;
    virtual bool getVec2(const std::string& name, double time, double& x, double& y) = 0;
    virtual bool setVec2(const std::string& name, double x, double y) = 0;
    virtual bool getDouble(const std::string& name, double time, double& value) = 0;
    virtual bool setDouble(const std::string& name, double value) = 0;
    // A choice, integer, double or boolean parameter as a number.
    virtual bool getNumeric(const std::string& name, double time, double& value) = 0;
    virtual bool getBool(const std::string& name, double time, bool& value) = 0;
    virtual void beginEdit(const std::string& label) = 0;
    virtual void endEdit() = 0;
    virtual bool getImageSize(double time, double& width, double& height) = 0;

    // What the manager needs beyond the shapes: the tap keyframes and the monitor's choices.
    // A keyframe of a double parameter; throws std::exception when the host refuses.
    virtual void setDoubleKey(const std::string& name, double time, double value) = 0;
    virtual bool getChoice(const std::string& name, double time, int& value) = 0;
    virtual bool setChoice(const std::string& name, int value) = 0;
    // The "Source" clip's region of definition, connected or not.
    virtual bool getSourceRegion(double time, OfxRectD& region) = 0;
};

}  // namespace OFX
