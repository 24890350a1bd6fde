// The services every overlay shape shares: visibility conditions, coordinate systems, image
// size fallbacks, drag colours and colour texts.
#include "overlays/OverlayBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/overlays/OverlayTestSupport.h"
#include "tests/support/CommaDecimalLocale.h"

namespace {

using OFX::OverlayBase;
using overlaytest::FakeParamHost;
using CoordSystem = XMLEffectDefinition::OverlayCoordSystem;

// The smallest concrete shape: the base's services and nothing else.
class Probe : public OverlayBase {
public:
    using OverlayBase::OverlayBase;
    // Drawing and the other pen events do nothing, so only the base's own services are under test.
    void draw(OFX::OverlayDrawSurface&, const OFX::OverlayDrawArgs&) override {}
    bool penMotion(const OFX::OverlayPenArgs&) override { return false; }
    // Pen-down is the one public way into a drag here: it opens an edit block labelled "Drag
    // probe", which the drag-colour and cancel tests rely on.
    bool penDown(const OFX::OverlayPenArgs&) override {
        beginDrag("Drag probe");
        return true;
    }
    bool penUp(const OFX::OverlayPenArgs&) override { return false; }
};

// One visibility condition and whether the probe should be visible at time 0 under it.
struct ConditionCase {
    const char* condition;
    bool visible;
};

// The conditions are read against amount 0.5, mode 2 and enabled false. Anything that fails to
// parse, has an empty side or names a missing parameter leaves the overlay visible. A bare name is
// looked up as a boolean parameter.
TEST(OverlayVisibility, ConditionsOnTheParameters) {
    FakeParamHost host;
    host.doubles["amount"] = 0.5;
    host.choices["mode"] = 2;
    host.bools["enabled"] = false;
    const ConditionCase kCases[] = {
        {"", true},
        {"amount > 0.5", false},
        {"amount>=0.5", true},  // the two-character operator is found before ">"
        {"amount < 0.7", true},
        {"amount <= 0.4", false},
        {"amount == 0.5", true},
        {"mode == 2", true},
        {"mode != 2", false},
        {"\tmode == 2\t", true},  // tabs trimmed on both sides
        {"enabled", false},
        {" enabled", true},         // a bare name is not trimmed: no such parameter
        {"amount >", true},         // empty right side
        {"amount > abc", true},     // no number
        {"amount > 0.4xyz", true},  // a number followed by letters reads as the number
        {"missing > 1", true},
        {"a=1", true},   // no operator: a boolean named "a=1", which does not exist
        {"== 1", true},  // empty left side
    };
    for (const ConditionCase& c : kCases) {
        SCOPED_TRACE(c.condition);
        // A fresh probe for each case, so no condition set by an earlier case carries over.
        Probe probe(host);
        probe.setVisibleWhen(c.condition);
        EXPECT_EQ(probe.isVisible(0.0), c.visible);
    }
}

// If "0.75" were read up to a comma decimal separator, it would come out as 0, 0.7 > 0 would hold
// and the second check would fail. The first check alone would pass either way.
TEST(OverlayVisibility, NumbersReadTheSameInACommaDecimalLocale) {
    testlocale::CommaDecimalLocale locale;
    // The test is skipped rather than failed where no comma-decimal locale can be switched on.
    if (!locale.isActive()) GTEST_SKIP() << "no comma-decimal locale installed";
    FakeParamHost host;
    host.doubles["amount"] = 0.7;
    Probe probe(host);
    probe.setVisibleWhen("amount > 0.5");
    EXPECT_TRUE(probe.isVisible(0.0));
    probe.setVisibleWhen("amount > 0.75");
    EXPECT_FALSE(probe.isVisible(0.0));
}

// Both helpers report through out-parameters. A lone "=" is no operator, an unknown operator
// compares as true (the same visible-by-default outcome as above), and trimming only whitespace
// gives an empty string.
TEST(OverlayVisibility, OperatorSearchAndComparison) {
    size_t position = 0, length = 0;
    // "<=" stands at position 1 and "!=" at position 4, so finding 4 proves the search order.
    ASSERT_TRUE(OFX::findOperator("a<=b!=c", position, length));
    EXPECT_EQ(position, 4u);  // "!=" is searched first, wherever it stands
    EXPECT_EQ(length, 2u);
    EXPECT_FALSE(OFX::findOperator("a=1", position, length));
    EXPECT_TRUE(OFX::evaluateComparison(1.0, "~", 2.0));
    EXPECT_EQ(OFX::trim(" \t "), "");
}

// A point in the coordinate system's parameter space and the normalised point it must map to,
// checked in both directions.
struct ConversionCase {
    CoordSystem system;
    double px, py;  // parameter
    double u, v;    // normalised
};

TEST(OverlayCoordinates, ParameterAndNormalisedConvertBothWays) {
    // UV is the identity, and Centered adds 0.5 on each axis. The CenteredAspect rows fit u = 0.5
    // + px · 1080/1920 and v = 0.5 + py. For example, 0.1 · 0.5625 + 0.5 = 0.55625, and -16/18 ·
    // 0.5625 + 0.5 = 0.
    const ConversionCase kCases[] = {
        {CoordSystem::UV, 0.25, 0.75, 0.25, 0.75},
        {CoordSystem::Centered, -0.5, 0.5, 0.0, 1.0},
        {CoordSystem::CenteredAspect, 0.1, 0.0, 0.55625, 0.5},
        {CoordSystem::CenteredAspect, -16.0 / 18.0, 0.5, 0.0, 1.0},
    };
    FakeParamHost host;
    for (const ConversionCase& c : kCases) {
        // The enum is cast so SCOPED_TRACE gets a printable value.
        SCOPED_TRACE(static_cast<int>(c.system));
        Probe probe(host);
        probe.setCoordSystem(c.system);
        double u = 0, v = 0, x = 0, y = 0;
        probe.paramToUV(c.px, c.py, u, v);
        EXPECT_NEAR(u, c.u, 1e-12);
        EXPECT_NEAR(v, c.v, 1e-12);
        // The reverse conversion starts from the expected normalised values, so each direction is
        // checked on its own and not only as a round trip.
        probe.uvToParam(c.u, c.v, x, y);
        EXPECT_NEAR(x, c.px, 1e-12);
        EXPECT_NEAR(y, c.py, 1e-12);
    }
}

// getParam2D returns the parameter already in normalised form. Here 0.1 becomes 0.55625, as in the
// table above, and then 0.55625 · 1920 = 1068 and 0.5 · 1080 = 540.
TEST(OverlayCoordinates, CanonicalPixelOfACenteredAspectPoint) {
    FakeParamHost host;
    host.vec2["p"] = {0.1, 0.0};
    Probe probe(host);
    probe.setCoordSystem(CoordSystem::CenteredAspect);
    probe.updateImageDimensions(0.0);
    double u = 0, v = 0, x = 0, y = 0;
    ASSERT_TRUE(probe.getParam2D("p", 0.0, u, v));
    probe.normalizedToPixel(u, v, x, y);
    EXPECT_NEAR(x, 1068.0, 1e-9);
    EXPECT_NEAR(y, 540.0, 1e-9);
    // A missing parameter returns false and leaves the image centre, 0.5, 0.5, in the outputs.
    EXPECT_FALSE(probe.getParam2D("missing", 0.0, u, v));
    EXPECT_EQ(u, 0.5);
    EXPECT_EQ(v, 0.5);
}

// Zero, negative, NaN and infinite sizes are each replaced by 1920 x 1080.
TEST(OverlayImageSize, UnusableSizesFallBackAndNeverReachADivision) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {0.0, -5.0, nan, inf}) {
        SCOPED_TRACE(bad);
        FakeParamHost host;
        host.imageWidth = bad;
        host.imageHeight = bad;
        Probe probe(host);
        probe.setCoordSystem(CoordSystem::CenteredAspect);
        probe.updateImageDimensions(0.0);
        EXPECT_EQ(probe.getImageWidth(), 1920.0);
        EXPECT_EQ(probe.getImageHeight(), 1080.0);
        double u = 0, v = 0;
        // The fallback size divides pixel 960,540 down to exactly 0.5, 0.5. A zero or NaN size
        // would give infinity or NaN here.
        probe.pixelToNormalized(960.0, 540.0, u, v);
        EXPECT_EQ(u, 0.5);
        EXPECT_EQ(v, 0.5);
    }
}

