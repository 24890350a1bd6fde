// Fuzz target: our own checks of a compiled-in EXR resource's header (size and chunk count
// against the data window) that run before tinyexr decodes it. tinyexr itself is trusted with
// the plug-in's own resources and is not the subject here.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "effect/TextureResources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string reason;
    if (!checkEmbeddedExrHeader(data, size, reason) && reason.empty()) std::abort();
    return 0;
}
