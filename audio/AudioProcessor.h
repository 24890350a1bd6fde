// Per-frame audio modulation: route slots read a channel at the audio time, shape it and map
// it onto a target; the same pass fills the audio monitor record.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cuda/AudioVisualizerData.h"

// The loaded analysis as the modulation reads it. The instance adapts its analysis cache;
// tests hand in small tables.
class AudioAnalysis {
public:
    virtual ~AudioAnalysis() = default;
    virtual int stemCount() const = 0;
    virtual std::string stemName(int stem) const = 0;
    virtual int mixStem() const = 0;
    virtual int channelCount() const = 0;
    // -1 when the analysis has no channel of that name.
    virtual int channelIndex(const std::string& name) const = 0;
    virtual float stemValueAtTime(int stem, double seconds, int channel) const = 0;
    virtual float smoothedStemValueAtTime(int stem, double seconds, int channel, double window) const = 0;
    // Beats at or before the time, and the time of beat n (from 1).
    virtual int beatCountAtTime(double seconds) const = 0;
    virtual double beatTime(int n) const = 0;
    virtual bool hasBeats() const = 0;
};

// One route slot's settings, read from the host at the frame's time. Defaults are the
// values used when a parameter is missing.
struct RouteSettings {
    int stem = 0;
    int source = 0;  // global channel + 1; 0 is "None"
    bool mute = false;
    int target = 0;
    int op = 0;  // 0 Add, 1 Multiply, 2 Replace
    double amplitude = 1.0;  // output at audio peak ("Range High")
    double offset = 0.0;     // output at audio zero ("Range Low")
    double delay = 0.0;      // seconds
    double threshold = 0.0;
    double smoothing = 0.0;  // seconds
    bool autolevel = false;
    double autolevelWindow = 4.0;  // seconds
    bool envelope = false;
    bool spring = false;
    double attack = 0.01;  // seconds
    double decay = 0.3;    // seconds
    double springStrength = 850.0;
    double damping = 0.1;
    // The host failed while the slot was read: the slot is skipped with this message.
    bool readFailed = false;
    std::string readError;
};

// Key times of one tap-track parameter (host frames), or absent.
struct TapTrackKeys {
    bool present = false;
    std::vector<double> keyTimes;
};

// The last live press of a tap key (a copy of the instance's marker).
struct TapMarker {
    double tapTime = -1e18;  // host frames; -1e18 never
    std::chrono::steady_clock::time_point pressInstant{};
};

// Everything the modulation needs from the host for one frame, gathered before it runs so
// that no host call happens while the audio state is locked.
struct ModulationInputs {
    double hostTime = 0.0;       // T, host frames
    double timelineStart = 0.0;  // S, host frames
    int timelineOffset = 0;      // O, frames
    double frameRate = 0.0;      // F as the host gives it; 30 is used when it is not above 0
    bool muteAll = false;
    int pulsesPerMeasure = 4;
    int beatOffset = 0;
    double tapLatency = 0.25;  // seconds
    std::array<TapTrackKeys, AudioChannels::NUM_TAP_CHANNELS> tapTracks{};
    std::array<TapMarker, AudioChannels::NUM_TAP_CHANNELS> tapMarkers{};
    std::chrono::steady_clock::time_point now{};
    int selectedRoute = 0;
    bool showMonitor = false;
    bool showDimmedEffect = false;
    std::vector<RouteSettings> routes;  // slot r (from 1) is routes[r - 1]
};

// A change of one target parameter, in slot order: the instance applies it to the frame's value.
struct TargetChange {
    int slot = 0;    // from 1
    int target = 0;  // index into the definition's targets
    int op = 0;
    double mapped = 0.0;
};

// What one route slot remembers between renders.
struct RouteDynamicsState {
    double springPosition = 0.0;
    double envelopeValue = 0.0;
    double springVelocity = 0.0;
    double levelMax = 0.0;
    double levelMin = 0.0;
    // Audio times, seconds, at which the envelope or spring and the auto-level last ran;
    // empty until they first run. Any number would be an audio time a render can fall on
    // (frames before the analysis, negative delays), so "never" is no number at all.
    std::optional<double> lastAudioTime;
    std::optional<double> levelAudioTime;
};

// The frame rate used when the host gives none, frames per second.
constexpr double kFallbackFrameRate = 30.0;

// Audio time in seconds of host time T: (T - S + O) / F.
double audioTimeSeconds(double hostTime, double timelineStart, int timelineOffset, double frameRate);
// The host's frame rate, or the fallback when it is not a positive finite number.
double usableFrameRate(double frameRate);

// Beat channels 11 to 19 from the analysis' beat times.
float synthesizeGlobalChannel(const AudioAnalysis& analysis, int channel, double seconds, int pulsesPerMeasure,
                              int beatOffset);
// A tap channel from the track's keys; track and marker may be null.
float synthesizeTapChannel(const TapTrackKeys* track, double hostTime, double frameRate, double latencySeconds,
                           const TapMarker* marker, std::chrono::steady_clock::time_point now);
// The target's new value: Add, Multiply or Replace (any other operator keeps it). Never
// non-finite: a result beyond float range is held at its limit, an undefined one keeps the value.
double applyOperator(int op, double current, double mapped);

class AudioProcessor {
public:
    static constexpr int kStateSlots = AudioVisualizerData::kMaxRoutes;
    // Live presses newer than this keep the slower tap decay, milliseconds.
    static constexpr int TAP_LIVE_WINDOW_MS = 500;

    // Runs one frame: rewrites `record` (every field up to showDimmedEffect) and returns the
    // target changes of the unmuted routes.
    std::vector<TargetChange> modulate(const AudioAnalysis& analysis, const ModulationInputs& in,
                                       AudioVisualizerData& record);

    const RouteDynamicsState& state(int slotIndex) const { return routeDynamics[static_cast<size_t>(slotIndex)]; }

private:
    void fillMonitor(const AudioAnalysis& analysis, const ModulationInputs& in, double seconds,
                     AudioVisualizerData& record) const;
    double shape(const RouteSettings& route, double raw, double seconds, double step, int slotIndex);

    std::array<RouteDynamicsState, kStateSlots> routeDynamics{};
};
