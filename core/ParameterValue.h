// One parameter value as the framework carries it between host, render road, presets and audio.
#pragma once

#include <cstdint>
#include <string>

// A tagged value: a double, an int, a bool, a string, or a vector of two, three or four
// components. Components a kind does not use are always 0 and the text of a non-string
// is always empty, so a vector or text read of any value is defined.
class ParameterValue {
public:
    enum Type : int32_t { DOUBLE = 0, INT = 1, BOOL = 2, STRING = 3, VEC2 = 4, VEC3 = 5, VEC4 = 6 };

    ParameterValue();
    ParameterValue(double value);
    ParameterValue(int value);
    ParameterValue(bool value);
    ParameterValue(const std::string& value);
    // A null pointer gives the empty string.
    ParameterValue(const char* value);
    ParameterValue(double x, double y);
    ParameterValue(double x, double y, double z);
    ParameterValue(double x, double y, double z, double w);
    ParameterValue(const ParameterValue& other);
    ParameterValue& operator=(const ParameterValue& other);
    ~ParameterValue() = default;

    // Takes the other value's kind and value. Every member the new kind does not use is
    // reset, so no component or text of the previous kind survives the assignment.
    void copyFrom(const ParameterValue& other);

    // A double that is NaN reads as 0 and one beyond the int range saturates at
    // INT_MIN / INT_MAX; a text reads its leading number (0 when there is none or it is
    // out of range). Numbers are read and written the same in every process locale.
    double asDouble() const;
    int asInt() const;
    bool asBool() const;
    float asFloat() const;
    // Doubles with six decimals ("0.500000"), vectors as "(x, y, ...)".
    std::string asString() const;
    void asVec2(float& x, float& y) const;
    void asVec3(float& x, float& y, float& z) const;
    void asVec4(float& x, float& y, float& z, float& w) const;

    // "double", "int", "bool", "string", "vec2", "vec3" or "vec4".
    std::string getType() const;

private:
    void clear();

    int32_t type;
    union {
        double d;
        int32_t i;
        bool b;
    } number;
    std::string text;
    double x;
    double y;
    double z;
    double w;
};
