// Preset values held to what their controls can hold.
#include "presets/PresetValueLimits.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

#include "core/Logger.h"

namespace {

using Type = XMLEffectDefinition::ParameterType;

// Every log line of this file goes through the one shared Logger instance.
Logger& logger() { return *Logger::getInstance(); }

// The int the host was told for a bound: truncated, saturated at the int range.
double intBound(double value) {
    // NaN is passed through unchanged so that setRange sees it and leaves the range unbounded.
    if (std::isnan(value)) return value;
    // Saturating before truncation keeps both ends inside the int range, so a value held between
    // them can later be cast to int without overflow. For example, 3e9 gives 2147483647, 10.9
    // gives 10 and -7.9 gives -7.
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return std::trunc(value);
}

// A number outside [min, max] held to it, with its log line.
double held(const std::string& name, double value, double min, double max) {
    // This is only reached for a bounded range, so min <= max and the result is the nearer end.
    // For example, 12 with range 0 to 10 gives 10.
    const double result = std::min(std::max(value, min), max);
    logger().logMessage(LogLevel::INFO, "Preset parameter '%s': %g is outside its range %g to %g - set to %g",
                        name.c_str(), value, min, max, result);
    return result;
}

bool heldScalar(const std::string& name, const ValueLimits& limits, const ParameterValue& value,
                ParameterValue& out) {
    // The finiteness test comes before any kind is looked at, so a NaN or infinite integer or
    // choice is skipped before asInt ever reads it.
    const double number = value.asDouble();
    if (!std::isfinite(number)) {
        logger().logMessage(LogLevel::INFO, "Preset parameter '%s' is not a finite number - skipped", name.c_str());
        return false;
    }
    switch (limits.kind) {
    case ValueLimits::Kind::Number:
        // An unbounded Number is never held and falls through to be returned as it is.
        if (limits.bounded && (number < limits.min || number > limits.max)) {
            out = ParameterValue(held(name, number, limits.min, limits.max));
            return true;
        }
        break;
    case ValueLimits::Kind::Integer: {
        // The range test is made on the asInt reading, but the held result is computed from the
        // double and then cast. The ends were saturated by intBound, so that cast stays in range.
        const int integer = value.asInt();
        if (limits.bounded && (integer < limits.min || integer > limits.max)) {
            out = ParameterValue(static_cast<int>(held(name, number, limits.min, limits.max)));
            return true;
        }
        break;
    }
    case ValueLimits::Kind::Choice: {
        const int index = value.asInt();
        // Valid indexes are 0 to options - 1. With 3 options, index 3 and index -1 are both
        // skipped, and with 0 options every index is skipped.
        if (index < 0 || index >= limits.options) {
            logger().logMessage(LogLevel::INFO,
                                "Preset parameter '%s': option %g is not one of its %d options - skipped", name.c_str(),
                                number, limits.options);
            return false;
        }
        break;
    }
    default: break;
    }
    // A value within its limits keeps its own ParameterValue, type included.
    out = value;
    return true;
}

bool heldVector(const std::string& name, const ValueLimits& limits, const ParameterValue& value,
                const std::function<bool(ParameterValue&)>& currentValue, ParameterValue& out) {
    // The components as the host would get them: through float, so a value past the float
    // range is an infinity here.
    float given[4] = {0, 0, 0, 0};
    // The components are read as floats, the way the host receives them.
    value.asVec4(given[0], given[1], given[2], given[3]);
    double result[4] = {given[0], given[1], given[2], given[3]};
    bool changed = false;
    bool haveCurrent = false;
    float current[4] = {0, 0, 0, 0};
    // Only the declared components are visited. Colours never set componentBounded, so for them
    // only finiteness is checked.
    for (int i = 0; i < limits.components; ++i) {
        const float g = given[i];
        const bool bounded = limits.componentBounded[i];
        // A finite component goes to the range test, and an infinite one does too when its range
        // is bounded. A NaN, or an infinity with no range, falls through to the current value. For
        // example, +inf with range 0 to 1 becomes DBL_MAX and is held to 1.
        if (!std::isnan(g) && (std::isfinite(g) || bounded)) {
            // An infinity with a range to hold it to is held, like any number past the range.
            const double v = std::isfinite(g) ? static_cast<double>(g) : std::copysign(DBL_MAX, g);
            if (bounded && (v < limits.componentMin[i] || v > limits.componentMax[i])) {
                result[i] = std::min(std::max(v, limits.componentMin[i]), limits.componentMax[i]);
                logger().logMessage(LogLevel::INFO,
                                    "Preset parameter '%s' component %d: %g is outside its range %g to %g - set to %g",
                                    name.c_str(), i + 1, static_cast<double>(g), limits.componentMin[i],
                                    limits.componentMax[i], result[i]);
                changed = true;
            }
            // This component is settled without reading the control's current value.
            continue;
        }
        // The current value is read lazily, at most once per call, and is shared by every
        // non-finite component after it.
        if (!haveCurrent) {
            ParameterValue now;
            // An empty callback or a failed read skips the whole vector, even when its other
            // components were fine.
            if (!currentValue || !currentValue(now)) {
                logger().logMessage(LogLevel::INFO,
                                    "Preset parameter '%s' component %d is not a finite number - skipped", name.c_str(),
                                    i + 1);
                return false;
            }
            now.asVec4(current[0], current[1], current[2], current[3]);
            haveCurrent = true;
        }
        result[i] = current[i];
        logger().logMessage(LogLevel::INFO, "Preset parameter '%s' component %d is not a finite number - kept at %g",
                            name.c_str(), i + 1, result[i]);
        changed = true;
    }
    // If nothing changed, the original value is returned. Otherwise the value is rebuilt with the
    // same number of components as the limits declare.
    if (!changed) {
        out = value;
    } else if (limits.components == 2) {
        out = ParameterValue(result[0], result[1]);
    } else if (limits.components == 3) {
        out = ParameterValue(result[0], result[1], result[2]);
    } else {
        out = ParameterValue(result[0], result[1], result[2], result[3]);
    }
    return true;
}

}  // namespace

