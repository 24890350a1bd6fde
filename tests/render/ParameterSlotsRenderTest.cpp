// The kernels' parameter record when a value cannot be read: slot n of each kind stays the
// n-th parameter of that kind, with the definition's default in the slot of the unreadable one,
// and resolution scaling still scales the parameters it is meant for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/render/RenderHarness.h"

namespace {

using render::ProbePlugin;
using render::ProbeSession;

// Two parameters of every kind the record holds, interleaved, and a string among them.
const char* const kDefinition = R"(<?xml version="1.0" encoding="UTF-8"?>
<effect name="Slot Probe" category="Tests" version="1.0" debug_level="none">
  <description>Probe of the parameter record</description>
  <inputs>
    <source name="Source" noinput="error"/>
  </inputs>
  <parameters>
    <parameter name="f0" type="float" label="F0" default="0.25" min="0" max="100" resolution_scaled="true"/>
    <parameter name="i0" type="int" label="I0" default="2" min="0" max="10"/>
    <parameter name="b0" type="bool" label="B0" default="true"/>
    <parameter name="v0" type="vec2" label="V0" default="0.1, 0.2" min="-10, -10" max="10, 10" resolution_scaled="true"/>
    <parameter name="c0" type="color" label="C0" default="0.3, 0.4, 0.5"/>
    <parameter name="w0" type="vec3" label="W0" default="1, 2, 3" min="-10, -10, -10" max="10, 10, 10"/>
    <parameter name="r0" type="color_rgba" label="R0" default="0.6, 0.7, 0.8, 0.9"/>
    <parameter name="s0" type="string" label="S0" default="text"/>
    <parameter name="f1" type="float" label="F1" default="0.75" min="0" max="100"/>
    <parameter name="h0" type="choice" label="H0" default="1">
      <option value="0" label="A"/>
      <option value="1" label="B"/>
      <option value="2" label="C"/>
    </parameter>
    <parameter name="b1" type="bool" label="B1" default="false"/>
    <parameter name="v1" type="vec2" label="V1" default="0.3, 0.4" min="-10, -10" max="10, 10" resolution_scaled="true"/>
    <parameter name="c1" type="color" label="C1" default="0.1, 0.2, 0.3"/>
    <parameter name="w1" type="vec3" label="W1" default="4, 5, 6" min="-10, -10, -10" max="10, 10, 10"/>
    <parameter name="r1" type="color_rgba" label="R1" default="0.1, 0.2, 0.3, 0.4"/>
    <parameter name="f2" type="float" label="F2" default="0.5" min="0" max="100" resolution_scaled="true"/>
  </parameters>
  <pipeline executions="1">
    <process name="main"><cuda file="quorvel.cu" executions="1"/></process>
  </pipeline>
</effect>
)";

enum class Kind { Float, Int, Bool, Vec2, Vec3, Color, ColorRgba };

struct ParamCase {
    const char* name;
    Kind kind;
    std::vector<double> set;       // the value the test gives it
    std::vector<double> fallback;  // the definition's default
    bool scaled;
};

const ParamCase kParams[] = {
    {"f0", Kind::Float, {8}, {0.25}, true},
    {"i0", Kind::Int, {7}, {2}, false},
    {"b0", Kind::Bool, {0}, {1}, false},
    {"v0", Kind::Vec2, {4, -6}, {0.1, 0.2}, true},
    {"c0", Kind::Color, {0.9, 0.8, 0.7}, {0.3, 0.4, 0.5}, false},
    {"w0", Kind::Vec3, {-1, -2, -3}, {1, 2, 3}, false},
    {"r0", Kind::ColorRgba, {0.5, 0.25, 0.125, 1}, {0.6, 0.7, 0.8, 0.9}, false},
    {"f1", Kind::Float, {9}, {0.75}, false},
    {"h0", Kind::Int, {2}, {1}, false},
    {"b1", Kind::Bool, {1}, {0}, false},
    {"v1", Kind::Vec2, {2, 6}, {0.3, 0.4}, true},
    {"c1", Kind::Color, {0.4, 0.5, 0.6}, {0.1, 0.2, 0.3}, false},
    {"w1", Kind::Vec3, {7, 8, 9}, {4, 5, 6}, false},
    {"r1", Kind::ColorRgba, {0.2, 0.4, 0.6, 0.8}, {0.1, 0.2, 0.3, 0.4}, false},
    {"f2", Kind::Float, {12}, {0.5}, true},
};

constexpr double kScale = 0.5;

