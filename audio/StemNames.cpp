#include "audio/StemNames.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace stem_names {

namespace {

constexpr size_t kPrefixLength = sizeof(kProductPrefix) - 1;

bool hasProductPrefix(const std::string& name) {
    return name.size() > kPrefixLength && name.compare(0, kPrefixLength, kProductPrefix) == 0;
}

std::string withoutPrefix(const std::string& name) {
    return hasProductPrefix(name) ? name.substr(kPrefixLength) : name;
}

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

struct NamedColour {
    const char* name;
    int code;
};

const NamedColour kColours[] = {
    {"mix", 0},    {"drums", 1},   {"bass", 2},     {"vocals", 3},      {"guitar", 4},
    {"piano", 5},  {"other", 6},   {"synth", 7},    {"strings", 8},     {"wind", 9},
    {"percussion", 10}, {"background_vocals", 11}, {"effects", 12},
};

}  // namespace

std::vector<std::string> placeholderOptions() {
    std::vector<std::string> options{"Mix"};
    for (int i = 1; i < kPlaceholderCount; ++i) options.push_back("Stem " + std::to_string(i));
    return options;
}

void makeStemLabel(const std::string& name, char* buffer, int maxChars) {
    int written = 0;
    std::string rest = name;
    if (hasProductPrefix(name)) {
        rest = withoutPrefix(name);
        for (const char c : {'T', '_'}) {
            if (written < maxChars) buffer[written++] = c;
        }
    }
    for (size_t i = 0; i < rest.size() && written < maxChars; ++i) buffer[written++] = upper(rest[i]);
    buffer[std::max(written, 0)] = '\0';
}

int stemNameToColorIndex(const std::string& name) {
    const std::string bare = withoutPrefix(name);
    for (const NamedColour& c : kColours) {
        if (bare == c.name) return c.code;
    }
    // The hash runs over signed bytes with 32-bit wrap-around, as the tool computes it;
    // unsigned arithmetic gives the same low bits without overflow.
    uint32_t h = 0;
    for (const char c : bare) h = h * 31u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    return 13 + static_cast<int>(h & 3u);
}

void makeSelectedStemName(const std::string& name, char (&buffer)[8]) {
    std::memset(buffer, 0, sizeof buffer);
    const std::string bare = withoutPrefix(name);
    for (size_t i = 0; i < bare.size() && i < sizeof buffer - 1; ++i) buffer[i] = upper(bare[i]);
}

int rebuiltStemIndex(int oldIndex, const std::vector<std::string>& previousNames,
                     const std::vector<std::string>& newNames) {
    const int newCount = static_cast<int>(newNames.size());
    if (previousNames.empty()) return oldIndex >= 0 && oldIndex < newCount ? oldIndex : 0;
    if (oldIndex < 0 || oldIndex >= static_cast<int>(previousNames.size())) return 0;
    const auto it = std::find(newNames.begin(), newNames.end(), previousNames[static_cast<size_t>(oldIndex)]);
    return it == newNames.end() ? 0 : static_cast<int>(it - newNames.begin());
}

}  // namespace stem_names
