// What the preset handling needs of an effect instance; the instance implements it.
#pragma once

#include <map>
#include <string>

#include "core/HostCapabilities.h"
#include "core/XMLEffectDefinition.h"
#include "ofx/OfxImageEffect.h"
#include "ofx/OfxParam.h"

class PresetHost {
public:
    virtual ~PresetHost() = default;

    // The instance as the host knows it: parameter fetches and edit blocks.
    virtual OFX::ImageEffect& presetEffect() = 0;
    virtual const XMLEffectDefinition& presetDefinition() const = 0;
    virtual const HostCapabilities& presetHostCapabilities() const = 0;
    // The instance's parameter handles by name, fetched first when nothing was fetched yet.
    // A copy, so the caller reads and writes through the host without a lock of the
    // instance held.
    virtual std::map<std::string, OFX::Param*> presetParameterHandles() = 0;
};
