// Conversions, texts and copies of tagged parameter values.
#include "core/ParameterValue.h"
#include "tests/support/CommaDecimalLocale.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <climits>
#include <cmath>
#include <limits>
#include <string>

namespace {

struct Vec4 {
    float x, y, z, w;
};

Vec4 vec4Of(const ParameterValue& v) {
    Vec4 out{-1, -1, -1, -1};
    v.asVec4(out.x, out.y, out.z, out.w);
    return out;
}

// Every kind read through every conversion.
struct ConversionCase {
    const char* label;
    ParameterValue value;
    const char* type;
    double asDouble;
    int asInt;
    bool asBool;
    const char* asString;
    Vec4 vec;
};

const ConversionCase kConversions[] = {
    {"double", ParameterValue(2.9), "double", 2.9, 2, true, "2.900000", {0, 0, 0, 0}},
    {"negative double", ParameterValue(-2.9), "double", -2.9, -2, true, "-2.900000", {0, 0, 0, 0}},
    {"zero double", ParameterValue(0.0), "double", 0.0, 0, false, "0.000000", {0, 0, 0, 0}},
    {"default", ParameterValue(), "double", 0.0, 0, false, "0.000000", {0, 0, 0, 0}},
    {"int", ParameterValue(7), "int", 7.0, 7, true, "7", {0, 0, 0, 0}},
    {"negative int", ParameterValue(-12), "int", -12.0, -12, true, "-12", {0, 0, 0, 0}},
    {"bool true", ParameterValue(true), "bool", 1.0, 1, true, "true", {0, 0, 0, 0}},
    {"bool false", ParameterValue(false), "bool", 0.0, 0, false, "false", {0, 0, 0, 0}},
    {"numeric text", ParameterValue("1.5"), "string", 1.5, 1, true, "1.5", {0, 0, 0, 0}},
    // Only the leading number is read; the rest of the text is ignored.
    {"number then letters", ParameterValue(std::string("12.75abc")), "string", 12.75, 12, true, "12.75abc",
     {0, 0, 0, 0}},
    {"word", ParameterValue("yes"), "string", 0.0, 0, true, "yes", {0, 0, 0, 0}},
    {"empty text", ParameterValue(""), "string", 0.0, 0, false, "", {0, 0, 0, 0}},
    {"text FALSE", ParameterValue("FALSE"), "string", 0.0, 0, false, "FALSE", {0, 0, 0, 0}},
    {"text True", ParameterValue("True"), "string", 0.0, 0, true, "True", {0, 0, 0, 0}},
    {"text 0", ParameterValue("0"), "string", 0.0, 0, false, "0", {0, 0, 0, 0}},
    // Out of range for a double or an int: the read gives 0, not an exception (as an
    // int the text reads only its leading "1").
    {"huge text", ParameterValue("1e999"), "string", 0.0, 1, true, "1e999", {0, 0, 0, 0}},
    {"int overflow text", ParameterValue("99999999999"), "string", 99999999999.0, 0, true, "99999999999",
     {0, 0, 0, 0}},
    {"null C string", ParameterValue(static_cast<const char*>(nullptr)), "string", 0.0, 0, false, "",
     {0, 0, 0, 0}},
    {"vec2", ParameterValue(0.5, 1.0), "vec2", 0.0, 0, false, "(0.500000, 1.000000)", {0.5f, 1, 0, 0}},
    {"vec3", ParameterValue(1.0, -2.0, 3.25), "vec3", 0.0, 0, false, "(1.000000, -2.000000, 3.250000)",
     {1, -2, 3.25f, 0}},
    {"vec4", ParameterValue(1.0, 2.0, 3.0, 4.0), "vec4", 0.0, 0, false,
     "(1.000000, 2.000000, 3.000000, 4.000000)", {1, 2, 3, 4}},
};

TEST(ParameterValue, ConvertsEveryKindToEveryOther) {
    for (const ConversionCase& c : kConversions) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.value.getType(), c.type);
        EXPECT_DOUBLE_EQ(c.value.asDouble(), c.asDouble);
        EXPECT_FLOAT_EQ(c.value.asFloat(), static_cast<float>(c.asDouble));
        EXPECT_EQ(c.value.asInt(), c.asInt);
        EXPECT_EQ(c.value.asBool(), c.asBool);
        EXPECT_EQ(c.value.asString(), c.asString);
        const Vec4 v = vec4Of(c.value);
        EXPECT_FLOAT_EQ(v.x, c.vec.x);
        EXPECT_FLOAT_EQ(v.y, c.vec.y);
        EXPECT_FLOAT_EQ(v.z, c.vec.z);
        EXPECT_FLOAT_EQ(v.w, c.vec.w);
    }
}

TEST(ParameterValue, ShorterVectorReadsTakeTheLeadingComponents) {
    const ParameterValue v(1.0, 2.0, 3.0, 4.0);
    float a = -1, b = -1, c = -1;
    v.asVec3(a, b, c);
    EXPECT_EQ(a, 1.0f);
    EXPECT_EQ(b, 2.0f);
    EXPECT_EQ(c, 3.0f);
    a = b = -1;
    ParameterValue(3.0).asVec2(a, b);
    EXPECT_EQ(a, 0.0f);
    EXPECT_EQ(b, 0.0f);
}

