// Preset values held to what their controls can hold: read from preset text as a file gives
// them, then held to the limits the definition declared.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "presets/PresetManager.h"
#include "presets/PresetValueLimits.h"
#include "tests/effect/LogCapture.h"

namespace {

using Def = XMLEffectDefinition::ParameterDef;
using Type = XMLEffectDefinition::ParameterType;

// Builds a definition with only its name, value type and range set; the other helpers start from
// it with a 0 to 0 range and then add options or components.
Def number(const char* name, Type type, double min, double max) {
    Def def;
    def.name = name;
    def.valueType = type;
    def.minValue = min;
    def.maxValue = max;
    return def;
}

// The options stay empty strings: only their count matters here, since an index is checked against
// it, as in "option 3 is not one of its 3 options".
Def choice(const char* name, int options) {
    Def def = number(name, Type::Choice, 0, 0);
    def.options.resize(static_cast<size_t>(options));
    return def;
}

// The component list may be empty, as for "shift" and "tint" below; the limits then come from the
// type alone, as the cases show.
Def vector(const char* name, Type type, std::vector<XMLEffectDefinition::ParameterComponentDef> components) {
    Def def = number(name, type, 0, 0);
    def.components = std::move(components);
    return def;
}

// One axis of a vector, with its own range; the order of axes follows the order of the preset's
// comma-separated components.
XMLEffectDefinition::ParameterComponentDef axis(const char* name, double min, double max) {
    XMLEffectDefinition::ParameterComponentDef c;
    c.name = name;
    c.minValue = min;
    c.maxValue = max;
    return c;
}

const Def kGamma = number("gamma", Type::Float, 0.1, 5.0);
const Def kSteps = number("steps", Type::Int, -5, 10);
const Def kMode = choice("output_mode", 3);
const Def kEnabled = number("enabled", Type::Bool, 0, 0);
const Def kCentre = vector("swirl_center", Type::Vec2, {axis("x", -1, 1), axis("y", -0.5, 0.5)});
const Def kShift = vector("shift", Type::Vec3, {});  // no components: each axis was declared 0 to 1
const Def kTint = vector("tint", Type::Color, {});    // colours have no declared range

// The control's present value, for a vector component the preset cannot give.
const std::map<std::string, ParameterValue> kCurrent = {
    {"swirl_center", ParameterValue(0.125, -0.25)},
    {"shift", ParameterValue(0.5, 0.5, 0.5)},
    {"tint", ParameterValue(0.9, 0.8, 0.7)},
};

// One row: a param element is written with this type word and text, and the expected components
// are compared in order after the value passes the limits.
struct Case {
    const Def* def;
    const char* type;  // the type word in the file
    const char* text;
    std::vector<double> applied;  // empty: skipped
    const char* logged;           // the line, or "" for none
};

// Example: gamma "-5" is below 0.1, so it is set to 0.1 with one INFO line. For "nan,0.25" the
// first component is kept at 0.125 from kCurrent, and the second is applied. For a colour, which
// has no range, 1e39 is treated as not finite and kept. The centre holds the same overflow to -1.
// Expected floats are cast because components pass through float.
const Case kCases[] = {
    {&kGamma, "float", "nan", {}, "[INFO] Preset parameter 'gamma' is not a finite number - skipped"},
    {&kGamma, "float", "-inf", {}, "[INFO] Preset parameter 'gamma' is not a finite number - skipped"},
    {&kGamma, "string", "inf", {}, "[INFO] Preset parameter 'gamma' is not a finite number - skipped"},
    {&kGamma, "float", "-5", {0.1}, "[INFO] Preset parameter 'gamma': -5 is outside its range 0.1 to 5 - set to 0.1"},
    {&kGamma, "float", "5.5", {5.0}, "[INFO] Preset parameter 'gamma': 5.5 is outside its range 0.1 to 5 - set to 5"},
    {&kGamma, "float", "0.1", {0.1}, ""},
    {&kGamma, "float", "2.2", {2.2}, ""},
    {&kSteps, "int", "11", {10}, "[INFO] Preset parameter 'steps': 11 is outside its range -5 to 10 - set to 10"},
    {&kSteps, "int", "-6", {-5}, "[INFO] Preset parameter 'steps': -6 is outside its range -5 to 10 - set to -5"},
    {&kSteps, "float", "99999999999", {10},
     "[INFO] Preset parameter 'steps': 1e+11 is outside its range -5 to 10 - set to 10"},
    {&kSteps, "float", "nan", {}, "[INFO] Preset parameter 'steps' is not a finite number - skipped"},
    {&kSteps, "int", "-5", {-5}, ""},
    // An index no option has: no other option stands for it.
    {&kMode, "choice", "3", {},
     "[INFO] Preset parameter 'output_mode': option 3 is not one of its 3 options - skipped"},
    {&kMode, "choice", "-1", {},
     "[INFO] Preset parameter 'output_mode': option -1 is not one of its 3 options - skipped"},
    {&kMode, "float", "99999999999", {},
     "[INFO] Preset parameter 'output_mode': option 1e+11 is not one of its 3 options - skipped"},
    {&kMode, "choice", "2", {2}, ""},
    {&kEnabled, "float", "nan", {}, "[INFO] Preset parameter 'enabled' is not a finite number - skipped"},
    {&kEnabled, "bool", "true", {1}, ""},
    // Vectors, component by component.
    {&kCentre, "vec2", "0.25,7", {0.25, 0.5},
     "[INFO] Preset parameter 'swirl_center' component 2: 7 is outside its range -0.5 to 0.5 - set to 0.5"},
    {&kCentre, "vec2", "1e30,0", {1, 0},
     "[INFO] Preset parameter 'swirl_center' component 1: 1e+30 is outside its range -1 to 1 - set to 1"},
    {&kCentre, "vec2", "-1e39,0", {-1, 0},  // past the float range: an infinity, still held
     "[INFO] Preset parameter 'swirl_center' component 1: -inf is outside its range -1 to 1 - set to -1"},
    {&kCentre, "vec2", "nan,0.25", {0.125, 0.25},
     "[INFO] Preset parameter 'swirl_center' component 1 is not a finite number - kept at 0.125"},
    {&kCentre, "vec2", "0.1,-0.2", {static_cast<float>(0.1), static_cast<float>(-0.2)}, ""},
    {&kShift, "vec3", "0.5,2,0.25", {0.5, 1, 0.25},
     "[INFO] Preset parameter 'shift' component 2: 2 is outside its range 0 to 1 - set to 1"},
    {&kTint, "vec3", "0.5,1e39,0.25", {0.5, static_cast<float>(0.8), 0.25},
     "[INFO] Preset parameter 'tint' component 2 is not a finite number - kept at 0.8"},
    {&kTint, "vec3", "0.5,nan,7", {0.5, static_cast<float>(0.8), 7},
     "[INFO] Preset parameter 'tint' component 2 is not a finite number - kept at 0.8"},
};

// The components a value gives its control, as the host gets them.
std::vector<double> components(Type type, const ParameterValue& v) {
    // asVec4 yields floats, so vector components are compared after float rounding: 0.1 becomes
    // static_cast<float>(0.1), not the double 0.1.
    float c[4];
    v.asVec4(c[0], c[1], c[2], c[3]);
    switch (type) {
    case Type::Vec2: return {c[0], c[1]};
    case Type::Vec3:
    case Type::Color: return {c[0], c[1], c[2]};
    // Int and choice values are read through asInt, and bool as 1 or 0. Any other type is read as
    // a double.
    case Type::Int:
    case Type::Choice: return {static_cast<double>(v.asInt())};
    case Type::Bool: return {v.asBool() ? 1.0 : 0.0};
    default: return {v.asDouble()};
    }
}

}  // namespace

