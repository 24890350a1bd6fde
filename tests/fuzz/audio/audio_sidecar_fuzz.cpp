// Fuzz target: any bytes as an analysis sidecar. The reader must either fail with a reason or
// give the JSON text, never read outside the file's bytes or allocate past its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "audio/AudioSidecarFormat.h"
#include "tests/fuzz/audio/FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string json;
    std::string error;
    const bool ok = decodeSidecarToJsonString(fuzz::scratchFileWith(data, size), json, error);
    if (ok && !error.empty()) std::abort();                      // success carries no reason
    if (!ok && (error.empty() || !json.empty())) std::abort();   // a failure says why and leaves no text
    return 0;
}
