// Numbers shared by the overlay shapes: pi for their angles, the marker size in screen pixels
// and the grab distance.
#pragma once

namespace OFX {

constexpr double kPi = 3.14159265358979323846;

// Half-size of a point marker, screen pixels.
constexpr double kMarkerSize = 15.0;
// How close the pen must come to grab a handle, canonical units (not scaled by the zoom, so
// handles are as easy to grab in canonical units at every zoom).
constexpr double kHitTolerance = 25.0;
// The vector's shaft can be grabbed only beyond this fraction of its length, so a grab near
// its centre is left to the point handle usually sitting there.
constexpr double kVectorShaftGrabStart = 0.3;

}  // namespace OFX
