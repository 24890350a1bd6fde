// What a control can hold, and a preset value held to it before it is applied.
#pragma once

#include <functional>
#include <string>

#include "core/ParameterValue.h"
#include "core/XMLEffectDefinition.h"

// The values a control accepts, as they were declared to the host.
struct ValueLimits {
    enum class Kind { Number, Integer, Choice, Boolean, Vector, Other };
    Kind kind = Kind::Other;
    // Number and Integer: the declared minimum and maximum, when there is a usable pair.
    bool bounded = false;
    double min = 0.0;
    double max = 0.0;
    // Choice: the number of options.
    int options = 0;
    // Vector: components and their ranges (a component without a usable range is not held).
    int components = 0;
    bool componentBounded[4] = {false, false, false, false};
    double componentMin[4] = {0.0, 0.0, 0.0, 0.0};
    double componentMax[4] = {0.0, 0.0, 0.0, 0.0};

    // Sets a range, keeping it only when both ends are numbers and min <= max.
    void setRange(double low, double high);
    void setComponentRange(int component, double low, double high);
};

// The limits of a definition parameter: its min and max (ints truncated as the host was told),
// its options, and for vectors the ranges of the components named after the axes (0 to 1 for an
// axis without such a component). Colours and texts are not held to anything.
ValueLimits definitionLimits(const XMLEffectDefinition::ParameterDef& def);

// The value to apply for a preset's value, or false when it is skipped:
// - a number that is not finite is skipped;
// - a number or integer outside the declared range is held to the nearer end;
// - a choice index that is not one of the options (negative included) is skipped, since no
//   other option stands for it;
// - a vector is judged per component, as the host gets it (through float): a component that
//   is not finite keeps the control's current component (read through currentValue; when that
//   cannot be read the vector is skipped), one outside its range is held to it, the rest apply.
// A value within its limits is returned as it is. Each change is logged once, naming `name`.
bool heldToLimits(const std::string& name, const ValueLimits& limits, const ParameterValue& value,
                  const std::function<bool(ParameterValue&)>& currentValue, ParameterValue& out);
