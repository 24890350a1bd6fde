/*
 * Turns a loaded analysis and one frame's host inputs into target changes, and fills the audio
 * monitor record. modulate converts host time to audio time, zeroes the record and lets
 * fillMonitor write stem levels and channel values. For each route slot it then reads a raw value
 * from a tap track, from synthesized beat pulses or from an analysis channel, and passes it
 * through shape. shape applies threshold, auto-level, envelope and spring using the per-slot state
 * in routeDynamics, which persists across calls. The shaped value is mapped between the route's
 * offset and amplitude, and applyOperator combines such a value with a target's current value.
 */
#include "audio/AudioProcessor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "audio/StemNames.h"
#include "core/Logger.h"

namespace {

// Decay of a synthesized beat or tap pulse, seconds; a live tap press decays slower so
// the artist sees it while tapping.
constexpr double kPulseDecaySeconds = 0.1;
constexpr double kLiveTapDecaySeconds = 0.3;
// A spring driven beyond this (strengths and steps outside the stable range) restarts from
// its input instead of growing without bound.
constexpr double kSpringLimit = 1e6;
// The auto-level's window never follows faster than this, seconds.
constexpr double kAutoLevelWindowFloor = 0.1;

double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

// Values leave the modulation as doubles but kernels read floats: a finite double beyond
// float range would become infinite there.
// NaN, which has no nearest float, becomes 0.
double holdToFloatRange(double value) {
    // Infinities clamp to the float limits as well, so only NaN needs its own case: +inf and 1e300
    // both give FLT_MAX, and -1e300 gives -FLT_MAX.
    if (std::isnan(value)) return 0.0;
    return std::clamp(value, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX));
}

// A non-finite latency falls back to the default of a fresh ModulationInputs.
double tapLatencyOf(const ModulationInputs& in) { return finiteOr(in.tapLatency, ModulationInputs().tapLatency); }

// Settings a host passes unchecked (expressions, other hosts) are used only when finite.
RouteSettings sanitized(RouteSettings r) {
    // d holds the defaults: each non-finite double is replaced by its default, while the integers,
    // flags and read error pass unchanged.
    const RouteSettings d;
    r.amplitude = finiteOr(r.amplitude, d.amplitude);
    r.offset = finiteOr(r.offset, d.offset);
    r.delay = finiteOr(r.delay, d.delay);
    r.threshold = finiteOr(r.threshold, d.threshold);
    r.smoothing = finiteOr(r.smoothing, d.smoothing);
    r.autolevelWindow = finiteOr(r.autolevelWindow, d.autolevelWindow);
    r.attack = finiteOr(r.attack, d.attack);
    r.decay = finiteOr(r.decay, d.decay);
    r.springStrength = finiteOr(r.springStrength, d.springStrength);
    r.damping = finiteOr(r.damping, d.damping);
    return r;
}

// Values at or below the threshold become 0, and the rest are stretched so the threshold maps to 0
// and 1 stays 1: threshold 0.2 and u 0.6 give 0.4 / 0.8 = 0.5. At threshold 1 the division is by
// zero, and the infinite result becomes 0.
double applyThreshold(double u, double threshold) {
    if (threshold <= 0.0) return u;
    if (u <= threshold) return 0.0;
    return finiteOr((u - threshold) / (1.0 - threshold), 0.0);
}

}  // namespace

// NaN, infinities, zero and negative rates all give the fallback of 30 frames per second.
double usableFrameRate(double frameRate) {
    return std::isfinite(frameRate) && frameRate > 0.0 ? frameRate : kFallbackFrameRate;
}

// The raw rate goes through usableFrameRate here, so callers may pass the host's value: T 120, S
// 0, O 30 at 30 fps give 150 / 30 = 5 seconds.
double audioTimeSeconds(double hostTime, double timelineStart, int timelineOffset, double frameRate) {
    return (hostTime - timelineStart + timelineOffset) / usableFrameRate(frameRate);
}

