// The live tap markers: one per tap key, indices outside the four keys ignored.
#include "effect/TapLiveMarkers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

TEST(TapLiveMarkers, EachKeyKeepsItsLastPressAndOtherIndicesAreIgnored) {
    TapLiveMarkers markers;
    const Clock::time_point now = Clock::time_point() + std::chrono::hours(700);
    for (int index : {-1, 4, 1000}) markers.record(index, 9.0, now);
    for (int index = -1; index <= 4; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(markers.get(index).tapTime, -1e18);
        EXPECT_EQ(markers.get(index).pressInstant, Clock::time_point());
    }
    markers.record(2, 1.5, now);
    markers.record(2, 2.5, now + std::chrono::milliseconds(200));
    EXPECT_EQ(markers.get(2).tapTime, 2.5);
    EXPECT_EQ(markers.get(2).pressInstant, now + std::chrono::milliseconds(200));
    EXPECT_EQ(markers.get(1).tapTime, -1e18);
}

TEST(TapLiveMarkers, ARenderReadsWhileTheInterfaceWrites) {
    TapLiveMarkers markers;
    std::thread writer([&] {
        for (int i = 0; i < 5000; ++i)
            markers.record(i % 4, double(i), Clock::time_point() + std::chrono::milliseconds(i));
    });
    for (int i = 0; i < 5000; ++i) {
        const TapLiveMarkers::Marker m = markers.get(i % 4);
        // Time and instant always come from the same press.
        if (m.tapTime >= 0) {
            EXPECT_EQ(m.pressInstant.time_since_epoch(), std::chrono::milliseconds(int(m.tapTime)));
        }
    }
    writer.join();
}

}  // namespace
