// The rule that decides whether the host's second input gets a routing selector. Describing
// defines the selector by it and the render reads the selector by it, so both ask here.
#pragma once

#include "core/HostCapabilities.h"
#include "core/XMLEffectDefinition.h"

// True on hosts that may cap auxiliary inputs, in the general context, when more than one
// auxiliary input would compete for the host's second input (the definition's inputs after
// the first, plus the synthesised Matte clip where the host gets one).
bool auxRouterExists(const XMLEffectDefinition& definition, const HostCapabilities& caps, bool generalContext);

// Whether the definition declares an input of this name.
bool definitionHasInput(const XMLEffectDefinition& definition, const std::string& name);
