// The published monitor record.
#include "effect/PublishedMonitorRecord.h"

AudioVisualizerData PublishedMonitorRecord::get() const {
    std::lock_guard<std::mutex> lock(mutex);
    return published;
}

void PublishedMonitorRecord::publish(const AudioVisualizerData& record) {
    std::lock_guard<std::mutex> lock(mutex);
    published = record;
}
