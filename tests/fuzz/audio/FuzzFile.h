// Fuzz helper: the readers under test take a path, so each input is written to one scratch file.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/Logger.h"

namespace fuzz {

inline std::string scratchPath() { return "/tmp/quorvel_fuzz_input_" + std::to_string(::getpid()); }
inline std::string logName() { return "quorvel_fuzz_" + std::to_string(::getpid()); }

// Removes the scratch file and the log (with its backups) when the process ends.
inline void removeScratch() {
    const std::string log = "/tmp/" + logName() + "_plugin_log.txt";
    for (const std::string& path : {scratchPath(), log, log + ".1", log + ".2"}) std::remove(path.c_str());
}

// A file of this process that holds the current input; its log goes to a file of its own.
inline const std::string& scratchFileWith(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        Logger::getInstance()->setEffectName(logName());
        std::atexit(removeScratch);
        return scratchPath();
    }();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file) {
        if (size) std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    return path;
}

}  // namespace fuzz
