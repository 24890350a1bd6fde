// The loaded analysis cache as the modulation reads it.
#pragma once

#include <string>

#include "audio/AudioDataCache.h"
#include "audio/AudioProcessor.h"

class CachedAnalysis : public AudioAnalysis {
public:
    explicit CachedAnalysis(const AudioDataCache& cache) : cache(cache) {}

    int stemCount() const override { return static_cast<int>(cache.stems.size()); }
    std::string stemName(int stem) const override { return cache.stems[static_cast<size_t>(stem)]; }
    int mixStem() const override { return cache.mixStemIndex; }
    int channelCount() const override { return cache.channelCount; }
    int channelIndex(const std::string& name) const override { return cache.getChannelIndex(name); }
    float stemValueAtTime(int stem, double seconds, int channel) const override {
        return cache.getStemValueAtTime(stem, seconds, channel);
    }
    float smoothedStemValueAtTime(int stem, double seconds, int channel, double window) const override {
        return cache.getSmoothedStemValueAtTime(stem, seconds, channel, window);
    }
    int beatCountAtTime(double seconds) const override { return cache.getBeatCountAtTime(seconds); }
    double beatTime(int n) const override { return cache.beatTimes[static_cast<size_t>(n - 1)]; }
    bool hasBeats() const override { return !cache.beatTimes.empty(); }

private:
    const AudioDataCache& cache;
};
