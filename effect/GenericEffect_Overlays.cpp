// What the instance offers the overlays: the published monitor record, the selected route
// and the live tap markers.
#include <chrono>
#include <mutex>

#include "effect/GenericEffect.h"

AudioVisualizerData GenericEffect::getVisualizerData() { return publishedVisualizerData.get(); }

void GenericEffect::publishVisualizerData() {
    // The record is written under audioMutex (the render's pick-up, the probe's setter); the
    // copy the overlays read has its own lock, taken inside this one.
    std::lock_guard<std::recursive_mutex> lock(audioMutex);
    publishedVisualizerData.publish(visualizerData);
}

void GenericEffect::setVisualizerData(const AudioVisualizerData& record) {
    std::lock_guard<std::recursive_mutex> lock(audioMutex);
    visualizerData = record;
}

int GenericEffect::getVizSelectedRoute() {
    std::lock_guard<std::recursive_mutex> lock(audioMutex);
    return vizSelectedRoute;
}

void GenericEffect::setVizSelectedRoute(int route) {
    std::lock_guard<std::recursive_mutex> lock(audioMutex);
    vizSelectedRoute = route;
}

void GenericEffect::recordTapLivePress(int tapIndex, double time) {
    tapLiveMarkers.record(tapIndex, time, std::chrono::steady_clock::now());
}

GenericEffect::TapLiveMarker GenericEffect::getTapLiveMarker(int tapIndex) { return tapLiveMarkers.get(tapIndex); }
