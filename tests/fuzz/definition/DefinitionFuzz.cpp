// Fuzz target: the effect-definition parser over any text. A definition that does not parse
// is refused by a false return; nothing may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Logger.h"
#include "core/XMLEffectDefinition.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        Logger::getInstance()->setDebugLevel(LogLevel::ERROR);
        return true;
    }();
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);  // the parser takes C text
    XMLEffectDefinition definition;
    definition.parseFromEmbeddedXML(text.c_str());
    return 0;
}
