// Slot assignment of the kernels' parameter record.
#include "effect/KernelSlots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cuda/KernelParameters.h"

namespace {

using Kind = KernelSlotKind;

std::string parameter(const std::string& name, const std::string& type, bool scaled = false) {
    return "<parameter name=\"" + name + "\" type=\"" + type + "\"" + (scaled ? " resolution_scaled=\"true\"" : "") + "/>";
}

XMLEffectDefinition parse(const std::string& parameters) {
    const std::string doc = "<effect name=\"Slots\" category=\"Tests\"><parameters>" + parameters +
                            "</parameters><pipeline/></effect>";
    XMLEffectDefinition definition;
    EXPECT_TRUE(definition.parseFromEmbeddedXML(doc.c_str()));
    return definition;
}

struct SlotCase {
    const char* name;
    const char* type;
    Kind kind;
    int index;
};

// Every kind once, twice for some, with types that take no slot between them.
const SlotCase kMixed[] = {
    {"f0", "float", Kind::Float, 0},       {"s0", "string", Kind::None, 0},
    {"i0", "int", Kind::Int, 0},           {"h0", "choice", Kind::Int, 1},
    {"d0", "double", Kind::Float, 1},      {"b0", "bool", Kind::Bool, 0},
    {"p0", "pushbutton", Kind::None, 0},   {"v0", "vec2", Kind::Vec2, 0},
    {"w0", "vec3", Kind::Vec3, 0},         {"c0", "color", Kind::Color, 0},
    {"r0", "color_rgba", Kind::ColorRGBA, 0}, {"q0", "vec4", Kind::None, 0},
    {"k0", "curve", Kind::None, 0},        {"u0", "matrix", Kind::None, 0},
    {"fp", "filepath", Kind::None, 0},     {"v1", "vec2", Kind::Vec2, 1},
    {"f1", "float", Kind::Float, 2},
};

TEST(KernelSlots, EachKindCountsItsOwnParametersInDefinitionOrder) {
    std::string params;
    for (const SlotCase& c : kMixed) params += parameter(c.name, c.type);
    const XMLEffectDefinition definition = parse(params);
    const std::vector<KernelSlot> slots = assignKernelSlots(definition);
    ASSERT_EQ(slots.size(), sizeof kMixed / sizeof kMixed[0]);
    for (size_t i = 0; i < slots.size(); ++i) {
        SCOPED_TRACE(kMixed[i].name);
        EXPECT_EQ(slots[i].kind, kMixed[i].kind);
        if (kMixed[i].kind != Kind::None) {
            EXPECT_EQ(slots[i].index, kMixed[i].index);
        }
    }
}

TEST(KernelSlots, AParameterPastItsKindsCapacityTakesNoSlotAndMovesNoOther) {
    std::string params;
    for (int i = 0; i <= kMaxFloatParameters; ++i) params += parameter("f" + std::to_string(i), "float");
    params += parameter("v", "vec2");
    const XMLEffectDefinition definition = parse(params);
    const std::vector<KernelSlot> slots = assignKernelSlots(definition);
    ASSERT_EQ(slots.size(), static_cast<size_t>(kMaxFloatParameters + 2));
    EXPECT_EQ(slots[kMaxFloatParameters - 1].kind, Kind::Float);
    EXPECT_EQ(slots[kMaxFloatParameters - 1].index, kMaxFloatParameters - 1);
    EXPECT_EQ(slots[kMaxFloatParameters].kind, Kind::None);
    EXPECT_EQ(slots[kMaxFloatParameters + 1].kind, Kind::Vec2);
    EXPECT_EQ(slots[kMaxFloatParameters + 1].index, 0);
}

}  // namespace