// A measured size survives a later update that finds no source image, instead of reverting to the
// fallback.
TEST(OverlayImageSize, AMissingSourceKeepsTheLastMeasurement) {
    FakeParamHost host;
    host.imageWidth = 640;
    host.imageHeight = 480;
    Probe probe(host);
    probe.updateImageDimensions(0.0);
    host.hasImage = false;
    probe.updateImageDimensions(0.0);
    EXPECT_EQ(probe.getImageWidth(), 640.0);
    EXPECT_EQ(probe.getImageHeight(), 480.0);
}

// A colour as set on the overlay and the RGB it must show while dragged.
struct ColorCase {
    OFX::OverlayColor color;
    float r, g, b;  // while dragged
};

// Unset (white) drops to 0.7 in every channel. Cyan's red rises to 0.2, and orange keeps red at 1
// while its green rises to 0.9 and its blue to 0.2.
TEST(OverlayDragColour, LightHandlesDarkenAndDarkOnesLighten) {
    const ColorCase kCases[] = {
        {OFX::OverlayColor(), 0.7f, 0.7f, 0.7f},
        {OFX::OverlayColor(0, 1, 1), 0.2f, 1.0f, 1.0f},
        {OFX::OverlayColor(1, 0.5f, 0), 1.0f, 0.9f, 0.2f},
    };
    for (const ColorCase& c : kCases) {
        FakeParamHost host;
        Probe probe(host);
        probe.setColor(c.color);
        float r = 0, g = 0, b = 0;
        probe.getStateColor(r, g, b);
        // Before any drag, the state colour is the set red, or 1.0 when no colour was set.
        EXPECT_FLOAT_EQ(r, c.color.specified ? c.color.r : 1.0f);
        probe.penDown(overlaytest::pen(0, 0));
        probe.getStateColor(r, g, b);
        EXPECT_NEAR(r, c.r, 1e-6);
        EXPECT_NEAR(g, c.g, 1e-6);
        EXPECT_NEAR(b, c.b, 1e-6);
    }
}

