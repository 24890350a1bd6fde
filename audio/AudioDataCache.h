// One loaded audio analysis: per-stem frames of the analysis channels and the beat times.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class AnalysisTextReader;

// Loaded once right after construction and read-only afterwards: a new analysis goes
// into a new cache. While `loaded` is false every lookup answers 0.
class AudioDataCache {
public:
    AudioDataCache() = default;

    // Loads the analysis at path: a sidecar of the companion tool or a plain JSON file.
    // False with lastError set when the file or its document is not usable, or when it holds
    // more than an analysis may (see analysis_limits): the document is read as a stream,
    // never built as a tree, and every frame is counted, padded to the channel count, before
    // it is stored, as are the beat times and every text (names, version, source file). A
    // channel or stem name longer than a real analysis needs (256 bytes) is refused. Throws
    // nothing.
    bool loadFromJSON(const std::string& path);

    // Lookups by stem index, frame index and channel index; 0 for anything out of range.
    float getStemRawValue(int stem, int frame, int channel) const;
    // Linear interpolation between the two frames around `seconds`.
    float getStemValueAtTime(int stem, double seconds, int channel) const;
    // Mean of the frames within `window` seconds either side of `seconds`.
    float getSmoothedStemValueAtTime(int stem, double seconds, int channel, double window) const;
    // The same on the mix stem.
    float getValueAtTime(double seconds, int channel) const;
    float getSmoothedValueAtTime(double seconds, int channel, double window) const;

    int getStemIndex(const std::string& name) const;
    int getChannelIndex(const std::string& name) const;
    // Number of beats at or before `seconds`.
    int getBeatCountAtTime(double seconds) const;

    std::string sourceFile;
    double analysisRate = 86.0;  // analysis frames per second
    double durationSeconds = 0.0;
    int totalFrames = 0;
    std::vector<std::string> stems;
    std::vector<std::string> channelNames;
    std::map<std::string, int> channelIndexByName;
    int channelCount = 0;
    std::vector<std::vector<float>> mixFrames;                 // [frame][channel]
    std::vector<std::vector<std::vector<float>>> stemFrames;   // [stem][frame][channel]
    int mixStemIndex = -1;
    std::vector<double> beatTimes;  // seconds, ascending
    bool loaded = false;
    std::string lastError;
    std::string version;

private:
    // False, with lastError set to text and logged, after giving back the frames a failed load had read.
    bool fail(const std::string& text);
    // The success lines of the log: what was loaded, and its first few stems by name.
    void logLoaded() const;
    void parseDocument(AnalysisTextReader& reader);
    // The frames of the last "frames" member; `used` is what the analysis stores already.
    void readFrames(AnalysisTextReader& reader, int framesMembers, uint64_t used);
    // The frames of stem, or null when the stem is out of range or the lookup cannot be answered.
    const std::vector<std::vector<float>>* lookupFrames(int stem, int channel) const;
};