float synthesizeGlobalChannel(const AudioAnalysis& analysis, int channel, double seconds, int pulsesPerMeasure,
                              int beatOffset) {
    if (!analysis.hasBeats()) return 0.0f;
    // n counts beats at or before seconds, so beatTime(n) is the latest beat; before the first
    // beat there is no pulse.
    const int n = analysis.beatCountAtTime(seconds);
    if (n <= 0) return 0.0f;
    // The pulse is 1 at the beat and falls to e^-1, about 0.37, 0.1 seconds later; the max keeps
    // it at most 1 should the beat time lie after seconds.
    const float pulse =
        static_cast<float>(std::exp(-std::max(0.0, seconds - analysis.beatTime(n)) / kPulseDecaySeconds));
    // The first global channel pulses on every beat; each later channel pulses only on beats whose
    // position in the measure equals its distance from the first global channel minus one.
    if (channel == AudioChannels::GLOBAL_CHANNEL_START) return pulse;
    // A pulse count of zero or less is taken as 1, so the modulo never divides by zero.
    const long long perMeasure = pulsesPerMeasure <= 0 ? 1 : pulsesPerMeasure;
    // 64-bit: an offset from the host need not stay within its declared range.
    long long position = (static_cast<long long>(beatOffset) + n - 1) % perMeasure;
    // C++ remainders keep the dividend's sign: offset -3, n 1 and 4 pulses give -3, moved to 1, so
    // that beat pulses on GLOBAL_CHANNEL_START + 2.
    if (position < 0) position += perMeasure;
    return position == channel - (AudioChannels::GLOBAL_CHANNEL_START + 1) ? pulse : 0.0f;
}

float synthesizeTapChannel(const TapTrackKeys* track, double hostTime, double frameRate, double latencySeconds,
                           const TapMarker* marker, std::chrono::steady_clock::time_point now) {
    // The negated comparison also rejects a NaN frame rate.
    if (!track || !track->present || !(frameRate > 0.0) || track->keyTimes.empty()) return 0.0f;
    // Latency in seconds becomes host frames: 0.25 s at 30 fps looks 7.5 frames ahead.
    const double lookAhead = hostTime + latencySeconds * frameRate;
    bool found = false;
    double lastKey = 0.0;
    // Keys need not be sorted: the loop keeps the largest key at or before lookAhead, and keys at
    // or below -1e18 never count.
    for (const double key : track->keyTimes) {
        if (key > -1e18 && key <= lookAhead && (!found || key > lastKey)) {
            lastKey = key;
            found = true;
        }
    }
    if (!found) return 0.0f;
    double decay = kPulseDecaySeconds;
    // A live press slows the decay to 0.3 s when its marker lies within half a frame of the key
    // found and it was pressed less than TAP_LIVE_WINDOW_MS ago. A marker at -1e18 never matches,
    // and a press instant after now gives a negative elapsed time, which is ignored.
    if (marker && marker->tapTime > -1e17 && std::fabs(lastKey - marker->tapTime) < 0.5) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - marker->pressInstant).count();
        if (elapsed >= 0 && elapsed < AudioProcessor::TAP_LIVE_WINDOW_MS) decay = kLiveTapDecaySeconds;
    }
    // Elapsed frames divided by the frame rate give seconds: a key exactly at hostTime with 0.25 s
    // latency is 0.25 s old, giving exp(-2.5), about 0.08, with the normal decay.
    return static_cast<float>(std::exp(-((lookAhead - lastKey) / frameRate) / decay));
}

// current 2 and mapped 3 give 5 when adding, 6 when multiplying and 3 when replacing. An undefined
// result, such as an infinite current times 0, keeps current, which holdToFloatRange then brings
// within float range.
double applyOperator(int op, double current, double mapped) {
    double result = current;
    if (op == 0) result = current + mapped;
    else if (op == 1) result = current * mapped;
    else if (op == 2) result = mapped;
    if (std::isnan(result)) result = current;
    return holdToFloatRange(result);
}

