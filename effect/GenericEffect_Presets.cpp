// Preset controls of the instance: the preset handling lives in presets/, the instance lends
// it its parameters and adds the audio stem dropdowns to the render-time heal.
#include "effect/GenericEffect.h"

#include <exception>
#include <string>

#include "core/Logger.h"
#include "core/ParamNames.h"

namespace {

// Framework settings a preset carries beside the definition's parameters: the alpha, matte and
// routing choices, and the hidden accumulation counter (stored, never applied).
const char* const kPresetFrameworkValues[] = {kParamAlphaSource, kParamPremultiplyOutput, kParamAuxInput2Feeds,
                                              kParamFlushCacheCounter};

}  // namespace

std::map<std::string, OFX::Param*> GenericEffect::presetParameterHandles() {
    ensureParametersFetched();
    std::map<std::string, OFX::Param*> handles;
    {
        std::lock_guard<std::mutex> lock(paramMutex);
        handles = paramHandles;
    }
    for (const char* name : kPresetFrameworkValues) {
        if (handles.count(name) || !paramExists(name)) continue;
        if (name == std::string(kParamPremultiplyOutput)) {
            handles[name] = fetchBooleanParam(name);
        } else if (name == std::string(kParamFlushCacheCounter)) {
            handles[name] = fetchIntParam(name);
        } else {
            handles[name] = fetchChoiceParam(name);
        }
    }
    return handles;
}

void GenericEffect::setFactoryPresetDirectory(const std::string& folder) { presets.setFactoryPresetDirectory(folder); }

void GenericEffect::ensureDynamicDropdownsPopulated() {
    presets.ensureDynamicDropdownsPopulated();
    if (!hostCapabilities.presetPrePop && definition.hasAudioReactive()) healStemDropdowns();
}

void GenericEffect::healStemDropdowns() {
    int slot1Options = -2;
    bool anyEmpty = false;
    const int slots = definition.getAudioReactive().slots;
    for (int slot = 1; slot <= slots && !anyEmpty; ++slot) {
        try {
            const std::string name = audioSlotName(kParamAudioStem, slot);
            const int options = paramExists(name) ? fetchChoiceParam(name)->getNOptions() : -1;
            if (slot == 1) slot1Options = options;
            anyEmpty = options == 0;
        } catch (const std::exception&) {
            // A stem dropdown the host cannot describe: the next slot follows.
        }
    }
    const bool loaded = hasLoadedAudio();
    Logger::getInstance()->logMessage(LogLevel::DEBUG, "stem probe: slot1.nOpts=%d anyEmpty=%d audioLoaded=%d",
                                      slot1Options, anyEmpty ? 1 : 0, loaded ? 1 : 0);
    if (!anyEmpty) return;
    if (loaded) {
        rebuildStemDropdowns();
    } else {
        applyDefaultStemPlaceholders();
    }
}
