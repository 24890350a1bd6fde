// Which slot of the kernels' parameter record (AnimatedParameters) each definition
// parameter fills: one assignment for the record builder and for resolution scaling.
#pragma once

#include <vector>

#include "core/XMLEffectDefinition.h"

enum class KernelSlotKind { None, Float, Int, Bool, Vec2, Vec3, Color, ColorRGBA };

struct KernelSlot {
    KernelSlotKind kind = KernelSlotKind::None;
    int index = 0;  // position in the array of its kind
};

// One entry per definition parameter, in definition order. Slot n of a kind is the n-th
// parameter of that kind, whether or not its value can be read, because kernels read
// fixed slots. Types without a kernel value (string, filepath, pushbutton, curve, vec4,
// unknown words) and parameters past their kind's capacity get no slot.
std::vector<KernelSlot> assignKernelSlots(const XMLEffectDefinition& definition);