void AudioProcessor::fillMonitor(const AudioAnalysis& analysis, const ModulationInputs& in, double seconds,
                                 AudioVisualizerData& record) const {
    const double frameRate = usableFrameRate(in.frameRate);
    const int stems = std::min(analysis.stemCount(), AudioVisualizerData::kMaxStems);
    record.stemCount = stems;
    // The level bars show the rms_energy channel when the analysis names one, else channel 1.
    int levelChannel = analysis.channelIndex("rms_energy");
    if (levelChannel < 0) levelChannel = 1;
    for (int s = 0; s < stems; ++s) {
        const std::string name = analysis.stemName(s);
        record.stemLevels[s] = analysis.stemValueAtTime(s, seconds, levelChannel);
        record.stemColorCodes[s] = stem_names::stemNameToColorIndex(name);
        // The label gets one byte less than its field, which modulate has zeroed beforehand.
        stem_names::makeStemLabel(name, record.stemLabels[s], AudioVisualizerData::kStemLabelBytes - 1);
    }

    const int slots = static_cast<int>(in.routes.size());
    const int selected = in.selectedRoute;
    int selectedStem = 0;
    int selectedSource = -1;
    // An out-of-range selected route leaves stem 0 and no source; a source of 0 (None) also shows
    // as -1.
    if (selected >= 0 && selected < slots) {
        const RouteSettings& route = in.routes[static_cast<size_t>(selected)];
        selectedStem = route.stem;
        if (route.source > 0) selectedSource = route.source - 1;
    }
    if (selectedStem < 0 || selectedStem >= stems) selectedStem = 0;
    record.selectedStem = selectedStem;
    record.selectedSource = selectedSource;
    record.selectedRoute = selected;

    // Analysis channels fill only the indices below the first global channel. The global ones,
    // taps included, are synthesized after, so channelValueCount covers both.
    const int analysisChannels = std::min(analysis.channelCount(), AudioChannels::GLOBAL_CHANNEL_START);
    for (int k = 0; k < analysisChannels; ++k) {
        record.channelValues[k] = analysis.stemValueAtTime(selectedStem, seconds, k);
    }
    record.channelValueCount = AudioChannels::GLOBAL_CHANNEL_END;
    for (int k = AudioChannels::GLOBAL_CHANNEL_START; k < AudioChannels::GLOBAL_CHANNEL_END; ++k) {
        if (isTapChannel(k)) {
            const size_t tap = static_cast<size_t>(k - AudioChannels::TAP_CHANNEL_START);
            // The monitor shows taps at the undelayed host time, whereas a route shifts them by
            // its delay.
            record.channelValues[k] = synthesizeTapChannel(&in.tapTracks[tap], in.hostTime, frameRate, tapLatencyOf(in),
                                                           &in.tapMarkers[tap], in.now);
        } else {
            record.channelValues[k] =
                synthesizeGlobalChannel(analysis, k, seconds, in.pulsesPerMeasure, in.beatOffset);
        }
    }
    // Only with at least one stem, since stem 0 otherwise does not exist.
    if (stems > 0) stem_names::makeSelectedStemName(analysis.stemName(selectedStem), record.selectedStemName);
    record.showMonitor = in.showMonitor ? 1 : 0;
    record.showDimmedEffect = in.showDimmedEffect ? 1 : 0;
}

double AudioProcessor::shape(const RouteSettings& route, double raw, double seconds, double step, int slotIndex) {
    double v = applyThreshold(finiteOr(raw, 0.0), route.threshold);
    // Slots beyond the stored state get only the threshold: no auto-level, envelope or spring.
    if (slotIndex >= kStateSlots) return v;

    RouteDynamicsState& d = routeDynamics[static_cast<size_t>(slotIndex)];
    // A frame rendered again at the same audio time must give the same value: the filters
    // advance only when the audio time moved. The auto-level keeps its own time, so that the
    // envelope and spring see a jump since they last ran even while the auto-level ran alone.
    auto advanceSince = [&](const std::optional<double>& last) { return last != seconds ? step : 0.0; };

    if (route.autolevel) {
        const double advance = advanceSince(d.levelAudioTime);
        d.levelAudioTime = seconds;
        // k is the share of the way the bounds move towards v per frame: a 4 s window at 30 fps
        // gives about 0.0083. A rising value lifts the peak at once and a falling one lowers the
        // floor at once; the other bound drifts.
        const double k = 1.0 - std::exp(-advance / std::max(route.autolevelWindow, kAutoLevelWindowFloor));
        if (v > d.levelMax) d.levelMax = v;
        else d.levelMax += (v - d.levelMax) * k;
        if (d.levelMin > v) d.levelMin = v;
        else d.levelMin += (v - d.levelMin) * k;
        // With floor 0.2 and peak 0.6, v 0.4 becomes 0.5; a span of 0.001 or less leaves v as it
        // is.
        if (d.levelMax - d.levelMin > 0.001) v = std::clamp((v - d.levelMin) / (d.levelMax - d.levelMin), 0.0, 1.0);
    }

    if (route.envelope || route.spring) {
        const std::optional<double> last = d.lastAudioTime;
        const double advance = advanceSince(last);
        d.lastAudioTime = seconds;
        // More than two frame steps from the last run counts as a seek. The first run has no last
        // time, so it moves one step from the stored state.
        if (last && std::fabs(seconds - *last) > 2.0 * step) {
            // A seek: start from the current value instead of sweeping towards it.
            d.springPosition = d.envelopeValue = d.levelMax = d.levelMin = v;
            d.springVelocity = 0.0;
        }
        if (route.envelope) {
            // Attack applies while rising and decay while falling, each at least 1 ms: attack 0.01
            // s at 30 fps gives a = 1 - exp(-3.33), about 0.96.
            const double time = v > d.envelopeValue ? route.attack : route.decay;
            const double a = 1.0 - std::exp(-advance / std::max(time, 0.001));
            d.envelopeValue += (v - d.envelopeValue) * a;
        } else {
            d.envelopeValue = v;
        }
        if (route.spring) {
            // The velocity is updated first, and the position moves with the new velocity. Damping
            // is per 1/60 s: 0.1 at 30 fps scales the velocity by 0.9^2 = 0.81 per frame. With no
            // advance, the factor is 1 and nothing moves, so a repeated render returns the same
            // position.
            d.springVelocity += route.springStrength * (d.envelopeValue - d.springPosition) * advance;
            d.springVelocity *= std::pow(1.0 - route.damping, advance * 60.0);
            d.springPosition += d.springVelocity * advance;
            if (!std::isfinite(d.springPosition) || !std::isfinite(d.springVelocity) ||
                std::fabs(d.springPosition) > kSpringLimit) {
                d.springPosition = d.envelopeValue;
                d.springVelocity = 0.0;
            }
        } else {
            d.springPosition = d.envelopeValue;
        }
        v = d.springPosition;
    }
    return v;
}

