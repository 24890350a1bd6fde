// The last press of each tap key: written by the overlays on the user-interface thread, read by
// the audio modulation on the render thread.
#pragma once

#include <array>
#include <chrono>
#include <mutex>

class TapLiveMarkers {
public:
    struct Marker {
        double tapTime = -1e18;                                // effect time; -1e18 until the first press
        std::chrono::steady_clock::time_point pressInstant{};  // the clock's zero until then
    };

    static constexpr int kTracks = 4;

    // Tap index 0 to 3; any other index is ignored.
    void record(int tapIndex, double time, std::chrono::steady_clock::time_point now);
    // The unpressed marker for an index outside 0 to 3.
    Marker get(int tapIndex) const;

private:
    mutable std::mutex mutex;  // the instance's tapMarkerMutex
    std::array<Marker, kTracks> markers{};
};
