// The live tap markers.
#include "effect/TapLiveMarkers.h"

void TapLiveMarkers::record(int tapIndex, double time, std::chrono::steady_clock::time_point now) {
    // An index outside 0 to 3 returns before the lock is taken and never touches the array.
    if (tapIndex < 0 || tapIndex >= kTracks) return;
    std::lock_guard<std::mutex> lock(mutex);
    markers[static_cast<size_t>(tapIndex)] = Marker{time, now};
}

TapLiveMarkers::Marker TapLiveMarkers::get(int tapIndex) const {
    // The marker is copied out under the lock, so a reader never sees a half-written press.
    if (tapIndex < 0 || tapIndex >= kTracks) return Marker{};
    std::lock_guard<std::mutex> lock(mutex);
    return markers[static_cast<size_t>(tapIndex)];
}