std::vector<TargetChange> AudioProcessor::modulate(const AudioAnalysis& analysis, const ModulationInputs& in,
                                                   AudioVisualizerData& record) {
    const double frameRate = usableFrameRate(in.frameRate);
    const double seconds = audioTimeSeconds(in.hostTime, in.timelineStart, in.timelineOffset, in.frameRate);
    const double step = 1.0 / frameRate;
    const double latency = tapLatencyOf(in);
    const int slots = static_cast<int>(in.routes.size());

    // After zeroing, the route channel and stem entries are set to -1, so slots not recorded below
    // read as unused.
    std::memset(&record, 0, sizeof record);
    record.slotCount = slots;
    std::fill(std::begin(record.routeChannels), std::end(record.routeChannels), -1);
    std::fill(std::begin(record.routeStems), std::end(record.routeStems), -1);
    fillMonitor(analysis, in, seconds, record);

    std::vector<TargetChange> changes;
    for (int r = 1; r <= slots; ++r) {
        const int i = r - 1;
        const RouteSettings& read = in.routes[static_cast<size_t>(i)];
        if (read.readFailed) {
            Logger::getInstance()->logMessage(LogLevel::ERROR, "Audio slot %d: failed to fetch params: %s", r,
                                              read.readError.c_str());
            continue;
        }
        // A source of 0 (None) is skipped without a log, while a failed read is logged on every
        // frame it fails.
        if (read.source == 0) continue;
        const RouteSettings route = sanitized(read);
        const bool mute = route.mute || in.muteAll;
        const int channel = route.source - 1;
        const bool synthesized = isGlobalChannel(channel);
        // A channel the analysis lacks is skipped with no record entry and no change.
        if (!synthesized && (channel < 0 || channel >= analysis.channelCount())) continue;

        // The delay shifts where the value is read: in seconds for analysis and beats, and in host
        // frames (delay times frame rate) for taps. shape still runs on the undelayed time, so its
        // seek detection follows the timeline.
        const double routeSeconds = seconds + route.delay;
        double raw = 0.0;
        if (isTapChannel(channel)) {
            const size_t tap = static_cast<size_t>(channel - AudioChannels::TAP_CHANNEL_START);
            raw = synthesizeTapChannel(&in.tapTracks[tap], in.hostTime + route.delay * frameRate, frameRate, latency,
                                       &in.tapMarkers[tap], in.now);
        } else if (synthesized) {
            raw = synthesizeGlobalChannel(analysis, channel, routeSeconds, in.pulsesPerMeasure, in.beatOffset);
        } else {
            const int stem = route.stem >= 0 && route.stem < analysis.stemCount() ? route.stem : analysis.mixStem();
            raw = analysis.smoothedStemValueAtTime(stem, routeSeconds, channel, route.smoothing);
        }

        // shape runs for muted routes too, so their filters keep moving and the monitor shows
        // their level.
        const double v = shape(route, raw, seconds, step, i);
        // v 0 gives offset and v 1 gives amplitude: offset 0.2, amplitude 1 and v 0.5 give 0.6.
        const double mapped = holdToFloatRange(route.offset + (route.amplitude - route.offset) * v);

        if (i < AudioVisualizerData::kMaxRoutes) {
            record.routeLevels[i] = static_cast<float>(holdToFloatRange(v));
            record.routeChannels[i] = channel;
            record.routeMuted[i] = mute ? 1 : 0;
            record.routeStems[i] = route.stem;
            // routeCount is one past the last slot recorded; skipped slots inside it keep their -1
            // channel.
            record.routeCount = i + 1;
        }
        // Changes are pushed in slot order, with muted slots left out.
        if (!mute) changes.push_back(TargetChange{r, route.target, route.op, mapped});
    }
    return changes;
}
