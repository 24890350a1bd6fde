// Fuzz target: reading a preset file's text (files users share, from any folder). Any text
// ends in values or a load status; nothing may crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Logger.h"
#include "presets/PresetManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        Logger::getInstance()->setDebugLevel(LogLevel::ERROR);
        return true;
    }();
    (void)quiet;
    std::string effectName, version;
    PresetManager::PresetLoadStatus status = PresetManager::LoadOk;
    PresetManager::loadPresetFromString(std::string(reinterpret_cast<const char*>(data), size), effectName, version,
                                        &status);
    return 0;
}
