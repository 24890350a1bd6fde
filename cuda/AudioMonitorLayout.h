// Where each cell of the audio monitor lies, as fractions of the image: u runs left to right,
// t (v in the click map) from the top edge down. Final processing draws the monitor with these
// numbers and the on-screen click map maps clicks back with them, so the two always agree.
#pragma once

#include "cuda/AudioVisualizerData.h"
#include "cuda/HostDevice.h"

namespace monitor_layout {

// The monitor's content spans u from kLeft to kRight; the vertical titles sit left of it.
constexpr float kLeft = 0.1f;
constexpr float kRight = 0.9f;
constexpr float kSpan = kRight - kLeft;  // 0.8
constexpr float kTitleU = 0.05f;

// Stem row: one cell per stem the record holds, never narrower than a sixth of the span.
constexpr int kMaxStems = AudioVisualizerData::kMaxStems;
constexpr int kMinStemColumns = 6;
constexpr float kStemBoxTop = 0.05f;
constexpr float kStemBarBase = 0.19f;     // bars hang from here toward the top
constexpr float kStemBarHeight = 0.14f;
constexpr float kStemLabelTop = 0.2f;
constexpr float kStemRowClickBottom = 0.22f;  // clicks down to here still hit the stem row
constexpr float kStemGapFraction = 0.12f;     // of a cell, left empty at its right
constexpr float kStemsTitleT = 0.12f;

// Separator lines between the rows.
constexpr float kSeparator1Top = 0.232f;
constexpr float kSeparator1Bottom = 0.238f;
constexpr float kSeparator2Top = 0.652f;
constexpr float kSeparator2Bottom = 0.658f;

// Channel row: 24 columns in four groups (analysis 4, frequency 7, beats 9, taps 4) with a gap
// between groups; the columns share what the gaps leave of the span.
constexpr int kChannelColumns = 24;
constexpr int kChannelGroups = 4;
constexpr float kGroupGap = 0.015f;
constexpr float kColumnsWidth = kSpan - 3 * kGroupGap;  // 0.755
constexpr float kChannelRowTop = 0.28f;
constexpr float kChannelBarBase = 0.6f;
constexpr float kChannelBarHeight = 0.32f;
constexpr float kChannelLabelTop = 0.61f;
constexpr float kChannelRowClickBottom = 0.63f;
constexpr float kGroupFrameTop = 0.275f;
constexpr float kGroupFrameBottom = 0.63f;
constexpr float kGroupFrameMargin = 0.005f;
constexpr float kGroupTitleTop = 0.26f;
constexpr float kStemNameT = 0.44f;

HD constexpr int groupColumns(int group) { return group == 0 ? 4 : group == 1 ? 7 : group == 2 ? 9 : 4; }

// Width of one channel column.
HD float columnWidth() { return kColumnsWidth / kChannelColumns; }

// Left edge of a group's first column, summed in single precision in drawing order.
HD float groupStart(int group) {
    float u = kLeft;
    for (int g = 0; g < group; ++g) u = u + kColumnsWidth * groupColumns(g) / kChannelColumns + kGroupGap;
    return u;
}

// Right edge of a group's last column.
HD float groupEnd(int group) {
    return groupStart(group) + kColumnsWidth * groupColumns(group) / kChannelColumns;
}

// Route row: one cell per route slot the record holds.
constexpr int kMaxRoutes = AudioVisualizerData::kMaxRoutes;
constexpr float kRouteRowTop = 0.69f;
constexpr float kRouteBarBase = 0.9f;
constexpr float kRouteBarHeight = 0.21f;
constexpr float kRouteNumberTop = 0.91f;
constexpr float kRouteSourceTop = 0.935f;
constexpr float kRouteRowClickBottom = 0.95f;
constexpr float kRouteGapFraction = 0.15f;  // of a cell, left empty at its right
constexpr float kRoutesTitleT = 0.795f;

// Width of one stem cell for n stems (n already limited to 1..kMaxStems).
HD float stemCellWidth(int n) { return kSpan / (n > kMinStemColumns ? n : kMinStemColumns); }

// Width of one route cell for n slots (n already limited to 1..kMaxRoutes).
HD float routeCellWidth(int n) { return kSpan / n; }

}  // namespace monitor_layout
