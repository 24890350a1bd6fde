// The audio monitor record as the last render left it, for readers on other threads.
#pragma once

#include <mutex>

#include "cuda/AudioVisualizerData.h"

// The render fills its own record under the audio lock, which it holds for the whole audio
// pick-up; it then publishes a copy here under a lock of its own, held only for the copy, so
// the overlays read the monitor without waiting behind a render.
class PublishedMonitorRecord {
public:
    AudioVisualizerData get() const;
    void publish(const AudioVisualizerData& record);

private:
    mutable std::mutex mutex;
    AudioVisualizerData published{};
};
