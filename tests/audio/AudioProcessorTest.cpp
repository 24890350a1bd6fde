// The per-frame modulation: audio time, beat and tap synthesis, shaping, operators and the
// monitor record, against numbers worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "audio/AudioProcessor.h"

namespace {

using Clock = std::chrono::steady_clock;

// An analysis whose channel values come from a function of stem, time and channel.
class TableAnalysis : public AudioAnalysis {
public:
    std::vector<std::string> stems{"mix"};
    std::vector<std::string> channels{"onset_strength", "rms_energy", "beat_confidence"};
    std::vector<double> beats;
    int mix = 0;
    std::function<float(int, double, int)> value = [](int, double, int) { return 0.0f; };

    int stemCount() const override { return static_cast<int>(stems.size()); }
    std::string stemName(int s) const override { return stems[static_cast<size_t>(s)]; }
    int mixStem() const override { return mix; }
    int channelCount() const override { return static_cast<int>(channels.size()); }
    int channelIndex(const std::string& name) const override {
        const auto it = std::find(channels.begin(), channels.end(), name);
        return it == channels.end() ? -1 : static_cast<int>(it - channels.begin());
    }
    float stemValueAtTime(int s, double t, int c) const override { return value(s, t, c); }
    float smoothedStemValueAtTime(int s, double t, int c, double) const override { return value(s, t, c); }
    int beatCountAtTime(double t) const override {
        return static_cast<int>(std::upper_bound(beats.begin(), beats.end(), t) - beats.begin());
    }
    double beatTime(int n) const override { return beats[static_cast<size_t>(n - 1)]; }
    bool hasBeats() const override { return !beats.empty(); }
};

TableAnalysis constantAnalysis(float v) {
    TableAnalysis a;
    a.value = [v](int, double, int) { return v; };
    return a;
}

// One route on channel 0 at frame rate 10 (one frame is 0.1 s).
ModulationInputs oneRoute(const RouteSettings& route) {
    ModulationInputs in;
    in.frameRate = 10.0;
    in.routes = {route};
    return in;
}

RouteSettings onChannel(int channel) {
    RouteSettings r;
    r.source = channel + 1;
    return r;
}

// Channel 0 through an envelope that takes a second to rise.
RouteSettings slowEnvelope() {
    RouteSettings r = onChannel(0);
    r.envelope = true;
    r.attack = 1.0;
    return r;
}

// 0 before the given audio time, then `to`.
TableAnalysis stepAt(double seconds, float to) {
    TableAnalysis a;
    a.value = [seconds, to](int, double t, int) { return t < seconds ? 0.0f : to; };
    return a;
}

// Runs frames 0, 1, ... and returns each frame's mapped value of slot 1.
std::vector<double> runFrames(AudioProcessor& p, const AudioAnalysis& a, ModulationInputs in, int frames) {
    std::vector<double> out;
    AudioVisualizerData record{};
    for (int f = 0; f < frames; ++f) {
        in.hostTime = f;
        const std::vector<TargetChange> changes = p.modulate(a, in, record);
        out.push_back(changes.empty() ? std::nan("") : changes.front().mapped);
    }
    return out;
}

TEST(AudioProcessor, AudioTimeIncludesStartAndOffset) {
    struct Case { double T, S; int O; double F, seconds; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {100, 0, 0, 25, 4.0},
        {100, 10, 5, 25, 3.8},
        {30, 0, 0, 0, 1.0},    // no frame rate from the host: 30
        {30, 0, 0, -24, 1.0},
        {30, 0, 0, nan, 1.0},
        {0, 0, 48, 24, 2.0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(audioTimeSeconds(c.T, c.S, c.O, c.F), c.seconds) << c.T << " " << c.F;
}

TEST(AudioProcessor, BeatChannelsPulseOnTheirMeasurePosition) {
    TableAnalysis a;
    a.beats = {1.0, 1.5, 2.0, 2.5, 3.0};
    struct Case { int channel; double t; int P, B; float expected; };
    const float e2 = static_cast<float>(std::exp(-2.0));
    const Case cases[] = {
        {11, 1.2, 4, 0, e2},    // pulse on every beat, 0.2 s after beat 1
        {12, 1.2, 4, 0, e2},    // beat 1 is the downbeat
        {13, 1.2, 4, 0, 0.0f},
        {13, 1.5, 4, 0, 1.0f},  // beat 2 at its instant
        {12, 0.5, 4, 0, 0.0f},  // before the first beat
        {15, 1.0, 4, -1, 1.0f}, // offset -1 makes the first beat position 3
        {12, 3.0, 4, 0, 1.0f},  // beat 5 starts the next measure
        {16, 2.5, 4, 0, 0.0f},  // with 4 pulses positions 4 to 7 never sound
        {12, 2.0, 0, 0, 1.0f},  // pulses per measure below 1 count as 1
        {12, 1.0, 4, INT_MAX, 0.0f},  // an offset far out of range stays defined: position 3
        {15, 1.0, 4, INT_MAX, 1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(synthesizeGlobalChannel(a, c.channel, c.t, c.P, c.B), c.expected)
            << "channel " << c.channel << " t " << c.t << " P " << c.P << " B " << c.B;
    }
    EXPECT_EQ(synthesizeGlobalChannel(TableAnalysis(), 11, 1.2, 4, 0), 0.0f);  // no beats
}

TEST(AudioProcessor, TapChannelDecaysFromTheLastKeyWithinTheLookAhead) {
    TapTrackKeys track{true, {40.0, 100.0, 200.0}};
    const Clock::time_point now = Clock::now();
    const TapMarker nearLive{100.2, now - std::chrono::milliseconds(100)};
    const TapMarker staleLive{100.0, now - std::chrono::milliseconds(600)};
    const TapMarker elsewhere{40.0, now - std::chrono::milliseconds(100)};
    struct Case { const char* what; double T, latency; const TapMarker* marker; double expected; };
    const Case cases[] = {
        {"0.2 s after the key", 105, 0, nullptr, std::exp(-2.0)},
        {"latency looks 6.25 frames ahead", 94, 0.25, nullptr, std::exp(-0.1)},
        {"at the key", 100, 0, nullptr, 1.0},
        {"a live press decays slower", 105, 0, &nearLive, std::exp(-0.2 / 0.3)},
        {"a press older than half a second does not", 105, 0, &staleLive, std::exp(-2.0)},
        {"a press of another key does not", 105, 0, &elsewhere, std::exp(-2.0)},
        {"before the first key", 30, 0, nullptr, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(synthesizeTapChannel(&track, c.T, 25.0, c.latency, c.marker, now), c.expected, 1e-6) << c.what;
    }
    const TapTrackKeys absent;
    const TapTrackKeys empty{true, {}};
    EXPECT_EQ(synthesizeTapChannel(nullptr, 105, 25, 0, nullptr, now), 0.0f);
    EXPECT_EQ(synthesizeTapChannel(&absent, 105, 25, 0, nullptr, now), 0.0f);
    EXPECT_EQ(synthesizeTapChannel(&empty, 105, 25, 0, nullptr, now), 0.0f);
    EXPECT_EQ(synthesizeTapChannel(&track, 105, 0, 0, nullptr, now), 0.0f);
}

TEST(AudioProcessor, OperatorsAndRangeMapping) {
    struct Case { const char* what; int op; double amplitude, offset, current, expected; };
    const Case cases[] = {
        {"add the raw value", 0, 1, 0, 1.0, 1.5},
        {"multiply", 1, 1, 0, 2.0, 1.0},
        {"replace", 2, 1, 0, 7.0, 0.5},
        {"unknown operator keeps the value", 3, 1, 0, 7.0, 7.0},
        {"range low 1, high 2", 0, 2, 1, 0.0, 1.5},
        {"inverted range", 2, 0, 1, 0.0, 0.5},
    };
    const TableAnalysis a = constantAnalysis(0.5f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RouteSettings r = onChannel(1);
        r.op = c.op;
        r.amplitude = c.amplitude;
        r.offset = c.offset;
        AudioProcessor p;
        AudioVisualizerData record{};
        const std::vector<TargetChange> changes = p.modulate(a, oneRoute(r), record);
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_DOUBLE_EQ(applyOperator(changes[0].op, c.current, changes[0].mapped), c.expected);
    }
}

TEST(AudioProcessor, ThresholdRescalesWhatIsAboveIt) {
    struct Case { float raw; double threshold, expected; };
    const Case cases[] = {{0.75f, 0.5, 0.5}, {0.5f, 0.5, 0.0}, {0.25f, 0.5, 0.0}, {0.25f, 0.0, 0.25},
                          {2.0f, 1.0, 0.0}};  // a threshold of 1 (beyond its range) divides by nothing
    for (const Case& c : cases) {
        RouteSettings r = onChannel(0);
        r.threshold = c.threshold;
        AudioProcessor p;
        EXPECT_DOUBLE_EQ(runFrames(p, constantAnalysis(c.raw), oneRoute(r), 1)[0], c.expected) << c.raw;
    }
}

TEST(AudioProcessor, AutoLevelNormalisesToTheTrackedRange) {
    TableAnalysis a;
    const float inputs[] = {0.2f, 0.8f, 0.5f};
    a.value = [&](int, double t, int) { return inputs[static_cast<int>(std::lround(t * 10))]; };
    RouteSettings r = onChannel(0);
    r.autolevel = true;
    r.autolevelWindow = 1.0;
    AudioProcessor p;
    const std::vector<double> out = runFrames(p, a, oneRoute(r), 3);
    EXPECT_NEAR(out[0], 1.0, 1e-6);
    EXPECT_NEAR(out[1], 1.0, 1e-6);
    EXPECT_NEAR(out[2], 0.5754608, 1e-6);
    EXPECT_NEAR(p.state(0).levelMax, 0.7714512, 1e-6);
    EXPECT_NEAR(p.state(0).levelMin, 0.1320491, 1e-6);
}

TEST(AudioProcessor, AutoLevelWindowsBelowTheFloorFollowAsTheFloorDoes) {
    TableAnalysis a;
    const float inputs[] = {0.2f, 0.8f, 0.5f};
    a.value = [&](int, double t, int) { return inputs[static_cast<int>(std::lround(t * 10))]; };
    // At 10 frames per second one frame is the floor's 0.1 s: the maximum falls by 1 - e^-1
    // of its distance to the input in one frame.
    const double floorMax = 0.8 - 0.3 * (1.0 - std::exp(-1.0));
    struct Case { double window, levelMax; };
    const Case cases[] = {{0.1, floorMax}, {0.01, floorMax}, {0.0, floorMax}, {-2.0, floorMax},
                          {1.0, 0.7714512}};  // above the floor the window itself counts
    for (const Case& c : cases) {
        RouteSettings r = onChannel(0);
        r.autolevel = true;
        r.autolevelWindow = c.window;
        AudioProcessor p;
        runFrames(p, a, oneRoute(r), 3);
        EXPECT_NEAR(p.state(0).levelMax, c.levelMax, 1e-6) << "window " << c.window;
    }
}

TEST(AudioProcessor, EnvelopeRisesWithAttackAndFallsWithDecay) {
    TableAnalysis a;
    a.value = [](int, double t, int) { return t < 0.15 ? 1.0f : 0.0f; };
    RouteSettings r = onChannel(0);
    r.envelope = true;
    r.attack = 0.1;
    r.decay = 0.2;
    AudioProcessor p;
    const std::vector<double> out = runFrames(p, a, oneRoute(r), 3);
    EXPECT_NEAR(out[0], 0.6321206, 1e-6);  // 1 - e^-1
    EXPECT_NEAR(out[1], 0.8646647, 1e-6);
    EXPECT_NEAR(out[2], 0.5244457, 1e-6);  // decay: times e^-0.5
}

TEST(AudioProcessor, SpringOvershootsAndSwingsBack) {
    struct Case { double damping; std::vector<double> positions; };
    const Case cases[] = {
        {0.0, {1.0, 2.0, 2.0, 1.0, 0.0}},
        // Damping 0.5 over one 0.1 s step scales the velocity by 0.5^6.
        {0.5, {0.015625, 0.015625 + 0.1 * (10.0 / 64 + 10.0 * (1 - 0.015625)) / 64}},
    };
    for (const Case& c : cases) {
        RouteSettings r = onChannel(0);
        r.spring = true;
        r.springStrength = 100;
        r.damping = c.damping;
        AudioProcessor p;
        const std::vector<double> out = runFrames(p, constantAnalysis(1.0f), oneRoute(r), 5);
        for (size_t f = 0; f < c.positions.size(); ++f) {
            EXPECT_NEAR(out[f], c.positions[f], 1e-9) << "damping " << c.damping << " frame " << f;
        }
    }
}

TEST(AudioProcessor, ASeekRestartsTheDynamicsAtTheCurrentValue) {
    RouteSettings r = slowEnvelope();
    r.spring = true;
    const TableAnalysis a = stepAt(5, 0.8f);
    AudioProcessor p;
    ModulationInputs in = oneRoute(r);
    AudioVisualizerData record{};
    for (double f : {0.0, 1.0, 2.0}) {
        in.hostTime = f;
        p.modulate(a, in, record);
    }
    in.hostTime = 100;  // ten seconds later
    EXPECT_FLOAT_EQ(static_cast<float>(p.modulate(a, in, record).at(0).mapped), 0.8f);
    in.hostTime = 101;  // the next frame moves on from there
    EXPECT_FLOAT_EQ(static_cast<float>(p.modulate(a, in, record).at(0).mapped), 0.8f);
}

TEST(AudioProcessor, AStepOfMoreThanTwoFramesIsASeek) {
    // At 8 frames per second the audio times are exact, so the two-frame boundary is too.
    const TableAnalysis a = stepAt(0.3, 0.8f);
    const RouteSettings envelope = slowEnvelope();
    RouteSettings spring = onChannel(0);
    spring.spring = true;
    spring.springStrength = 100;
    struct Case { int step; bool restarts; };
    const Case cases[] = {{2, false}, {3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        ModulationInputs in;
        in.frameRate = 8;
        in.routes = {envelope, spring};
        AudioProcessor p;
        AudioVisualizerData record{};
        for (double f : {0.0, 1.0, 2.0}) {  // the input is 0 up to here
            in.hostTime = f;
            p.modulate(a, in, record);
        }
        in.hostTime = 2.0 + c.step;  // the input is 0.8 from here
        const std::vector<TargetChange> changes = p.modulate(a, in, record);
        ASSERT_EQ(changes.size(), 2u);
        for (const TargetChange& change : changes) {
            // A restart takes the input as it is; a step moves towards it (the envelope
            // slowly, the spring past it).
            EXPECT_EQ(std::fabs(change.mapped - 0.8) < 1e-6, c.restarts) << "slot " << change.slot << " "
                                                                         << change.mapped;
        }
    }
}

TEST(AudioProcessor, AnEnvelopeSwitchedOnAfterAutoLevelAloneRestartsAfterTheGap) {
    const TableAnalysis a = stepAt(0.3, 0.8f);
    const RouteSettings envelope = slowEnvelope();
    RouteSettings autolevel = onChannel(0);
    autolevel.autolevel = true;
    ModulationInputs in;
    in.frameRate = 8;
    AudioProcessor p;
    AudioVisualizerData record{};
    for (int f = 0; f <= 10; ++f) {
        in.routes = {f < 3 ? envelope : autolevel};  // the envelope ran last at frame 2
        in.hostTime = f;
        p.modulate(a, in, record);
    }
    in.routes = {envelope};
    in.hostTime = 11;
    EXPECT_NEAR(p.modulate(a, in, record).at(0).mapped, 0.8, 1e-6);
}

TEST(AudioProcessor, TheFirstRenderStepsFromRestWhateverItsAudioTime) {
    // 25 frames per second and a delay of 1.5 s; frame -25 is the audio time -1.0 s.
    constexpr double kRate = 25.0;
    constexpr double kDelay = 1.5;
    const float levels[] = {0.25f, 0.75f, 0.5f, 0.375f};  // the auto-level's input, from the first frame on
    // From rest, each frame one step of 0.04 s: the envelope (attack 0.1 s, input 1) has
    // risen by 1 - e^(-0.4 n) after n frames. The auto-level (window 0.2 s) holds the
    // minimum at 0.25 k and then follows with k = 1 - e^-0.2 per frame.
    const double envelope[] = {0.3296800, 0.5506710, 0.6988058, 0.7981035};
    const double autoLevel[] = {1.0, 1.0, 0.5666834, 0.3020564};

    RouteSettings follower = onChannel(0);
    follower.envelope = true;
    follower.attack = 0.1;
    follower.delay = kDelay;
    RouteSettings leveller = onChannel(1);
    leveller.autolevel = true;
    leveller.autolevelWindow = 0.2;
    leveller.delay = kDelay;

    for (const int first : {-25, -24, 0}) {  // -25 is the render at -1.0 s; the others are one frame on and at 0 s
        SCOPED_TRACE(first);
        TableAnalysis a;
        // The routes read at the audio time plus the delay; the monitor reads at the audio time
        // itself, outside the table, where the input is 0.
        a.value = [&](int, double t, int c) {
            const long k = std::lround((t - kDelay) * kRate) - first;
            if (k < 0 || k >= static_cast<long>(std::size(levels))) return 0.0f;
            return c == 0 ? 1.0f : levels[k];
        };
        ModulationInputs in;
        in.frameRate = kRate;
        in.routes = {follower, leveller};
        AudioProcessor p;
        AudioVisualizerData record{};
        for (int n = 0; n < 4; ++n) {
            in.hostTime = first + n;
            const std::vector<TargetChange> changes = p.modulate(a, in, record);
            ASSERT_EQ(changes.size(), 2u);
            EXPECT_NEAR(changes[0].mapped, envelope[n], 1e-6) << "envelope, frame " << first + n;
            EXPECT_NEAR(changes[1].mapped, autoLevel[n], 1e-6) << "auto-level, frame " << first + n;
        }
    }
}

TEST(AudioProcessor, AJumpFromANegativeAudioTimeIsASeekToo) {
    // At 8 frames per second the audio times are exact. The routes ran at three frames
    // before the audio starts (input 0), then the render jumps.
    RouteSettings spring = onChannel(0);
    spring.spring = true;
    spring.springStrength = 100;
    struct Case { int to; bool restarts; };
    const Case cases[] = {
        {50, true},   // to a positive time far away
        {-10, true},  // to another negative time
        {-26, false}, // two frames on is a step, not a seek
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        const TableAnalysis a = stepAt(c.to / 8.0, 0.8f);
        ModulationInputs in;
        in.frameRate = 8;
        in.routes = {slowEnvelope(), spring};
        AudioProcessor p;
        AudioVisualizerData record{};
        for (double f : {-30.0, -29.0, -28.0}) {
            in.hostTime = f;
            p.modulate(a, in, record);
        }
        in.hostTime = c.to;
        const std::vector<TargetChange> changes = p.modulate(a, in, record);
        ASSERT_EQ(changes.size(), 2u);
        for (const TargetChange& change : changes) {
            EXPECT_EQ(std::fabs(change.mapped - 0.8) < 1e-6, c.restarts) << "slot " << change.slot << " "
                                                                         << change.mapped;
        }
    }
}

TEST(AudioProcessor, AFrameRenderedAgainChangesNothing) {
    TableAnalysis a;
    a.beats = {0.0, 0.5, 1.0};
    a.value = [](int, double t, int c) { return static_cast<float>(0.5 + 0.5 * (c ? std::cos(t * 7) : std::sin(t * 7))); };
    RouteSettings shaped = onChannel(0);
    shaped.autolevel = shaped.envelope = shaped.spring = true;
    RouteSettings beat = shaped;
    beat.source = 12;  // pulse
    RouteSettings levelOnly = onChannel(1);  // the auto-level without envelope or spring
    levelOnly.autolevel = true;
    ModulationInputs in = oneRoute(shaped);
    in.routes.push_back(beat);
    in.routes.push_back(levelOnly);

    // Both play frames 0 to 6; the second renders frame 6 twice more before frame 7.
    AudioProcessor once, again;
    AudioVisualizerData first{}, second{};
    for (int f = 0; f < 7; ++f) {
        in.hostTime = f;
        once.modulate(a, in, first);
        again.modulate(a, in, second);
    }
    const std::vector<TargetChange> repeated = again.modulate(a, in, second);
    again.modulate(a, in, second);
    const std::vector<TargetChange> shown = once.modulate(a, in, first);
    ASSERT_EQ(repeated.size(), 3u);
    ASSERT_EQ(shown.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(repeated[i].mapped, shown[i].mapped) << "frame 6, slot " << i + 1;
    EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);

    in.hostTime = 7;
    const std::vector<TargetChange> next = once.modulate(a, in, first);
    const std::vector<TargetChange> nextAgain = again.modulate(a, in, second);
    ASSERT_EQ(next.size(), 3u);
    ASSERT_EQ(nextAgain.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(next[i].mapped, nextAgain[i].mapped) << "frame 7, slot " << i + 1;
}

TEST(AudioProcessor, NothingNonFiniteLeavesTheModulation) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { const char* what; float raw; RouteSettings route; };
    RouteSettings nanAnalysis = onChannel(0);
    RouteSettings hugeGain = onChannel(0);
    hugeGain.amplitude = 1e300;
    RouteSettings wildSpring = onChannel(0);
    wildSpring.spring = true;
    wildSpring.springStrength = 1e12;
    RouteSettings overDamped = onChannel(0);
    overDamped.spring = true;
    overDamped.damping = 3.0;  // a negative base to a fractional power
    RouteSettings nanSettings = onChannel(0);
    nanSettings.envelope = nanSettings.spring = nanSettings.autolevel = true;
    nanSettings.attack = nanSettings.springStrength = nanSettings.amplitude = nan;
    nanSettings.autolevelWindow = nanSettings.delay = inf;
    const Case cases[] = {
        {"NaN analysis value", std::nanf(""), nanAnalysis},
        {"huge gain", 0.9f, hugeGain},
        {"diverging spring", 1.0f, wildSpring},
        {"damping above 1", 1.0f, overDamped},
        {"NaN and infinite settings", 0.5f, nanSettings},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AudioProcessor p;
        ModulationInputs in = oneRoute(c.route);
        in.frameRate = 1.0;
        AudioVisualizerData record{};
        for (int f = 0; f < 50; ++f) {
            in.hostTime = f;
            for (const TargetChange& change : p.modulate(constantAnalysis(c.raw), in, record)) {
                ASSERT_TRUE(std::isfinite(change.mapped)) << "frame " << f;
                ASSERT_TRUE(std::isfinite(static_cast<float>(applyOperator(1, 1e30, change.mapped))));
            }
            ASSERT_TRUE(std::isfinite(record.routeLevels[0]));
        }
    }
    struct OpCase { int op; double current, mapped, expected; };
    const OpCase ops[] = {
        {1, 1e30, 1e30, FLT_MAX},   // held at the float limit
        {0, -inf, 1.0, -FLT_MAX},
        {1, inf, 0.0, FLT_MAX},     // undefined: the value stays (at the limit)
        {0, nan, 1.0, 0.0},
    };
    for (const OpCase& c : ops) EXPECT_DOUBLE_EQ(applyOperator(c.op, c.current, c.mapped), c.expected) << c.op;
}

TEST(AudioProcessor, MonitorRecordShowsStemsChannelsAndRoutes) {
    TableAnalysis a;
    a.stems = {"mix", "TYRN_drums", "vocals"};
    a.channels = {"bass", "mid", "rms_energy"};  // the level channel found by name
    a.beats = {0.0};
    a.value = [](int s, double, int c) { return static_cast<float>(s * 10 + c); };
    ModulationInputs in;
    in.frameRate = 25;
    in.hostTime = 0;
    in.selectedRoute = 1;
    in.showMonitor = true;
    RouteSettings first = onChannel(0);
    RouteSettings second = onChannel(1);
    second.stem = 2;
    second.mute = true;
    RouteSettings none;  // source "None": not processed
    in.routes = {first, second, none};
    in.tapTracks[0] = {true, {0.0}};
    in.tapLatency = 0.0;

    AudioProcessor p;
    AudioVisualizerData r;
    std::memset(&r, 0x5a, sizeof r);  // every field is rewritten
    const std::vector<TargetChange> changes = p.modulate(a, in, r);

    EXPECT_EQ(r.stemCount, 3);
    EXPECT_FLOAT_EQ(r.stemLevels[1], 12.0f);
    EXPECT_EQ(r.stemColorCodes[1], 1);
    EXPECT_STREQ(r.stemLabels[1], "T_DRU");
    EXPECT_EQ(r.selectedStem, 2);
    EXPECT_EQ(r.selectedSource, 1);
    EXPECT_EQ(r.selectedRoute, 1);
    EXPECT_STREQ(r.selectedStemName, "VOCALS");
    EXPECT_FLOAT_EQ(r.channelValues[1], 21.0f);  // selected stem 2, channel 1
    EXPECT_FLOAT_EQ(r.channelValues[3], 0.0f);   // beyond the analysis' channels
    EXPECT_FLOAT_EQ(r.channelValues[11], 1.0f);  // pulse at the beat
    EXPECT_FLOAT_EQ(r.channelValues[20], 1.0f);  // tap F1 at its key
    EXPECT_EQ(r.channelValueCount, 24);
    EXPECT_EQ(r.slotCount, 3);
    EXPECT_EQ(r.routeCount, 2);
    EXPECT_EQ(r.routeChannels[0], 0);
    EXPECT_EQ(r.routeChannels[1], 1);
    EXPECT_EQ(r.routeChannels[2], -1);
    EXPECT_EQ(r.routeStems[1], 2);
    EXPECT_EQ(r.routeStems[2], -1);
    EXPECT_EQ(r.routeMuted[1], 1);
    EXPECT_FLOAT_EQ(r.routeLevels[1], 21.0f);
    EXPECT_EQ(r.showMonitor, 1);
    EXPECT_EQ(r.showDimmedEffect, 0);
    EXPECT_EQ(r.toolRunning, 0);  // the pick-up writes the tool fields afterwards
    ASSERT_EQ(changes.size(), 1u);  // the muted route is shown but changes nothing
    EXPECT_EQ(changes[0].slot, 1);
    EXPECT_DOUBLE_EQ(changes[0].mapped, 0.0);  // mix stem, channel 0
}

TEST(AudioProcessor, MonitorFallsBackWhereTheAnalysisHasLess) {
    TableAnalysis a;
    a.channels = {"onset", "loudness"};  // no "rms_energy": channel 1 gives the level
    a.value = [](int, double, int c) { return c == 1 ? 0.25f : 0.75f; };
    ModulationInputs in;
    in.selectedRoute = 0;
    RouteSettings route = onChannel(0);
    route.stem = 7;  // no such stem: the panel shows stem 0
    in.routes = {route};
    AudioProcessor p;
    AudioVisualizerData r{};
    p.modulate(a, in, r);
    EXPECT_FLOAT_EQ(r.stemLevels[0], 0.25f);
    EXPECT_EQ(r.selectedStem, 0);
    EXPECT_EQ(r.routeStems[0], 7);
}

TEST(AudioProcessor, ASelectedRouteWithoutSourceStillShowsItsStem) {
    TableAnalysis a;
    a.stems = {"mix", "bass", "drums"};
    ModulationInputs in;
    RouteSettings none;
    none.stem = 2;
    in.routes = {onChannel(0), none};
    in.selectedRoute = 1;
    AudioProcessor p;
    AudioVisualizerData r{};
    p.modulate(a, in, r);
    EXPECT_EQ(r.selectedSource, -1);
    EXPECT_EQ(r.selectedStem, 2);
    EXPECT_STREQ(r.selectedStemName, "DRUMS");
    in.selectedRoute = 5;  // beyond the slots: stem 0, no source
    p.modulate(a, in, r);
    EXPECT_EQ(r.selectedStem, 0);
    EXPECT_EQ(r.selectedSource, -1);
    EXPECT_EQ(r.selectedRoute, 5);
}

TEST(AudioProcessor, SlotsBeyondSixteenModulateWithoutStateOrDisplay) {
    TableAnalysis a = constantAnalysis(0.5f);
    ModulationInputs in;
    in.frameRate = 10;
    in.routes.assign(20, slowEnvelope());
    AudioProcessor p;
    AudioVisualizerData record{};
    const std::vector<TargetChange> changes = p.modulate(a, in, record);
    ASSERT_EQ(changes.size(), 20u);
    EXPECT_LT(changes[15].mapped, 0.5);        // slot 16 follows its envelope
    EXPECT_DOUBLE_EQ(changes[19].mapped, 0.5); // slot 20 has none
    EXPECT_EQ(record.routeCount, 16);
    EXPECT_EQ(record.slotCount, 20);
}

TEST(AudioProcessor, SkippedSlots) {
    TableAnalysis a = constantAnalysis(0.5f);
    ModulationInputs in;
    RouteSettings failed = onChannel(0);
    failed.readFailed = true;
    failed.readError = "host said no";
    RouteSettings beyond = onChannel(5);  // the analysis has three channels
    RouteSettings muteAll = onChannel(0);
    in.routes = {failed, beyond, muteAll};
    in.muteAll = true;
    AudioProcessor p;
    AudioVisualizerData record{};
    EXPECT_TRUE(p.modulate(a, in, record).empty());
    EXPECT_EQ(record.routeChannels[0], -1);
    EXPECT_EQ(record.routeChannels[1], -1);
    EXPECT_EQ(record.routeMuted[2], 1);
}

}  // namespace