// The slot values a record must hold: every parameter as set, except `unreadable`, which
// holds its default; scaled ones multiplied by the render scale.
AnimatedParameters expectedRecord(const std::string& unreadable) {
    AnimatedParameters r{};
    for (const ParamCase& p : kParams) {
        std::vector<double> v = p.name == unreadable ? p.fallback : p.set;
        if (p.scaled)
            for (double& c : v) c *= kScale;
        auto put = [&](float* slot) {
            for (size_t i = 0; i < v.size(); ++i) slot[i] = static_cast<float>(v[i]);
        };
        switch (p.kind) {
        case Kind::Float: r.floatValues[r.floatCount++] = static_cast<float>(v[0]); break;
        case Kind::Int: r.intValues[r.intCount++] = static_cast<int32_t>(v[0]); break;
        case Kind::Bool: r.boolValues[r.boolCount++] = v[0] != 0 ? 1 : 0; break;
        case Kind::Vec2: put(r.vec2Values[r.vec2Count++]); break;
        case Kind::Vec3: put(r.vec3Values[r.vec3Count++]); break;
        case Kind::Color: put(r.colorValues[r.colorCount++]); break;
        case Kind::ColorRgba: put(r.colorRGBAValues[r.colorRGBACount++]); break;
        }
    }
    return r;
}

void expectRecord(const AnimatedParameters& actual, const AnimatedParameters& expected) {
    ASSERT_EQ(actual.floatCount, expected.floatCount);
    ASSERT_EQ(actual.intCount, expected.intCount);
    ASSERT_EQ(actual.boolCount, expected.boolCount);
    ASSERT_EQ(actual.vec2Count, expected.vec2Count);
    ASSERT_EQ(actual.vec3Count, expected.vec3Count);
    ASSERT_EQ(actual.colorCount, expected.colorCount);
    ASSERT_EQ(actual.colorRGBACount, expected.colorRGBACount);
    for (int i = 0; i < expected.floatCount; ++i) EXPECT_FLOAT_EQ(actual.floatValues[i], expected.floatValues[i]) << "float " << i;
    for (int i = 0; i < expected.intCount; ++i) EXPECT_EQ(actual.intValues[i], expected.intValues[i]) << "int " << i;
    for (int i = 0; i < expected.boolCount; ++i) EXPECT_EQ(actual.boolValues[i], expected.boolValues[i]) << "bool " << i;
    for (int i = 0; i < expected.vec2Count; ++i)
        for (int c = 0; c < 2; ++c) EXPECT_FLOAT_EQ(actual.vec2Values[i][c], expected.vec2Values[i][c]) << "vec2 " << i;
    for (int i = 0; i < expected.vec3Count; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(actual.vec3Values[i][c], expected.vec3Values[i][c]) << "vec3 " << i;
    for (int i = 0; i < expected.colorCount; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(actual.colorValues[i][c], expected.colorValues[i][c]) << "color " << i;
    for (int i = 0; i < expected.colorRGBACount; ++i)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(actual.colorRGBAValues[i][c], expected.colorRGBAValues[i][c]) << "color_rgba " << i;
}

class ParameterSlots : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ProbePlugin::instance().useDefinition(kDefinition); }
};

TEST_F(ParameterSlots, AnUnreadableValueTakesItsDefaultAndNoOtherSlotMoves) {
    ProbeSession session;
    auto inst = session.create();
    inst->clip("Source").setImage(render::gradientImage(4, 2));
    for (const ParamCase& p : kParams) {
        switch (p.kind) {
        case Kind::Float: ASSERT_EQ(inst->setParam(p.name, p.set[0]), kOfxStatOK) << p.name; break;
        case Kind::Int: ASSERT_EQ(inst->setParam(p.name, static_cast<int>(p.set[0])), kOfxStatOK) << p.name; break;
        case Kind::Bool: ASSERT_EQ(inst->setParam(p.name, p.set[0] != 0), kOfxStatOK) << p.name; break;
        default: ASSERT_EQ(inst->setParam(p.name, p.set), kOfxStatOK) << p.name; break;
        }
    }
    testhost::RenderRequest request;
    request.renderScaleX = request.renderScaleY = kScale;

    std::vector<std::string> unreadable{""};  // first a frame where every value reads
    for (const ParamCase& p : kParams) unreadable.push_back(p.name);
    for (const std::string& name : unreadable) {
        SCOPED_TRACE(name.empty() ? std::string("every value read") : name + " unreadable");
        if (!name.empty()) inst->param(name)->setFailValueReads(true);
        session.clearPasses();
        ASSERT_EQ(inst->render(request), kOfxStatOK) << session.log->dump();
        const std::vector<probe::Pass> passes = session.newPasses();
        ASSERT_EQ(passes.size(), 1u);
        expectRecord(passes[0].animated, expectedRecord(name));
        if (!name.empty()) inst->param(name)->setFailValueReads(false);
    }
}

// The record is rebuilt for every pass of every frame: an unreadable value is logged once
// per instance, not once per pass.
TEST_F(ParameterSlots, AnUnreadableValueIsLoggedOncePerInstance) {
    ProbeSession session;
    auto inst = session.create();
    inst->clip("Source").setImage(render::gradientImage(4, 2));
    inst->param("f1")->setFailValueReads(true);
    inst->param("v1")->setFailValueReads(true);
    for (int frame = 0; frame < 2; ++frame) ASSERT_EQ(inst->render(testhost::RenderRequest{}), kOfxStatOK);
    EXPECT_EQ(session.log->containing("Parameter f1 has no value: the kernels get its default").size(), 1u)
        << session.log->dump();
    EXPECT_EQ(session.log->containing("Failed to fetch vec2 param v1: ").size(), 1u) << session.log->dump();
}

}  // namespace
