// The host values the audio modulation reads for one frame (the monitor switches, which every
// frame reads, are the pick-up's own). They are gathered before the instance's audio state is
// locked, so no lock of ours is held while the host answers.
#include <exception>
#include <string>

#include "core/Logger.h"
#include "core/ParamNames.h"
#include "effect/GenericEffect.h"

namespace {

// The fetch of each parameter kind the modulation reads.
template <class P>
P* fetchAs(OFX::ImageEffect& effect, const std::string& name);
template <>
OFX::DoubleParam* fetchAs(OFX::ImageEffect& effect, const std::string& name) {
    return effect.fetchDoubleParam(name);
}
template <>
OFX::IntParam* fetchAs(OFX::ImageEffect& effect, const std::string& name) {
    return effect.fetchIntParam(name);
}
template <>
OFX::BooleanParam* fetchAs(OFX::ImageEffect& effect, const std::string& name) {
    return effect.fetchBooleanParam(name);
}
template <>
OFX::ChoiceParam* fetchAs(OFX::ImageEffect& effect, const std::string& name) {
    return effect.fetchChoiceParam(name);
}

// A parameter of the audio block by name: the handle fetched with the others when there is
// one, else fetched now (some are read only here), or null when the host has none.
template <class P>
P* audioParam(OFX::ImageEffect& effect, OFX::Param* fetched, const std::string& name) {
    if (auto* p = dynamic_cast<P*>(fetched)) return p;
    if (!effect.paramExists(name)) return nullptr;
    return fetchAs<P>(effect, name);
}

}  // namespace

RouteSettings GenericEffect::readRouteSettings(int slot, double time) {
    RouteSettings r;
    auto get = [&](const char* base, auto fallback, auto* kind) {
        using P = std::remove_pointer_t<decltype(kind)>;
        const std::string name = audioSlotName(base, slot);
        P* p = audioParam<P>(*this, paramHandle(name), name);
        return p ? static_cast<decltype(fallback)>(p->getValueAtTime(time)) : fallback;
    };
    OFX::ChoiceParam* choice = nullptr;
    OFX::BooleanParam* boolean = nullptr;
    OFX::DoubleParam* real = nullptr;
    try {
        r.stem = get(kParamAudioStem, r.stem, choice);
        r.source = get(kParamAudioSource, r.source, choice);
    } catch (const std::exception&) {
        // Before its source is known a slot is not yet a route: it is skipped as one
        // without a source.
        return RouteSettings();
    }
    // A route without a source is skipped: nothing more of it is read.
    if (r.source == 0) return r;
    try {
        r.mute = get(kParamAudioMute, r.mute, boolean);
        r.target = get(kParamAudioTarget, r.target, choice);
        r.op = get(kParamAudioOperator, r.op, choice);
        r.amplitude = get(kParamAudioAmplitude, r.amplitude, real);
        r.offset = get(kParamAudioOffset, r.offset, real);
        r.delay = get(kParamAudioDelay, r.delay, real);
        r.threshold = get(kParamAudioThreshold, r.threshold, real);
        r.smoothing = get(kParamAudioSmoothing, r.smoothing, real);
        r.autolevel = get(kParamAudioAutolevel, r.autolevel, boolean);
        r.autolevelWindow = get(kParamAudioAutolevelWindow, r.autolevelWindow, real);
        r.envelope = get(kParamAudioEnvelope, r.envelope, boolean);
        r.spring = get(kParamAudioSpringEnable, r.spring, boolean);
        r.attack = get(kParamAudioAttack, r.attack, real);
        r.decay = get(kParamAudioDecay, r.decay, real);
        r.springStrength = get(kParamAudioSpring, r.springStrength, real);
        r.damping = get(kParamAudioDamping, r.damping, real);
    } catch (const std::exception& e) {
        r.readFailed = true;
        r.readError = e.what();
    }
    return r;
}

ModulationInputs GenericEffect::gatherModulationInputs(double time) {
    ModulationInputs in;
    in.hostTime = time;
    auto value = [&](const char* name, auto fallback, auto* kind) {
        using P = std::remove_pointer_t<decltype(kind)>;
        try {
            P* p = audioParam<P>(*this, paramHandle(name), name);
            return p ? static_cast<decltype(fallback)>(p->getValueAtTime(time)) : fallback;
        } catch (const std::exception&) {
            return fallback;
        }
    };
    OFX::IntParam* integer = nullptr;
    OFX::BooleanParam* boolean = nullptr;
    OFX::DoubleParam* real = nullptr;

    try {
        double last = 0.0;
        timeLineGetBounds(in.timelineStart, last);
    } catch (const std::exception&) {
        in.timelineStart = 0.0;  // a host without a time line starts at 0
    }
    try {
        in.frameRate = getFrameRate();
    } catch (const std::exception&) {
        in.frameRate = 0.0;  // the modulation's fallback rate applies
    }
    in.timelineOffset = value(kParamAudioTimelineOffset, in.timelineOffset, integer);
    in.muteAll = value(kParamAudioMuteAll, in.muteAll, boolean);
    in.pulsesPerMeasure = std::max(1, value(kParamAudioPulsesPerMeasure, in.pulsesPerMeasure, integer));
    in.beatOffset = value(kParamAudioBeatOffset, in.beatOffset, integer);
    in.tapLatency = value(kParamAudioTapLatency, in.tapLatency, real);

    for (int track = 0; track < AudioChannels::NUM_TAP_CHANNELS; ++track) {
        const std::string name = kParamAudioTapTrackPrefix + std::to_string(track + 1);
        TapTrackKeys& keys = in.tapTracks[static_cast<size_t>(track)];
        try {
            OFX::DoubleParam* p = audioParam<OFX::DoubleParam>(*this, paramHandle(name), name);
            if (!p) continue;
            keys.present = true;
            const int count = static_cast<int>(p->getNumKeys());
            for (int k = 0; k < count; ++k) keys.keyTimes.push_back(p->getKeyTime(k));
        } catch (const std::exception&) {
            keys = TapTrackKeys();
        }
    }
    for (int track = 0; track < AudioChannels::NUM_TAP_CHANNELS; ++track) {
        const TapLiveMarker marker = getTapLiveMarker(track);
        in.tapMarkers[static_cast<size_t>(track)] = TapMarker{marker.tapTime, marker.pressInstant};
    }
    in.now = std::chrono::steady_clock::now();

    const int slots = definition.getAudioReactive().slots;
    for (int slot = 1; slot <= slots; ++slot) in.routes.push_back(readRouteSettings(slot, time));
    return in;
}
