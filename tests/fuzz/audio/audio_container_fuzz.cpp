// Fuzz target: the fuzzer's bytes as the analysis text inside a sound compressed sidecar (header,
// CRC, the tool's key, zlib), so that every input reaches decompression and both passes of the
// analysis reader. The first byte n repeats the part between the first two NUL bytes 2^(n % 17)
// times, so a small input can stand for a text that expands far past what an analysis may hold;
// the text is kept within 1 MiB so each input stays quick.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "audio/AudioDataCache.h"
#include "audio/AudioSidecarFormat.h"
#include "tests/audio/SidecarBuilder.h"
#include "tests/fuzz/audio/FuzzFile.h"

namespace {

constexpr size_t kMaxText = size_t{1} << 20;

std::string expandedText(const uint8_t* data, size_t size) {
    if (size == 0) return std::string();
    const char* text = reinterpret_cast<const char*>(data + 1);
    const std::string all(text, size - 1);
    const size_t first = all.find('\0');
    const size_t second = first == std::string::npos ? std::string::npos : all.find('\0', first + 1);
    if (second == std::string::npos) return all;
    const std::string head = all.substr(0, first);
    const std::string middle = all.substr(first + 1, second - first - 1);
    const std::string tail = all.substr(second + 1);
    size_t repeats = size_t{1} << (data[0] % 17);
    if (!middle.empty()) repeats = std::min(repeats, (kMaxText - head.size() - tail.size()) / middle.size());
    std::string out = head;
    out.reserve(head.size() + middle.size() * repeats + tail.size());
    for (size_t k = 0; k < repeats; ++k) out += middle;
    return out + tail;
}

// The tool's sidecar of text, compressed at the fastest level to keep each input quick.
sidecar::Bytes sidecarOf(const std::string& text) {
    uLongf streamSize = compressBound(text.size());
    sidecar::Bytes stream(streamSize);
    if (compress2(stream.data(), &streamSize, reinterpret_cast<const Bytef*>(text.data()), text.size(),
                  Z_BEST_SPEED) != Z_OK) {
        std::abort();
    }
    stream.resize(streamSize);
    for (size_t i = 0; i < stream.size(); ++i) stream[i] ^= kObscureKey[i % sizeof kObscureKey];
    sidecar::Header h;
    h.mode = 1;
    h.payloadSize = static_cast<uint32_t>(stream.size());
    h.jsonSize = static_cast<uint32_t>(text.size());
    h.crc = sidecar::crcOf(stream);
    return sidecar::withHeader(h, stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const sidecar::Bytes file = sidecarOf(expandedText(data, size));
    AudioDataCache cache;
    const bool loaded = cache.loadFromJSON(fuzz::scratchFileWith(file.data(), file.size()));
    if (loaded == !cache.lastError.empty()) std::abort();  // a failed load always says why
    if (!loaded) {
        if (!cache.mixFrames.empty() || !cache.stemFrames.empty()) std::abort();  // nothing kept
        return 0;
    }
    // What a loaded analysis promises its readers, and what it may cost.
    uint64_t stored = cache.mixFrames.size();
    for (const auto& frames : cache.stemFrames) {
        stored += frames.size();
        for (const auto& frame : frames) {
            if (frame.size() != static_cast<size_t>(cache.channelCount)) std::abort();
        }
    }
    if (stored * (static_cast<uint64_t>(cache.channelCount) + 8) > analysis_limits::kMaxStoredValues) std::abort();
    if (cache.mixStemIndex < 0 || static_cast<size_t>(cache.mixStemIndex) >= cache.stemFrames.size()) std::abort();
    if (cache.mixFrames != cache.stemFrames[static_cast<size_t>(cache.mixStemIndex)]) std::abort();
    return 0;
}
