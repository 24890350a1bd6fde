// Fuzz target: any bytes as an analysis file (plain JSON or a sidecar), loaded and then asked
// the lookups the modulation makes, at times and indices in and out of range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "audio/AudioDataCache.h"
#include "tests/fuzz/audio/FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AudioDataCache cache;
    const bool loaded = cache.loadFromJSON(fuzz::scratchFileWith(data, size));
    if (loaded == !cache.lastError.empty()) std::abort();  // a failed load always says why
    const double times[] = {-1.0, 0.0, 0.37, 5.0, 1e9, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()};
    volatile float sink = 0.0f;
    for (int stem = -1; stem <= 2; ++stem) {
        for (int channel : {-1, 0, 1, 12}) {
            for (double t : times) {
                sink = sink + cache.getStemValueAtTime(stem, t, channel);
                sink = sink + cache.getSmoothedStemValueAtTime(stem, t, channel, 0.25);
                sink = sink + cache.getSmoothedStemValueAtTime(stem, t, channel, 1e12);
            }
            sink = sink + cache.getStemRawValue(stem, 3, channel);
        }
    }
    for (double t : times) sink = sink + static_cast<float>(cache.getBeatCountAtTime(t));
    return 0;
}