// Doubles that have no int counterpart still give a defined int.
struct IntCase {
    const char* label;
    double value;
    int expected;
};

const IntCase kIntEdges[] = {
    {"NaN", std::numeric_limits<double>::quiet_NaN(), 0},
    {"+inf", std::numeric_limits<double>::infinity(), INT_MAX},
    {"-inf", -std::numeric_limits<double>::infinity(), INT_MIN},
    {"above INT_MAX", 3.0e9, INT_MAX},
    {"below INT_MIN", -3.0e9, INT_MIN},
    {"just below INT_MAX + 1", 2147483647.9, INT_MAX},
    {"just above INT_MIN - 1", -2147483648.9, INT_MIN},
    {"largest double", std::numeric_limits<double>::max(), INT_MAX},
};

TEST(ParameterValue, NonRepresentableDoublesSaturateToInt) {
    for (const IntCase& c : kIntEdges) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ParameterValue(c.value).asInt(), c.expected);
    }
}

TEST(ParameterValue, DoublesBeyondFloatRangeBecomeInfinities) {
    EXPECT_EQ(ParameterValue(1e300).asFloat(), std::numeric_limits<float>::infinity());
    EXPECT_EQ(ParameterValue(-1e300).asFloat(), -std::numeric_limits<float>::infinity());
    // Round to nearest: less than half a float step past the largest float still rounds to
    // it; the halfway point itself rounds to the even neighbour, the infinity.
    EXPECT_EQ(ParameterValue(0x1.fffffefp+127).asFloat(), FLT_MAX);
    EXPECT_EQ(ParameterValue(-0x1.fffffefp+127).asFloat(), -FLT_MAX);
    EXPECT_EQ(ParameterValue(0x1.ffffffp+127).asFloat(), std::numeric_limits<float>::infinity());
    float x = 0, y = 0;
    ParameterValue(1e300, -1e300).asVec2(x, y);
    EXPECT_EQ(x, std::numeric_limits<float>::infinity());
    EXPECT_EQ(y, -std::numeric_limits<float>::infinity());
}

TEST(ParameterValue, CopiesKeepKindAndValue) {
    const ParameterValue text("halftone");
    const ParameterValue textCopy(text);
    EXPECT_EQ(textCopy.getType(), "string");
    EXPECT_EQ(textCopy.asString(), "halftone");

    const ParameterValue vec(0.25, 0.5, 0.75);
    ParameterValue vecCopy;
    vecCopy = vec;
    EXPECT_EQ(vecCopy.getType(), "vec3");
    EXPECT_EQ(vecCopy.asString(), "(0.250000, 0.500000, 0.750000)");

    ParameterValue self(4);
    ParameterValue& alias = self;
    self = alias;
    EXPECT_EQ(self.asInt(), 4);
}

// Assigning one kind over another leaves nothing of the old kind behind: a vector read
// of a double must give zeros and the text of a former string must be gone.
TEST(ParameterValue, AssignmentOverAnotherKindLeavesNoStaleMembers) {
    ParameterValue v(1.0, 2.0, 3.0, 4.0);
    v = ParameterValue(0.5);
    EXPECT_EQ(v.getType(), "double");
    const Vec4 components = vec4Of(v);
    EXPECT_EQ(components.x, 0.0f);
    EXPECT_EQ(components.y, 0.0f);
    EXPECT_EQ(components.z, 0.0f);
    EXPECT_EQ(components.w, 0.0f);

    ParameterValue s("old text");
    s = ParameterValue(3.0, 4.0);
    s = ParameterValue("");
    EXPECT_EQ(s.asString(), "");
    const Vec4 afterText = vec4Of(s);
    EXPECT_EQ(afterText.x, 0.0f);
    EXPECT_EQ(afterText.y, 0.0f);

    ParameterValue vec3(1.0, 2.0, 3.0);
    vec3 = ParameterValue(5.0, 6.0);
    EXPECT_EQ(vec4Of(vec3).z, 0.0f);
}

// A host may run with a comma-decimal locale; preset text must read and print the same.
TEST(ParameterValue, NumbersIgnoreTheProcessLocale) {
    testlocale::CommaDecimalLocale locale;
    if (!locale.isActive()) GTEST_SKIP() << "no comma-decimal locale installed";
    EXPECT_EQ(ParameterValue(0.5).asString(), "0.500000");
    EXPECT_EQ(ParameterValue(0.5, 1.0).asString(), "(0.500000, 1.000000)");
    EXPECT_DOUBLE_EQ(ParameterValue("0.25").asDouble(), 0.25);
    // Under the comma locale "0,25" must not read as a quarter.
    EXPECT_DOUBLE_EQ(ParameterValue("0,25").asDouble(), 0.0);
}

}  // namespace
