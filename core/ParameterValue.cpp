// Tagged parameter values and their conversions.
#include "core/ParameterValue.h"

#include <cerrno>
#include <charconv>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace {

// Hosts may run with a comma-decimal locale; text in presets and logs must not change
// with it, so numbers are read in the "C" locale, created once and kept until exit.
locale_t classicLocale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// The leading number of the text, as std::stod reads it; 0 when nothing converts or the
// value does not fit a double.
double leadingDouble(const std::string& text) {
    const char* begin = text.c_str();
    char* stop = nullptr;
    const int savedErrno = errno;
    errno = 0;
    const double value = strtod_l(begin, &stop, classicLocale());
    const bool outOfRange = errno == ERANGE;
    errno = savedErrno;
    if (stop == begin || outOfRange) return 0.0;
    return value;
}

// The leading base-10 integer of the text, as std::stoi reads it; 0 when nothing converts
// or the value does not fit an int.
int leadingInt(const std::string& text) {
    const char* begin = text.c_str();
    char* stop = nullptr;
    const int savedErrno = errno;
    errno = 0;
    const long value = strtol_l(begin, &stop, 10, classicLocale());
    const bool outOfRange = errno == ERANGE;
    errno = savedErrno;
    if (stop == begin || outOfRange || value < INT_MIN || value > INT_MAX) return 0;
    return static_cast<int>(value);
}

// Truncation toward zero with a defined answer for every double: NaN gives 0 and values
// beyond the int range give the nearest end of it.
int truncateToInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

// A finite double beyond the float range gives what IEEE round-to-nearest gives: the
// largest float up to half a float step past it, an infinity of its sign from there on.
// Written out because the plain conversion of such a value is undefined.
float narrowToFloat(double value) {
    if (std::isfinite(value) && std::fabs(value) > static_cast<double>(FLT_MAX)) {
        constexpr double kHalfStepPastFloatMax = 0x1.ffffffp+127;
        const float limit = std::fabs(value) < kHalfStepPastFloatMax ? FLT_MAX : std::numeric_limits<float>::infinity();
        return value > 0 ? limit : -limit;
    }
    return static_cast<float>(value);
}

// Fixed notation with six decimals, as std::to_string prints a double, in every locale.
std::string fixedSix(double value) {
    char buffer[400];  // DBL_MAX in fixed notation needs 309 digits plus sign and decimals
    const std::to_chars_result r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (r.ec != std::errc()) return std::string();
    return std::string(buffer, r.ptr);
}

}  // namespace

ParameterValue::ParameterValue() : type(DOUBLE), x(0), y(0), z(0), w(0) { number.d = 0.0; }

ParameterValue::ParameterValue(double value) : type(DOUBLE), x(0), y(0), z(0), w(0) { number.d = value; }

ParameterValue::ParameterValue(int value) : type(INT), x(0), y(0), z(0), w(0) { number.i = value; }

ParameterValue::ParameterValue(bool value) : type(BOOL), x(0), y(0), z(0), w(0) { number.b = value; }

ParameterValue::ParameterValue(const std::string& value) : type(STRING), text(value), x(0), y(0), z(0), w(0) {
    number.d = 0.0;
}

ParameterValue::ParameterValue(const char* value)
    : type(STRING), text(value ? value : ""), x(0), y(0), z(0), w(0) {
    number.d = 0.0;
}

ParameterValue::ParameterValue(double x_, double y_) : type(VEC2), x(x_), y(y_), z(0), w(0) { number.d = 0.0; }

ParameterValue::ParameterValue(double x_, double y_, double z_) : type(VEC3), x(x_), y(y_), z(z_), w(0) {
    number.d = 0.0;
}

ParameterValue::ParameterValue(double x_, double y_, double z_, double w_)
    : type(VEC4), x(x_), y(y_), z(z_), w(w_) {
    number.d = 0.0;
}

ParameterValue::ParameterValue(const ParameterValue& other) : ParameterValue() { copyFrom(other); }

ParameterValue& ParameterValue::operator=(const ParameterValue& other) {
    if (this != &other) copyFrom(other);
    return *this;
}

void ParameterValue::clear() {
    number.d = 0.0;
    text.clear();
    x = y = z = w = 0.0;
}

void ParameterValue::copyFrom(const ParameterValue& other) {
    if (this == &other) return;
    clear();
    type = other.type;
    switch (type) {
        case DOUBLE: number.d = other.number.d; break;
        case INT: number.i = other.number.i; break;
        case BOOL: number.b = other.number.b; break;
        case STRING: text = other.text; break;
        case VEC2:
        case VEC3:
        case VEC4:
            x = other.x;
            y = other.y;
            z = other.z;
            w = other.w;
            break;
        default: break;
    }
}

double ParameterValue::asDouble() const {
    switch (type) {
        case DOUBLE: return number.d;
        case INT: return static_cast<double>(number.i);
        case BOOL: return number.b ? 1.0 : 0.0;
        case STRING: return leadingDouble(text);
        default: return 0.0;
    }
}

int ParameterValue::asInt() const {
    switch (type) {
        case DOUBLE: return truncateToInt(number.d);
        case INT: return number.i;
        case BOOL: return number.b ? 1 : 0;
        case STRING: return leadingInt(text);
        default: return 0;
    }
}

bool ParameterValue::asBool() const {
    switch (type) {
        case DOUBLE: return number.d != 0.0;
        case INT: return number.i != 0;
        case BOOL: return number.b;
        case STRING:
            if (text == "true" || text == "True" || text == "TRUE" || text == "1") return true;
            if (text == "false" || text == "False" || text == "FALSE" || text == "0") return false;
            return !text.empty();
        default: return false;
    }
}

float ParameterValue::asFloat() const { return narrowToFloat(asDouble()); }

std::string ParameterValue::asString() const {
    switch (type) {
        case DOUBLE: return fixedSix(number.d);
        case INT: return std::to_string(number.i);
        case BOOL: return number.b ? "true" : "false";
        case STRING: return text;
        case VEC2: return "(" + fixedSix(x) + ", " + fixedSix(y) + ")";
        case VEC3: return "(" + fixedSix(x) + ", " + fixedSix(y) + ", " + fixedSix(z) + ")";
        case VEC4:
            return "(" + fixedSix(x) + ", " + fixedSix(y) + ", " + fixedSix(z) + ", " + fixedSix(w) + ")";
        default: return std::string();
    }
}

void ParameterValue::asVec2(float& outX, float& outY) const {
    outX = narrowToFloat(x);
    outY = narrowToFloat(y);
}

void ParameterValue::asVec3(float& outX, float& outY, float& outZ) const {
    asVec2(outX, outY);
    outZ = narrowToFloat(z);
}

void ParameterValue::asVec4(float& outX, float& outY, float& outZ, float& outW) const {
    asVec3(outX, outY, outZ);
    outW = narrowToFloat(w);
}

std::string ParameterValue::getType() const {
    switch (type) {
        case DOUBLE: return "double";
        case INT: return "int";
        case BOOL: return "bool";
        case STRING: return "string";
        case VEC2: return "vec2";
        case VEC3: return "vec3";
        case VEC4: return "vec4";
        default: return "unknown";
    }
}