// Each case parses a one-param preset with no meta block, then holds the parsed value to the
// definition's limits, and checks both the result and the log.
TEST(PresetValueLimits, ValuesAreAppliedHeldOrSkipped) {
    testlog::LogCapture log("preset_limits");
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.def->name) + " = " + c.text);
        const std::string xml = std::string("<preset><parameters><param name=\"") + c.def->name + "\" type=\"" +
                                c.type + "\" value=\"" + c.text + "\"/></parameters></preset>";
        std::string effect, version;
        const std::map<std::string, ParameterValue> values = PresetManager::loadPresetFromString(xml, effect, version);
        // The parse must keep even "nan" or "inf" texts so that the limits decide. The ASSERT
        // stops the loop at the first case that loses its value.
        ASSERT_EQ(values.count(c.def->name), 1u);
        log.mark();
        ParameterValue applied;
        // Gives the control's present value for names in kCurrent and returns false for the rest.
        // It is used only when a vector component cannot be taken from the preset.
        const auto current = [&](ParameterValue& out) {
            const auto it = kCurrent.find(c.def->name);
            if (it == kCurrent.end()) return false;
            out = it->second;
            return true;
        };
        const bool kept = heldToLimits(c.def->name, definitionLimits(*c.def), values.at(c.def->name), current, applied);
        // heldToLimits returns true exactly when some value is to be applied. Skipped cases expect
        // an empty list.
        EXPECT_EQ(kept, !c.applied.empty());
        if (kept) {
            EXPECT_EQ(components(c.def->valueType, applied), c.applied);
        }
        const std::vector<std::string> lines = log.linesWithPrefix("[INFO] Preset parameter");
        // An empty "logged" text means that no "Preset parameter" line may appear at all.
        if (*c.logged) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], c.logged);
        } else {
            // gtest evaluates the message only when the check fails, so lines[0] is read only when
            // the list is not empty.
            EXPECT_TRUE(lines.empty()) << lines[0];
        }
    }
}

// Values within their limits come back as the very same value, so presets saved within range
// load exactly as before.
TEST(PresetValueLimits, ValuesWithinTheirLimitsAreUntouched) {
    // Values already within range, including its edges: the long literal rounds to the double 0.1,
    // and nextafter gives the largest double below 5. The value -4.75 is a double for an int
    // control.
    const struct {
        const Def* def;
        ParameterValue value;
    } cases[] = {
        {&kGamma, ParameterValue(0.1000000000000000055511151231257827)},
        {&kGamma, ParameterValue(std::nextafter(5.0, 0.0))},
        {&kSteps, ParameterValue(10)},
        {&kSteps, ParameterValue(-4.75)},  // truncated by the control as ever
        {&kMode, ParameterValue(0)},
        {&kCentre, ParameterValue(0.1000000015, -0.5)},
        {&kTint, ParameterValue(3.5, -1.0, 1e30)},  // no range: any finite colour
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.def->name);
        // Starting from an int 12345 makes a call that leaves the output untouched fail the type
        // and value checks.
        ParameterValue applied(12345);
        // No current-value source is passed; each of these values gives all of its components.
        ASSERT_TRUE(heldToLimits(c.def->name, definitionLimits(*c.def), c.value, nullptr, applied));
        // Same type, components and string form mean the value comes back unchanged, not rebuilt
        // by the limits. For example, -4.75 stays a double rather than becoming -4.
        EXPECT_EQ(applied.getType(), c.value.getType());
        EXPECT_EQ(components(c.def->valueType, applied), components(c.def->valueType, c.value));
        EXPECT_EQ(applied.asString(), c.value.asString());
    }
}
