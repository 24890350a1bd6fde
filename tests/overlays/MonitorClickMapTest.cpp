// The monitor click map at the edges of its cells, and where it follows what is drawn.
#include "overlays/MonitorClickMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cuda/AudioMonitorLayout.h"

namespace {

using OFX::MonitorHit;
using Kind = MonitorHit::Kind;

struct HitCase {
    double u, v;
    Kind kind;
    int index;
    const char* why;
};

AudioVisualizerData monitor(int stems, int slots, int routes) {
    AudioVisualizerData r{};
    r.showMonitor = 1;
    r.stemCount = stems;
    r.slotCount = slots;
    r.routeCount = routes;
    return r;
}

void expectHits(const AudioVisualizerData& record, std::initializer_list<HitCase> cases) {
    for (const HitCase& c : cases) {
        SCOPED_TRACE(c.why);
        const MonitorHit hit = OFX::monitorHitAt(c.u, c.v, record);
        EXPECT_EQ(hit.kind, c.kind);
        if (c.kind != Kind::None) {
            EXPECT_EQ(hit.index, c.index);
        }
    }
}

namespace layout = monitor_layout;

// The layout's fractions are single-precision constants compared with double positions: a
// click exactly on a constant is on the edge, and 0.1 as a double lies just left of 0.1f.
TEST(MonitorClickMap, StemRow) {
    const double cell = 0.8 / 6;
    expectHits(monitor(3, 0, 0),
               {
                   {layout::kLeft, layout::kStemBoxTop, Kind::Stem, 0, "top-left corner of the row"},
                   {0.1, 0.1, Kind::None, 0, "0.1 is left of 0.1f"},
                   {0.3, 0.1, Kind::Stem, 1, "a sixth of the span per stem"},
                   {0.1 + 3 * cell - 1e-6, layout::kStemRowClickBottom, Kind::Stem, 2, "last stem, bottom edge"},
                   {0.1 + 3 * cell + 1e-9, 0.1, Kind::None, 0, "right of the last stem"},
                   {0.3, 0.0499, Kind::None, 0, "above the row"},
                   {0.3, 0.2201, Kind::None, 0, "below the row"},
                   {0.0999, 0.1, Kind::None, 0, "left of the monitor"},
               });
    expectHits(monitor(20, 0, 0), {{0.8999, 0.1, Kind::Stem, 15, "twenty stems: sixteen cells"}});
}

TEST(MonitorClickMap, NoStemsNoStemCell) {
    // The drawing shows no stem row without stems, so nothing there can be clicked.
    expectHits(monitor(0, 0, 0), {{0.11, 0.1, Kind::None, 0, "no stems"}});
    expectHits(monitor(-4, 0, 0), {{0.11, 0.1, Kind::None, 0, "negative count"}});
}

TEST(MonitorClickMap, ChannelGroupsAndTheirGaps) {
    const double w = layout::columnWidth();
    expectHits(monitor(1, 0, 0),
               {
                   {layout::kLeft, layout::kChannelRowTop, Kind::Channel, 1, "first analysis column: RMS"},
                   {0.11, 0.5, Kind::Channel, 1, "RMS"},
                   {0.1 + 3.5 * w, layout::kChannelRowClickBottom, Kind::Channel, 0,
                    "last analysis column: onset, bottom edge"},
                   {0.23, 0.5, Kind::None, 0, "gap after the analysis group"},
                   {layout::groupStart(1) + 0.5 * w, 0.5, Kind::Channel, 3, "first frequency column"},
                   {layout::groupStart(1) + 6.5 * w, 0.5, Kind::Channel, 9, "last frequency column"},
                   {layout::groupStart(2) + 0.5 * w, 0.5, Kind::Channel, 11, "pulse"},
                   {layout::groupStart(2) + 8.5 * w, 0.5, Kind::Channel, 19, "beat 8"},
                   {0.78, 0.5, Kind::Channel, 20, "tap 1"},
                   {0.8999, 0.5, Kind::Channel, 23, "tap 4 at the right edge"},
                   {0.5, 0.2799, Kind::None, 0, "between the stem and channel rows"},
                   {0.5, 0.6301, Kind::None, 0, "below the channel row"},
               });
}

TEST(MonitorClickMap, RouteRow) {
    expectHits(monitor(1, 4, 2), {
                                     {0.75, 0.8, Kind::Route, 3, "slots, not processed routes, set the cells"},
                                     {layout::kLeft, layout::kRouteRowTop, Kind::Route, 0, "top-left"},
                                     {0.5, layout::kRouteRowClickBottom, Kind::Route, 2, "bottom edge"},
                                     {0.5, 0.9501, Kind::None, 0, "below the row"},
                                 });
    expectHits(monitor(1, 0, 3), {{0.85, 0.8, Kind::Route, 2, "no slots declared: the processed routes"}});
    expectHits(monitor(1, 0, 0), {{0.5, 0.8, Kind::None, 0, "no routes"}});
}

TEST(MonitorClickMap, MoreThanSixteenRoutesFollowTheDrawing) {
    // Twenty slots are drawn as cells of 0.8 / 20, and only the first sixteen.
    expectHits(monitor(1, 20, 0), {
                                      {0.1 + 0.04 * 15.5, 0.8, Kind::Route, 15, "the sixteenth cell"},
                                      {0.1 + 0.04 * 16.5, 0.8, Kind::None, 0, "a seventeenth is not drawn"},
                                  });
}

TEST(MonitorClickMap, PositionsThatAreNotNumbers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    expectHits(monitor(3, 4, 4), {{nan, 0.1, Kind::None, 0, "u NaN"}, {0.3, nan, Kind::None, 0, "v NaN"}});
}

}  // namespace
