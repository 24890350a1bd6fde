// Slot assignment of the kernels' parameter record.
#include "effect/KernelSlots.h"

#include "cuda/KernelParameters.h"

namespace {

KernelSlotKind slotKindOf(XMLEffectDefinition::ParameterType type) {
    using Type = XMLEffectDefinition::ParameterType;
    switch (type) {
    case Type::Double:
    case Type::Float: return KernelSlotKind::Float;
    case Type::Int:
    case Type::Choice: return KernelSlotKind::Int;
    case Type::Bool: return KernelSlotKind::Bool;
    case Type::Vec2: return KernelSlotKind::Vec2;
    case Type::Vec3: return KernelSlotKind::Vec3;
    case Type::Color: return KernelSlotKind::Color;
    case Type::ColorRGBA: return KernelSlotKind::ColorRGBA;
    default: return KernelSlotKind::None;
    }
}

int capacityOf(KernelSlotKind kind) {
    switch (kind) {
    case KernelSlotKind::Float: return kMaxFloatParameters;
    case KernelSlotKind::Int: return kMaxIntParameters;
    case KernelSlotKind::Bool: return kMaxBoolParameters;
    case KernelSlotKind::None: return 0;
    default: return kMaxVectorParameters;
    }
}

}  // namespace

std::vector<KernelSlot> assignKernelSlots(const XMLEffectDefinition& definition) {
    constexpr int kKinds = static_cast<int>(KernelSlotKind::ColorRGBA) + 1;
    int used[kKinds] = {};
    std::vector<KernelSlot> slots;
    slots.reserve(definition.getParameters().size());
    for (const XMLEffectDefinition::ParameterDef& param : definition.getParameters()) {
        KernelSlot slot;
        const KernelSlotKind kind = slotKindOf(param.valueType);
        int& next = used[static_cast<int>(kind)];
        if (kind != KernelSlotKind::None && next < capacityOf(kind)) {
            slot.kind = kind;
            slot.index = next++;
        }
        slots.push_back(slot);
    }
    return slots;
}
