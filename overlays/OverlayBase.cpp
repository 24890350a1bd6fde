// The shared services of every overlay shape, and the colour texts of the definition.
#include "overlays/OverlayBase.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <iterator>

#include "core/DefinitionParseNumbers.h"

namespace OFX {

namespace {

struct NamedColor {
    const char* name;
    float r, g, b;
};

// The names are lower case because parse lowers its input before it compares. Components are
// fractions from 0 to 1.
const NamedColor kNamedColors[] = {
    {"red", 1.0f, 0.0f, 0.0f},   {"green", 0.0f, 1.0f, 0.0f},   {"blue", 0.0f, 0.0f, 1.0f},
    {"cyan", 0.0f, 1.0f, 1.0f},  {"magenta", 1.0f, 0.0f, 1.0f}, {"yellow", 1.0f, 1.0f, 0.0f},
    {"white", 1.0f, 1.0f, 1.0f}, {"black", 0.0f, 0.0f, 0.0f},   {"gray", 0.5f, 0.5f, 0.5f},
    {"grey", 0.5f, 0.5f, 0.5f},  {"orange", 1.0f, 0.5f, 0.0f},  {"purple", 0.5f, 0.0f, 0.5f},
    {"pink", 1.0f, 0.5f, 0.5f},
};

// Any standard exception from the conversion means the text is not a number.
bool readNumber(const std::string& text, double& value) {
    try {
        value = definition_numbers::stodClassic(text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Hex digits are accepted in either case; any other character gives -1.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
    return -1;
}

// The caller makes sure that at and at + 1 lie inside the text. The pair becomes a fraction of
// 255: "ff" gives 1.0 and "80" gives 128/255, about 0.502.
bool readHexPair(const std::string& text, size_t at, float& out) {
    const int high = hexDigit(text[at]);
    const int low = hexDigit(text[at + 1]);
    if (high < 0 || low < 0) return false;
    out = static_cast<float>(high * 16 + low) / 255.0f;
    return true;
}

}  // namespace

// Three forms are tried in turn: exactly seven characters starting with '#', then at least two
// commas, then a colour name. Any form that fails to read gives a default-constructed colour. For
// example, "#FF8000" gives (1.0, about 0.502, 0.0).
OverlayColor OverlayColor::parse(const std::string& text) {
    if (text.empty()) return OverlayColor();
    if (text.size() == 7 && text[0] == '#') {
        OverlayColor c(0.0f, 0.0f, 0.0f);
        if (!readHexPair(text, 1, c.r) || !readHexPair(text, 3, c.g) || !readHexPair(text, 5, c.b))
            return OverlayColor();
        return c;
    }
    // Text with one comma or none skips the numeric form and falls through to the name lookup.
    const size_t first = text.find(',');
    const size_t second = first == std::string::npos ? std::string::npos : text.find(',', first + 1);
    if (second != std::string::npos) {
        double r = 0, g = 0, b = 0;
        // The three numbers are taken as written and are not clamped to 0..1.
        if (!readNumber(text.substr(0, first), r) || !readNumber(text.substr(first + 1, second - first - 1), g) ||
            !readNumber(text.substr(second + 1), b))
            return OverlayColor();
        return OverlayColor(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b));
    }
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    for (const NamedColor& named : kNamedColors)
        if (lower == named.name) return OverlayColor(named.r, named.g, named.b);
    return OverlayColor();
}

// Only blanks and tabs are trimmed, and text made of nothing else becomes empty.
std::string trim(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return std::string();
    const size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

bool findOperator(const std::string& text, size_t& position, size_t& length) {
    // Two-character operators first, so "a>=1" splits at ">=" and not at ">".
    static const char* const kOperators[] = {"!=", "==", ">=", "<=", ">", "<"};
    // The first operator of the list found anywhere in the text wins. For example, in "x<=1" the
    // operators "!=", "==" and ">=" are absent, and "<=" is found at position 1 with length 2.
    for (const char* op : kOperators) {
        const size_t at = text.find(op);
        if (at != std::string::npos) {
            position = at;
            length = std::char_traits<char>::length(op);
            return true;
        }
    }
    return false;
}

bool evaluateComparison(double value, const std::string& op, double operand) {
    // Equality and inequality are exact floating-point comparisons, so a parameter at 0.30000001
    // does not equal 0.3.
    if (op == "==") return value == operand;
    if (op == "!=") return value != operand;
    if (op == ">") return value > operand;
    if (op == "<") return value < operand;
    if (op == ">=") return value >= operand;
    if (op == "<=") return value <= operand;
    return true;
}

// NaN, infinities, zero and negative sizes are all refused.
bool isUsableImageSize(double size) { return std::isfinite(size) && size > 0.0; }

void canonicalToNormalized(double x, double y, double width, double height, double& u, double& v) {
    u = isUsableImageSize(width) ? x / width : 0.5;
    v = isUsableImageSize(height) ? y / height : 0.5;
}

// Any part of the condition that cannot be used leaves the handle shown: an empty side, a right
// side that is not a number, or a parameter that cannot be read. For example, "opacity > 0.5" with
// opacity at 0.3 hides the handle.
bool OverlayBase::isVisible(double time) {
    if (visibleWhen.empty()) return true;
    size_t position = 0, length = 0;
    if (!findOperator(visibleWhen, position, length)) {
        // A bare name is a boolean parameter; one that cannot be read leaves the handle shown.
        bool value = true;
        return paramHost.getBool(visibleWhen, time, value) ? value : true;
    }
    const std::string left = trim(visibleWhen.substr(0, position));
    const std::string right = trim(visibleWhen.substr(position + length));
    if (left.empty() || right.empty()) return true;
    double operand = 0.0;
    if (!readNumber(right, operand)) return true;
    double value = 0.0;
    if (!paramHost.getNumeric(left, time, value)) return true;
    // The operator text is cut from the condition with the length findOperator reported, so
    // two-character operators stay whole.
    return evaluateComparison(value, visibleWhen.substr(position, length), operand);
}

// There is no origin offset: normalised (0,0) is canonical (0,0), and (1,1) is the far corner of
// the measured image.
void OverlayBase::normalizedToPixel(double u, double v, double& x, double& y) const {
    x = imageWidth * u;
    y = imageHeight * v;
}

void OverlayBase::pixelToNormalized(double x, double y, double& u, double& v) const {
    canonicalToNormalized(x, y, imageWidth, imageHeight, u, v);
}

// UV passes through unchanged. Centered shifts both components by 0.5. CenteredAspect also divides
// x by the width-to-height ratio. For example, at 1920x1080, x = 0.8889 gives u = 0.5 +
// 0.8889/1.7778 = 1.0. Without a usable size, CenteredAspect falls back to Centered.
void OverlayBase::paramToUV(double x, double y, double& u, double& v) const {
    switch (coordSystem) {
        case CoordSystem::UV:
            u = x;
            v = y;
            return;
        case CoordSystem::CenteredAspect:
            if (isUsableImageSize(imageWidth) && isUsableImageSize(imageHeight)) {
                u = 0.5 + x / (imageWidth / imageHeight);
                v = y + 0.5;
                return;
            }
            break;
        case CoordSystem::Centered:
            break;
    }
    u = x + 0.5;
    v = y + 0.5;
}

// This is the inverse of paramToUV, with the same fallback to Centered when the size is unusable.
void OverlayBase::uvToParam(double u, double v, double& x, double& y) const {
    switch (coordSystem) {
        case CoordSystem::UV:
            x = u;
            y = v;
            return;
        case CoordSystem::CenteredAspect:
            if (isUsableImageSize(imageWidth) && isUsableImageSize(imageHeight)) {
                x = (u - 0.5) * (imageWidth / imageHeight);
                y = v - 0.5;
                return;
            }
            break;
        case CoordSystem::Centered:
            break;
    }
    x = u - 0.5;
    y = v - 0.5;
}

bool OverlayBase::getParam2D(const std::string& name, double time, double& u, double& v) {
    double x = 0.0, y = 0.0;
    if (!paramHost.getVec2(name, time, x, y)) {
        u = 0.5;
        v = 0.5;
        return false;
    }
    paramToUV(x, y, u, v);
    return true;
}

// A parameter that cannot be read is drawn at the centre pixel of the image.
OfxPointD OverlayBase::paramPixel(const std::string& name, double time) {
    double u = 0.5, v = 0.5;
    getParam2D(name, time, u, v);
    OfxPointD p{0.0, 0.0};
    normalizedToPixel(u, v, p.x, p.y);
    return p;
}

void OverlayBase::setParam2D(const std::string& name, double u, double v) {
    double x = 0.0, y = 0.0;
    uvToParam(u, v, x, y);
    // The result of the write is not checked, so a missing parameter leaves the handle where it
    // was.
    paramHost.setVec2(name, x, y);
}

void OverlayBase::updateImageDimensions(double time) {
    // The current size is passed in, so a failed measurement keeps the last known size, or the
    // full HD default before the first measurement.
    double width = imageWidth, height = imageHeight;
    if (!paramHost.getImageSize(time, width, height)) return;
    imageWidth = isUsableImageSize(width) ? width : kDefaultImageWidth;
    imageHeight = isUsableImageSize(height) ? height : kDefaultImageHeight;
}

// An unspecified colour is white. For example, dragging white gives (0.7, 0.7, 0.7), and dragging
// red (1, 0, 0), whose mean is 0.33, gives (1.0, 0.4, 0.2).
void OverlayBase::getStateColor(float& r, float& g, float& b) const {
    r = color.specified ? color.r : 1.0f;
    g = color.specified ? color.g : 1.0f;
    b = color.specified ? color.b : 1.0f;
    if (!isDragging()) return;
    // A dragged handle stands out from its resting colour: light ones darken, dark ones lighten.
    const float mean = (r + g + b) / 3.0f;
    if (mean > 0.7f) {
        r = std::max(r - 0.3f, 0.0f);
        g = std::max(g - 0.3f, 0.0f);
        b = std::max(b - 0.3f, 0.0f);
    } else {
        r = std::min(r + 0.2f, 1.0f);
        g = std::min(g + 0.4f, 1.0f);
        b = std::min(b + 0.2f, 1.0f);
    }
}

void OverlayBase::setDrawColor(OverlayDrawSurface& surface) const {
    float r = 1.0f, g = 1.0f, b = 1.0f;
    getStateColor(r, g, b);
    surface.setColor(r, g, b, 1.0f);
}

void OverlayBase::setDrawLineWidth(OverlayDrawSurface& surface, float width) const { surface.setLineWidth(width); }

// The segment is drawn as a two-point lines primitive.
void OverlayBase::drawLine(OverlayDrawSurface& surface, double x1, double y1, double x2, double y2) const {
    const OfxPointD points[2] = {{x1, y1}, {x2, y2}};
    surface.drawLines(points, 2);
}

// The radius is scaled on each axis separately, so the circle stays round on screen even when the
// canonical scale differs between x and y.
void OverlayBase::drawCircle(OverlayDrawSurface& surface, double cx, double cy, double radius, OfxPointD scale) const {
    surface.drawEllipse(OfxPointD{cx - radius * scale.x, cy - radius * scale.y},
                        OfxPointD{cx + radius * scale.x, cy + radius * scale.y});
}

void OverlayBase::drawLabel(OverlayDrawSurface& surface, double x, double y) const {
    if (!label.empty()) surface.drawText(label.c_str(), OfxPointD{x, y});
}

bool OverlayBase::isNear(OfxPointD a, OfxPointD b, double tolerance) {
    return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance;
}

void OverlayBase::beginDrag(const char* editLabel) {
    state = OverlayState::Dragging;
    paramHost.beginEdit(editLabel);
}

void OverlayBase::beginDrag(const std::string& editLabel) { beginDrag(editLabel.c_str()); }

// The guard makes a second call do nothing, so each edit block is closed once. The state goes back
// to Idle before the host is called.
void OverlayBase::endDrag() {
    if (!isDragging()) return;
    state = OverlayState::Idle;
    clearDragHandle();
    paramHost.endEdit();
}

bool OverlayBase::continueDrag(double time) {
    if (!isDragging()) return false;
    if (!isVisible(time)) {
        endDrag();
        return false;
    }
    updateImageDimensions(time);
    return true;
}

// Visibility is read before the drag ends, and the drag ends whether or not the shape is still
// visible.
bool OverlayBase::releaseDrag(double time) {
    if (!isDragging()) return false;
    const bool visible = isVisible(time);
    endDrag();
    return visible;
}

}  // namespace OFX