// Both ends are stored even when they are unusable. Only bounded decides whether they are applied.
// Infinite ends still count as a range.
void ValueLimits::setRange(double low, double high) {
    bounded = !std::isnan(low) && !std::isnan(high) && low <= high;
    min = low;
    max = high;
}

// The component index is not checked, so callers must pass 0 to 3.
void ValueLimits::setComponentRange(int component, double low, double high) {
    componentBounded[component] = !std::isnan(low) && !std::isnan(high) && low <= high;
    componentMin[component] = low;
    componentMax[component] = high;
}

// Limits start as Kind::Other, so any parameter type not matched below is passed through untouched
// by heldToLimits.
ValueLimits definitionLimits(const XMLEffectDefinition::ParameterDef& def) {
    ValueLimits limits;
    const Type type = def.valueType;
    if (XMLEffectDefinition::isFloating(type)) {
        limits.kind = ValueLimits::Kind::Number;
        limits.setRange(def.minValue, def.maxValue);
    } else if (type == Type::Int) {
        limits.kind = ValueLimits::Kind::Integer;
        // For example, a declared range of -0.5 to 10.9 becomes 0 to 10, the ints the host was
        // told.
        limits.setRange(intBound(def.minValue), intBound(def.maxValue));
    } else if (type == Type::Choice) {
        limits.kind = ValueLimits::Kind::Choice;
        // The option count is capped at INT_MAX so the size_t count fits the int field.
        limits.options = static_cast<int>(std::min<size_t>(def.options.size(), INT_MAX));
    } else if (type == Type::Bool) {
        limits.kind = ValueLimits::Kind::Boolean;
    } else if (type == Type::Vec2 || type == Type::Vec3) {
        // The host was given the range of the component named after each axis, 0 to 1 without one.
        static const char* const kAxes[] = {"x", "y", "z"};
        limits.kind = ValueLimits::Kind::Vector;
        limits.components = type == Type::Vec2 ? 2 : 3;
        for (int i = 0; i < limits.components; ++i) {
            double low = 0.0, high = 1.0;
            // When an axis component exists, its range is used even if it is NaN;
            // setComponentRange then leaves that component unbounded.
            if (const auto* axis = XMLEffectDefinition::vectorAxisComponent(def, kAxes[i])) {
                low = axis->minValue;
                high = axis->maxValue;
            }
            limits.setComponentRange(i, low, high);
        }
    } else if (type == Type::Color || type == Type::ColorRGBA) {
        // Without setComponentRange calls, each componentBounded stays false.
        limits.kind = ValueLimits::Kind::Vector;  // no range was declared: only finiteness
        limits.components = type == Type::Color ? 3 : 4;
    }
    return limits;
}

bool heldToLimits(const std::string& name, const ValueLimits& limits, const ParameterValue& value,
                  const std::function<bool(ParameterValue&)>& currentValue, ParameterValue& out) {
    switch (limits.kind) {
    case ValueLimits::Kind::Number:
    case ValueLimits::Kind::Integer:
    case ValueLimits::Kind::Choice: return heldScalar(name, limits, value, out);
    case ValueLimits::Kind::Boolean:
        // A boolean from a number: only a number that is not finite is refused.
        if (value.getType() == "double" && !std::isfinite(value.asDouble())) {
            return heldScalar(name, limits, value, out);
        }
        out = value;
        return true;
    case ValueLimits::Kind::Vector: return heldVector(name, limits, value, currentValue, out);
    // Other kinds, and anything the switch does not return from, are applied unchanged.
    case ValueLimits::Kind::Other: break;
    }
    out = value;
    return true;
}
