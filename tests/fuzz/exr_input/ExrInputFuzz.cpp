// Fuzz target: the render tool's reading of an EXR file from outside (OpenEXR behind our
// bounds and channel checks). Every input ends in an image or an error text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/host/ImageFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testhost::Image image;
    std::string error;
    if (!testhost::decodeExr(data, size, image, error) && error.empty()) std::abort();
    return 0;
}
