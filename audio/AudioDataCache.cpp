// Loading the analysis document and answering the modulation's lookups.
#include "audio/AudioDataCache.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/Logger.h"
#include "cuda/AudioChannels.h"
#include "audio/AudioSidecarFormat.h"

using nlohmann::json;

namespace {

constexpr char kFormatName[] = "tessary_vfx_audio_analysis";
constexpr char kMixStem[] = "mix";

// The document's failure texts, which the caller shows the user.
struct LoadFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Frames with exactly channelCount values: short frames padded with 0, extra values dropped.
std::vector<std::vector<float>> parseFrameArray(const json& frames, int channelCount) {
    const json::array_t& list = frames.get_ref<const json::array_t&>();
    std::vector<std::vector<float>> out;
    out.reserve(list.size());
    for (const json& frame : list) {
        const json::array_t& values = frame.get_ref<const json::array_t&>();
        const size_t taken = std::min(values.size(), static_cast<size_t>(channelCount));
        std::vector<float> row;
        row.reserve(static_cast<size_t>(channelCount));
        for (size_t k = 0; k < taken; ++k) row.push_back(values[k].get<float>());
        row.resize(static_cast<size_t>(channelCount), 0.0f);
        out.push_back(std::move(row));
    }
    return out;
}

// An integer field that may be written as any JSON number; values beyond int are clamped,
// so a hostile document cannot make the conversion undefined.
int clampedInt(const json& value) {
    const double d = value.get<double>();
    if (!(d > static_cast<double>(INT_MIN))) return std::isnan(d) ? 0 : INT_MIN;
    if (d >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(d);
}

void trimTrailingBlanks(std::string& path) {
    while (!path.empty() && std::strchr("\r\n \t", path.back()) != nullptr) path.pop_back();
}

}  // namespace

bool AudioDataCache::fail(const std::string& text) {
    lastError = text;
    Logger::getInstance()->logMessage(LogLevel::ERROR, "AudioDataCache: %s", lastError.c_str());
    return false;
}

bool AudioDataCache::loadFromJSON(const std::string& requestedPath) {
    loaded = false;
    lastError.clear();
    stems.clear();
    channelNames.clear();
    channelIndexByName.clear();
    mixFrames.clear();
    stemFrames.clear();
    mixStemIndex = -1;
    channelCount = 0;

    std::string path = requestedPath;
    trimTrailingBlanks(path);

    std::string text;
    std::string reason;
    if (!decodeSidecarToJsonString(path, text, reason)) {
        const int err = errno;
        lastError = "Failed to load sidecar: " + reason;
        Logger::getInstance()->logMessage(LogLevel::ERROR, "AudioDataCache: %s (errno=%d: %s)", lastError.c_str(),
                                          err, std::strerror(err));
        return false;
    }

    try {
        parseDocument(text);
    } catch (const LoadFailure& e) {
        return fail(e.what());
    } catch (const json::exception& e) {
        return fail(std::string("JSON parse error: ") + e.what());
    } catch (const std::exception& e) {
        return fail(std::string("Error: ") + e.what());
    }

    loaded = true;
    Logger* log = Logger::getInstance();
    log->logMessage(LogLevel::INFO,
                    "AudioDataCache: Loaded '%s' v%s — %d frames, %d channels, %d stems, %.2f analysis fps, %.2fs "
                    "duration",
                    sourceFile.c_str(), version.c_str(), totalFrames, channelCount, static_cast<int>(stems.size()),
                    analysisRate, durationSeconds);
    if (stems.size() >= 2) {
        std::string joined;
        for (const std::string& stem : stems) joined += (joined.empty() ? "" : ", ") + stem;
        log->logMessage(LogLevel::INFO, "AudioDataCache: Stems: %s", joined.c_str());
    }
    return true;
}

void AudioDataCache::parseDocument(const std::string& text) {
    const json root = json::parse(text, nullptr, true, false);

    const auto format = root.find("format");
    if (format == root.end() || !format->is_string() || format->get<std::string>() != kFormatName) {
        throw LoadFailure("Invalid format: expected tessary_vfx_audio_analysis");
    }
    version = root.value("version", std::string("1.0"));
    if (root.contains("metadata")) sourceFile = root["metadata"].value("source_file", std::string());

    if (root.contains("timing")) {
        const json& timing = root["timing"];
        if (timing.contains("analysis_rate")) {
            analysisRate = timing["analysis_rate"].get<double>();
        } else if (timing.contains("fps")) {
            analysisRate = timing["fps"].get<double>();
        }
        durationSeconds = timing.value("duration_seconds", 0.0);
        totalFrames = timing.contains("total_frames") ? clampedInt(timing["total_frames"]) : 0;
    }

    const auto order = root.find("channel_order");
    if (order != root.end() && order->is_array()) {
        for (const json& name : *order) {
            channelIndexByName[name.get<std::string>()] = static_cast<int>(channelNames.size());
            channelNames.push_back(name.get<std::string>());
        }
    } else {
        for (int k = 0; k < AudioChannels::GLOBAL_CHANNEL_START; ++k) {
            channelNames.push_back(AudioChannels::DEFAULT_ANALYSIS_CHANNEL_NAMES[k]);
            channelIndexByName[channelNames.back()] = k;
        }
    }
    channelCount = static_cast<int>(channelNames.size());
    if (channelCount == 0) throw LoadFailure("No channels defined in JSON");

    const auto stemList = root.find("stems");
    if (stemList != root.end() && stemList->is_array()) {
        for (const json& name : *stemList) stems.push_back(name.get<std::string>());
    }

    const auto frames = root.find("frames");
    if (frames != root.end()) {
        if (frames->is_object()) {
            stemFrames.resize(stems.size());
            for (size_t s = 0; s < stems.size(); ++s) {
                const auto entry = frames->find(stems[s]);
                if (entry != frames->end()) stemFrames[s] = parseFrameArray(*entry, channelCount);
                if (stems[s] == kMixStem) mixStemIndex = static_cast<int>(s);
            }
            if (mixStemIndex >= 0) {
                mixFrames = stemFrames[static_cast<size_t>(mixStemIndex)];
            } else if (!stemFrames.empty()) {
                mixFrames = stemFrames[0];
                mixStemIndex = 0;
            }
        } else if (frames->is_array()) {
            mixFrames = parseFrameArray(*frames, channelCount);
            if (stems.empty()) stems.push_back(kMixStem);
            stemFrames.push_back(mixFrames);
            mixStemIndex = 0;
        }
        if (totalFrames == 0) totalFrames = static_cast<int>(std::min<size_t>(mixFrames.size(), INT_MAX));
    }
    if (mixFrames.empty()) throw LoadFailure("No frame data in JSON");

    if (durationSeconds <= 0.0 && analysisRate > 0.0) durationSeconds = totalFrames / analysisRate;

    const auto beats = root.find("beat_times");
    if (beats != root.end() && beats->is_array()) {
        for (const json& beat : *beats) beatTimes.push_back(beat.get<double>());
    }
}

float AudioDataCache::getStemRawValue(int stem, int frame, int channel) const {
    if (!loaded || stem < 0 || static_cast<size_t>(stem) >= stemFrames.size()) return 0.0f;
    const std::vector<std::vector<float>>& frames = stemFrames[static_cast<size_t>(stem)];
    if (frame < 0 || static_cast<size_t>(frame) >= frames.size()) return 0.0f;
    if (channel < 0 || channel >= channelCount) return 0.0f;
    return frames[static_cast<size_t>(frame)][static_cast<size_t>(channel)];
}

const std::vector<std::vector<float>>* AudioDataCache::lookupFrames(int stem, int channel) const {
    if (!loaded || stem < 0 || static_cast<size_t>(stem) >= stemFrames.size()) return nullptr;
    if (channel < 0 || channel >= channelCount) return nullptr;
    // A rate that is zero, negative or not a number maps no time onto a frame.
    if (!(analysisRate > 0.0) || !std::isfinite(analysisRate)) return nullptr;
    return &stemFrames[static_cast<size_t>(stem)];
}

float AudioDataCache::getStemValueAtTime(int stem, double seconds, int channel) const {
    const std::vector<std::vector<float>>* frames = lookupFrames(stem, channel);
    if (!frames || !(seconds >= 0.0)) return 0.0f;
    const double n = static_cast<double>(frames->size());
    const double x = analysisRate * seconds;  // may overflow to infinity: then past the end
    if (!(x >= 0.0)) return 0.0f;
    if (x >= n - 1.0) {
        return x < n ? (*frames)[frames->size() - 1][static_cast<size_t>(channel)] : 0.0f;
    }
    const size_t i = static_cast<size_t>(x);
    const float f = static_cast<float>(x - static_cast<double>(i));
    const float a = (*frames)[i][static_cast<size_t>(channel)];
    const float b = (*frames)[i + 1][static_cast<size_t>(channel)];
    return (b - a) * f + a;
}

float AudioDataCache::getSmoothedStemValueAtTime(int stem, double seconds, int channel, double window) const {
    if (!(window > 0.0)) return lookupFrames(stem, channel) ? getStemValueAtTime(stem, seconds, channel) : 0.0f;
    const std::vector<std::vector<float>>* frames = lookupFrames(stem, channel);
    if (!frames || frames->empty()) return 0.0f;
    const double n = static_cast<double>(frames->size());
    const double lo = std::max(0.0, seconds - window);
    const double hi = std::min(durationSeconds, seconds + window);
    // Frame positions as doubles first: only positions inside the data become indices.
    // Positions truncate towards zero, so a window ending less than one frame before the
    // start still reaches frame 0.
    const double first = analysisRate * lo;
    const double last = analysisRate * hi;
    if (!(first < n) || !(last > -1.0)) return 0.0f;
    const size_t i0 = static_cast<size_t>(first);
    const size_t i1 = last >= n - 1.0 ? frames->size() - 1 : last < 0.0 ? 0 : static_cast<size_t>(last);
    if (i0 > i1) return 0.0f;
    float sum = 0.0f;
    for (size_t i = i0; i <= i1; ++i) sum += (*frames)[i][static_cast<size_t>(channel)];
    return sum / static_cast<float>(i1 - i0 + 1);
}

float AudioDataCache::getValueAtTime(double seconds, int channel) const {
    return getStemValueAtTime(mixStemIndex, seconds, channel);
}

float AudioDataCache::getSmoothedValueAtTime(double seconds, int channel, double window) const {
    return getSmoothedStemValueAtTime(mixStemIndex, seconds, channel, window);
}

int AudioDataCache::getStemIndex(const std::string& name) const {
    const auto it = std::find(stems.begin(), stems.end(), name);
    return it == stems.end() ? -1 : static_cast<int>(it - stems.begin());
}

int AudioDataCache::getChannelIndex(const std::string& name) const {
    const auto it = channelIndexByName.find(name);
    return it == channelIndexByName.end() ? -1 : it->second;
}

int AudioDataCache::getBeatCountAtTime(double seconds) const {
    if (!loaded) return 0;
    return static_cast<int>(std::upper_bound(beatTimes.begin(), beatTimes.end(), seconds) - beatTimes.begin());
}
