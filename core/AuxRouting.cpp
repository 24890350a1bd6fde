// The input-2 routing rule shared by describing and rendering.
#include "core/AuxRouting.h"

#include "core/ParamNames.h"

bool definitionHasInput(const XMLEffectDefinition& definition, const std::string& name) {
    for (const XMLEffectDefinition::InputDef& input : definition.getInputs())
        if (input.name == name) return true;
    return false;
}

bool auxRouterExists(const XMLEffectDefinition& definition, const HostCapabilities& caps, bool generalContext) {
    if (!caps.mayCapAuxInputs || !generalContext) return false;
    const bool matteSynthesized = caps.synthesizeMatteInput && !definitionHasInput(definition, kClipMatte);
    const size_t inputs = definition.getInputs().size();
    const size_t auxInputs = (inputs > 0 ? inputs - 1 : 0) + (matteSynthesized ? 1 : 0);
    return auxInputs > 1;
}
