// Fuzz target: the preset reader on any text, and every value it reads through each conversion.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "presets/PresetManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string effect, version;
    PresetManager::PresetLoadStatus status = PresetManager::LoadOk;
    const std::map<std::string, ParameterValue> values = PresetManager::loadPresetFromString(
        std::string(reinterpret_cast<const char*>(data), size), effect, version, &status);
    for (const auto& entry : values) {
        float x = 0, y = 0, z = 0, w = 0;
        entry.second.asVec4(x, y, z, w);
        (void)entry.second.asInt();
        (void)entry.second.asString();
        (void)PresetManager::presetNameProblem(entry.first);
    }
    (void)PresetManager::presetLoadStatusMessage(status);
    return 0;
}