// The second cancel finds no drag and must not close the edit block a second time.
TEST(OverlayDragColour, CancellingADragClosesItsEditBlockOnce) {
    FakeParamHost host;
    Probe probe(host);
    probe.penDown(overlaytest::pen(0, 0));
    probe.cancelDrag();
    probe.cancelDrag();
    EXPECT_FALSE(probe.isDragging());
    // The label passed to beginDrag reaches the host as the begin event's text.
    EXPECT_EQ(host.events, (std::vector<std::string>{"begin Drag probe", "end"}));
}

struct ParseCase {
    const char* text;
    float r, g, b;
    bool specified;
};

// Hex "80" is 128, so green is 128/255. Names are matched regardless of case. Every failure gives
// white with specified false, so the caller can tell a failure from an explicit white.
TEST(OverlayColorParse, HexTriplesNamesAndFallbacks) {
    const ParseCase kCases[] = {
        {"#FF8000", 1.0f, 128.0f / 255.0f, 0.0f, true},
        {"1,0.5,0", 1.0f, 0.5f, 0.0f, true},
        {"Orange", 1.0f, 0.5f, 0.0f, true},
        {"grey", 0.5f, 0.5f, 0.5f, true},
        {"", 1.0f, 1.0f, 1.0f, false},
        {"#GG0000", 1.0f, 1.0f, 1.0f, false},
        {"1,x,0", 1.0f, 1.0f, 1.0f, false},
        {"teal", 1.0f, 1.0f, 1.0f, false},
        {"0.2,0.4", 1.0f, 1.0f, 1.0f, false},  // one comma: a name, and no such name
    };
    for (const ParseCase& c : kCases) {
        SCOPED_TRACE(c.text);
        const OFX::OverlayColor color = OFX::OverlayColor::parse(c.text);
        EXPECT_FLOAT_EQ(color.r, c.r);
        EXPECT_FLOAT_EQ(color.g, c.g);
        EXPECT_FLOAT_EQ(color.b, c.b);
        EXPECT_EQ(color.specified, c.specified);
    }
}

}  // namespace
