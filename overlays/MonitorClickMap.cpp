// The monitor click map.
#include "overlays/MonitorClickMap.h"

#include <algorithm>

#include "cuda/AudioChannels.h"
#include "cuda/AudioMonitorLayout.h"

namespace OFX {

namespace {

namespace layout = monitor_layout;

MonitorHit hit(MonitorHit::Kind kind, int index) { return MonitorHit{kind, index}; }

// The cell of a row of equal cells from the left edge; -1 outside 0..drawn-1.
int cellAt(double u, float cellWidth, int drawn) {
    // The cell is the floor of the distance from the left edge in cell widths. For example, if u -
    // kLeft is 0.25 and the width is 0.1, the position is 2.5, which is cell 2.
    const double position = (u - layout::kLeft) / cellWidth;
    // The negated test rejects both positions left of the edge and NaN, such as a 0/0 when the
    // cell width is 0.
    if (!(position >= 0.0)) return -1;
    const int cell = static_cast<int>(position);
    return cell < drawn ? cell : -1;
}

MonitorHit stemAt(double u, int stemCount) {
    // No stems, no stem row: the drawing leaves it empty.
    if (stemCount < 1) return {};
    // The number of cells is capped at kMaxStems, and each cell's width is a share of that capped
    // count.
    const int n = std::min(stemCount, layout::kMaxStems);
    const int k = cellAt(u, layout::stemCellWidth(n), n);
    return k < 0 ? MonitorHit{} : hit(MonitorHit::Kind::Stem, k);
}

// Groups 0 and 1 map their columns through the tables in the header. Group 2 is consecutive from
// the first global channel, and any other group is consecutive from the first tap channel. For
// example, group 0, column 3 gives ANALYSIS_DATA_IDX[3], which is 0.
int channelOfColumn(int group, int column) {
    switch (group) {
        case 0:
            return ANALYSIS_DATA_IDX[column];
        case 1:
            return FREQ_DATA_IDX[column];
        case 2:
            return AudioChannels::GLOBAL_CHANNEL_START + column;
        default:
            return AudioChannels::TAP_CHANNEL_START + column;
    }
}

MonitorHit channelAt(double u) {
    for (int group = 0; group < layout::kChannelGroups; ++group) {
        const float start = layout::groupStart(group);
        const float end = layout::groupEnd(group);
        // Both ends are inclusive, so at an edge shared by two groups the earlier group takes the
        // click.
        if (u < start || u > end) continue;
        const int columns = layout::groupColumns(group);
        const int k = static_cast<int>((u - start) / ((end - start) / columns));
        // At u == end the quotient equals the number of columns, and this check rejects it.
        if (k < 0 || k >= columns) return {};
        return hit(MonitorHit::Kind::Channel, channelOfColumn(group, k));
    }
    return {};  // a gap between groups
}

MonitorHit routeAt(double u, const AudioVisualizerData& record) {
    // A positive slotCount decides how many route cells there are; otherwise routeCount does.
    const int n = record.slotCount > 0 ? record.slotCount : record.routeCount;
    if (n < 1) return {};
    // Cells are a share of n, but only the first sixteen are drawn.
    const int j = cellAt(u, layout::routeCellWidth(n), std::min(n, layout::kMaxRoutes));
    return j < 0 ? MonitorHit{} : hit(MonitorHit::Kind::Route, j);
}

}  // namespace

MonitorHit monitorHitAt(double u, double v, const AudioVisualizerData& record) {
    // The negated test also turns away a NaN u. The rows are tested from the top down, and the
    // first row whose band holds v decides the hit.
    if (!(u >= layout::kLeft && u <= layout::kRight)) return {};
    if (v >= layout::kStemBoxTop && v <= layout::kStemRowClickBottom) return stemAt(u, record.stemCount);
    if (v >= layout::kChannelRowTop && v <= layout::kChannelRowClickBottom) return channelAt(u);
    if (v >= layout::kRouteRowTop && v <= layout::kRouteRowClickBottom) return routeAt(u, record);
    return {};
}

}  // namespace OFX
