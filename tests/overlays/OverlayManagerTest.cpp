// The overlay manager: creation from records, draw and grab order, "show_overlays", tap keys
// with a controlled clock, and clicks on the audio monitor.
#include "overlays/OverlayManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "core/ParamNames.h"
#include "ofx/OfxInteract.h"
#include "tests/effect/LogCapture.h"
#include "tests/overlays/OverlayTestSupport.h"

namespace {

using OFX::OverlayManager;
using overlaytest::drawAt;
using overlaytest::FakeInstance;
using overlaytest::FakeParamHost;
using overlaytest::pen;
using overlaytest::RecordingSurface;
using Calls = std::vector<std::string>;
using OverlayDef = XMLEffectDefinition::OverlayDef;
using Type = XMLEffectDefinition::OverlayType;
using Clock = std::chrono::steady_clock;

// Builds a bare overlay record of the given type, with a parameter and an optional centre
// parameter.
OverlayDef record(Type type, const char* param, const char* center = "") {
    OverlayDef d;
    d.type = type;
    d.param = param;
    d.center = center;
    return d;
}

OverlayDef pointRecord(const char* param, const char* style = "dot") {
    OverlayDef d = record(Type::Point, param);
    d.style = style;
    return d;
}

// Eight top-level records give seven overlays: the qualifier only logs, and the radius nested
// under the point is never created. Each created overlay logs its own line, and one summary line
// follows.
TEST(OverlayManagerCreate, OneOverlayPerRecordExceptQualifiersAndChildren) {
    testlog::LogCapture log("overlay_manager_create");
    OverlayDef point = pointRecord("p", "Sun");
    point.children.push_back(record(Type::Radius, "r", "p"));  // nested records are not overlays
    OverlayDef slider = record(Type::VSlider, "v");
    slider.fixedX = 0.25f;
    OverlayDef vector = record(Type::Vector, "");
    vector.direction = "dir";
    vector.center = "p";
    OverlayDef line = record(Type::Line, "", "p");
    line.angle = "a";
    const std::vector<OverlayDef> records = {point,
                                             record(Type::Radius, "r", "p"),
                                             record(Type::Scale2D, "s", "p"),
                                             slider,
                                             vector,
                                             record(Type::Ellipse, "e", "p"),
                                             line,
                                             record(Type::Qualifier, "q")};
    FakeParamHost host;
    OverlayManager manager(host, records, XMLEffectDefinition::OverlayCoordSystem::UV);
    EXPECT_EQ(manager.overlayCount(), 7u);
    const Calls expected = {
        "[INFO] Created PointOverlay for param 'p' with style 'Sun'",
        "[INFO] Created RadiusOverlay for param 'r' with center 'p'",
        "[INFO] Created Scale2DOverlay for param 's' with center 'p'",
        "[INFO] Created VSliderOverlay for param 'v' at x=0.25",
        "[INFO] Created VectorOverlay for direction 'dir' from center 'p'",
        "[INFO] Created EllipseOverlay for param 'e' with center 'p'",
        "[INFO] Created LineOverlay for center 'p' with angle 'a'",
        "[INFO] QualifierOverlay not yet implemented for param 'q'",
        "[INFO] OverlayManager created with 7 overlays",
    };
    // Flushing the logger first makes every line visible to the capture before it is read.
    Logger::getInstance()->flush();
    Calls lines;
    for (const std::string& l : log.linesWithPrefix("[INFO] "))
        lines.push_back(l.substr(0, l.find_last_not_of(" \r") + 1));
    EXPECT_EQ(lines, expected);
}

// In Centered, (0,0) is the image centre, 960,540. The dot spans ±6 and the label sits 22.5 lower
// in y. The hidden point's condition fails at amount 0.2, so it draws nothing.
TEST(OverlayManagerDraw, RecordsGiveColourLabelVisibilityAndCoordinates) {
    OverlayDef shown = pointRecord("a");
    shown.color = XMLEffectDefinition::OverlayColorDef{0.0f, 1.0f, 1.0f, true};
    shown.label = "A";
    OverlayDef hidden = pointRecord("b");
    hidden.visibleWhen = "amount > 0.5";
    FakeParamHost host;
    host.vec2["a"] = {0.0, 0.0};
    host.vec2["b"] = {0.0, 0.0};
    host.doubles["amount"] = 0.2;
    OverlayManager manager(host, {shown, hidden}, XMLEffectDefinition::OverlayCoordSystem::Centered);
    RecordingSurface surface;
    EXPECT_TRUE(manager.draw(surface, drawAt()));
    EXPECT_EQ(surface.calls, (Calls{"color 0.000 1.000 1.000 1.000", "width 2.000",
                                    "ellipse (954.000,534.000) (966.000,546.000)", "text A (960.000,517.500)"}));
}

// Each of these cases draws nothing and returns false: no overlays, show_overlays off, or the
// audio monitor shown over the image. Hiding the monitor again lets the handle draw.
TEST(OverlayManagerDraw, NothingWithoutOverlaysWithOverlaysOffOrUnderTheMonitor) {
    FakeParamHost host;
    host.vec2["a"] = {0.5, 0.5};
    RecordingSurface surface;
    OverlayManager empty(host, {}, XMLEffectDefinition::OverlayCoordSystem::UV);
    EXPECT_FALSE(empty.draw(surface, drawAt()));

    OverlayManager manager(host, {pointRecord("a")}, XMLEffectDefinition::OverlayCoordSystem::UV);
    host.bools[kParamShowOverlays] = false;
    EXPECT_FALSE(manager.draw(surface, drawAt()));
    host.bools[kParamShowOverlays] = true;
    FakeInstance instance;
    instance.record.showMonitor = 1;
    manager.setOverlayInstance(&instance);
    EXPECT_FALSE(manager.draw(surface, drawAt()));
    EXPECT_TRUE(surface.calls.empty());
    instance.record.showMonitor = 0;
    EXPECT_TRUE(manager.draw(surface, drawAt()));
}

// Both handles sit at the same spot. The later record, "over", gets the pen.
TEST(OverlayManagerPen, TheOverlayDrawnOnTopTakesThePen) {
    FakeParamHost host;
    host.vec2["under"] = {0.5, 0.5};
    host.vec2["over"] = {0.5, 0.5};
    OverlayManager manager(host, {pointRecord("under"), pointRecord("over")},
                           XMLEffectDefinition::OverlayCoordSystem::UV);
    EXPECT_FALSE(manager.penMotion(pen(970, 540)));  // no drag: motion reaches nobody
    ASSERT_TRUE(manager.penDown(pen(965, 545)));
    // 1152 / 1920 = 0.6. The motion writes inside the "Drag over" block, and pen-up writes the
    // final value again after the block has closed.
    ASSERT_TRUE(manager.penMotion(pen(1152, 540)));
    ASSERT_TRUE(manager.penUp(pen(1152, 540)));
    EXPECT_EQ(host.events, (Calls{"begin Drag over", "set over 0.600 0.500", "end", "set over 0.600 0.500"}));
    // With the drag over, pen-up is refused, and a press far from every handle is not consumed.
    EXPECT_FALSE(manager.penUp(pen(1152, 540)));
    EXPECT_FALSE(manager.penDown(pen(100, 100)));
}

// Switching show_overlays off in the middle of a drag makes the next motion or pen-up unconsumed
// and closes the edit block. Nothing of the drag survives switching them back on.
TEST(OverlayManagerPen, SwitchingOverlaysOffEndsTheDragAndItsBlock) {
    for (bool atPenUp : {false, true}) {
        SCOPED_TRACE(atPenUp);
        FakeParamHost host;
        host.vec2["p"] = {0.5, 0.5};
        OverlayManager manager(host, {pointRecord("p")}, XMLEffectDefinition::OverlayCoordSystem::UV);
        ASSERT_TRUE(manager.penDown(pen(960, 540)));
        host.bools[kParamShowOverlays] = false;
        EXPECT_FALSE(atPenUp ? manager.penUp(pen(970, 540)) : manager.penMotion(pen(970, 540)));
        EXPECT_EQ(host.events, (Calls{"begin Drag p", "end"}));
        host.bools[kParamShowOverlays] = true;
        EXPECT_FALSE(manager.penMotion(pen(980, 540)));
        EXPECT_FALSE(manager.penUp(pen(980, 540)));
        EXPECT_EQ(host.openBlocks, 0);
        // Pen-down with overlays off is not consumed.
        host.bools[kParamShowOverlays] = false;
        EXPECT_FALSE(manager.penDown(pen(960, 540)));
    }
}

// A drag whose pen-up never comes: the viewer lost the focus, or the interact was destroyed
// (and its manager with it) in the middle of the drag.
TEST(OverlayManagerPen, ADragWithoutItsPenUpStillClosesItsBlock) {
    // Losing the focus, and destroying the manager, each close the open block. The one motion
    // wrote 970 / 1920 = 0.505.
    for (bool destroyed : {false, true}) {
        SCOPED_TRACE(destroyed ? "manager destroyed" : "focus lost");
        FakeParamHost host;
        host.vec2["p"] = {0.5, 0.5};
        auto manager = std::make_unique<OverlayManager>(host, std::vector<OverlayDef>{pointRecord("p")},
                                                        XMLEffectDefinition::OverlayCoordSystem::UV);
        ASSERT_TRUE(manager->penDown(pen(960, 540)));
        ASSERT_TRUE(manager->penMotion(pen(970, 540)));
        if (destroyed) {
            manager.reset();
        } else {
            manager->loseFocus();
            EXPECT_FALSE(manager->penMotion(pen(980, 540)));
        }
        EXPECT_EQ(host.events, (Calls{"begin Drag p", "set p 0.505 0.500", "end"}));
        EXPECT_EQ(host.openBlocks, 0);
    }
}

// --- tap keys -------------------------------------------------------------------------

class TapKeys : public ::testing::Test {
protected:
    // The injected clock returns the fixture's now. The manager is declared last, so now is set
    // before anything can read it. Tracks 1, 2 and 4 exist as parameters, and track 3 does not.
    TapKeys() : manager(host, {}, XMLEffectDefinition::OverlayCoordSystem::UV, [this] { return now; }) {
        for (const char* track : {kParamAudioTapTrack1, kParamAudioTapTrack2, kParamAudioTapTrack4})
            host.doubles[track] = 0.0;
        // Without an instance set, tap keys are left to the host; see the test after this fixture.
        manager.setOverlayInstance(&instance);
    }
    // Presses the key at the given effect time, which becomes the keyframe time.
    bool press(int key, double time = 2.0) {
        OFX::KeyArgs args;
        args.keySymbol = key;
        args.time = time;
        return manager.keyDown(args);
    }
    void advance(int ms) { now += std::chrono::milliseconds(ms); }
    // Only keyframe writes; the begin and end events of each Tap block are filtered out.
    Calls keys() const {
        Calls out;
        for (const std::string& e : host.events)
            if (e.compare(0, 4, "key ") == 0) out.push_back(e);
        return out;
    }

    FakeParamHost host;
    FakeInstance instance;
    Clock::time_point now = Clock::time_point() + std::chrono::seconds(5);
    OverlayManager manager;
};

// Gaps are measured from the last accepted press. 100 ms is rejected but still consumed. 160 ms is
// accepted, and the following 149 ms is rejected. Each accepted press writes a keyframe of 1
// inside its own Tap block and records the tap with index 0 for track 1.
TEST_F(TapKeys, PressesCloserThanTheDebounceAreSwallowed) {
    EXPECT_TRUE(press(kOfxKey_F1, 1.0));
    advance(100);
    EXPECT_TRUE(press(kOfxKey_F1, 1.5));  // consumed, not written
    advance(60);
    EXPECT_TRUE(press(kOfxKey_1, 2.0));  // 160 ms after the accepted press; "1" shares F1's gap
    advance(149);
    EXPECT_TRUE(press(kOfxKey_1, 2.5));
    EXPECT_EQ(keys(), (Calls{"key audio_tap_track_1 1.000 1.000", "key audio_tap_track_1 2.000 1.000"}));
    EXPECT_EQ(host.events[0], "begin Tap");
    EXPECT_EQ(host.events[2], "end");
    EXPECT_EQ(instance.taps, (std::vector<std::pair<int, double>>{{0, 1.0}, {0, 2.0}}));
}

// "2" comes 0 ms after F2, on the same gap, and is swallowed. F4 keeps a separate gap, so it is
// accepted at once. "3" is consumed with nothing written, because track 3 has no parameter.
TEST_F(TapKeys, EachKeyHasItsOwnTrackAndItsOwnGap) {
    const std::pair<int, const char*> kKeys[] = {{kOfxKey_F2, "key audio_tap_track_2 2.000 1.000"},
                                                 {kOfxKey_2, nullptr},  // 0 ms after F2
                                                 {kOfxKey_F4, "key audio_tap_track_4 2.000 1.000"},
                                                 {kOfxKey_3, nullptr}};  // no audio_tap_track_3
    Calls expected;
    for (const auto& k : kKeys) {
        EXPECT_TRUE(press(k.first));
        if (k.second) expected.push_back(k.second);
    }
    EXPECT_EQ(keys(), expected);
    EXPECT_EQ(instance.taps.size(), 2u);
}

// Only tap keys are handled. The up and repeat events of a tap key are consumed without writing
// anything.
TEST_F(TapKeys, OtherKeysAreLeftToTheHost) {
    for (int key : {int(kOfxKey_5), int(kOfxKey_F5), int(kOfxKey_KP_1), int(kOfxKey_a)}) {
        OFX::KeyArgs args;
        args.keySymbol = key;
        EXPECT_FALSE(manager.keyDown(args));
        EXPECT_FALSE(manager.keyUp(args));
        EXPECT_FALSE(manager.keyRepeat(args));
    }
    OFX::KeyArgs f3;
    f3.keySymbol = kOfxKey_F3;
    EXPECT_TRUE(manager.keyUp(f3));
    EXPECT_TRUE(manager.keyRepeat(f3));
    EXPECT_TRUE(host.events.empty());
}

// The first press is accepted 25 days and 7 ms into uptime. Its gap, 2,160,000,007 ms, is too
// large for a 32-bit signed int. The press 100 ms later is rejected, and the one 150 ms after the
// accepted press is taken.
TEST_F(TapKeys, TheFirstPressIsTakenAtAnyUptimeAndTheGapIsLoggedInFull) {
    testlog::LogCapture log("overlay_tap_uptime");
    now = Clock::time_point() + std::chrono::hours(24 * 25) + std::chrono::milliseconds(7);
    EXPECT_TRUE(press(kOfxKey_F1, 3.0));
    advance(100);
    EXPECT_TRUE(press(kOfxKey_F1, 3.1));
    advance(50);
    EXPECT_TRUE(press(kOfxKey_F1, 3.25));
    EXPECT_EQ(keys(), (Calls{"key audio_tap_track_1 3.000 1.000", "key audio_tap_track_1 3.250 1.000"}));
    const Calls lines = log.containing("Tap 1: keyframe");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Tap 1: keyframe at t=3.000 (gap=2160000007ms)"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("Tap 1: keyframe at t=3.250 (gap=150ms)"), std::string::npos) << lines[1];
}

// A first press at the clock's epoch is still taken, so a zero time stamp is not mistaken for a
// recent press.
TEST_F(TapKeys, AClockAtItsZeroStillTakesTheFirstPress) {
    now = Clock::time_point();
    EXPECT_TRUE(press(kOfxKey_F4));
    EXPECT_EQ(keys().size(), 1u);
}

// When the host refuses the keyframe, the Tap block is still closed, no tap is recorded, and the
// key stays consumed.
TEST_F(TapKeys, ARefusedKeyframeIsLoggedAndItsBlockClosed) {
    testlog::LogCapture log("overlay_tap_refused");
    host.refuseKeys = true;
    EXPECT_TRUE(press(kOfxKey_F1));
    EXPECT_EQ(host.events, (Calls{"begin Tap", "end"}));
    EXPECT_TRUE(instance.taps.empty());
    ASSERT_EQ(log.containing("Tap 1 exception: keyframes refused").size(), 1u);
}

TEST(TapKeysWithoutEffect, AManagerWithoutAnInstanceLeavesKeysToTheHost) {
    FakeParamHost host;
    host.doubles[kParamAudioTapTrack1] = 0.0;
    OverlayManager manager(host, {}, XMLEffectDefinition::OverlayCoordSystem::UV);
    OFX::KeyArgs args;
    args.keySymbol = kOfxKey_F1;
    EXPECT_FALSE(manager.keyDown(args));
}

// --- monitor clicks -------------------------------------------------------------------

class MonitorClicks : public ::testing::Test {
protected:
    // The handle sits at u 0.05, to the left of the monitor's cells. All four slots start with
    // stem and source 0, and the monitor shows 3 stems over 4 slots.
    MonitorClicks() : manager(host, {pointRecord("p")}, XMLEffectDefinition::OverlayCoordSystem::UV) {
        host.vec2["p"] = {0.05, 0.5};  // a handle left of the monitor's cells
        for (int slot = 1; slot <= 4; ++slot) {
            host.choices[std::string(kParamAudioStem) + "_" + std::to_string(slot)] = 0;
            host.choices[std::string(kParamAudioSource) + "_" + std::to_string(slot)] = 0;
        }
        instance.record.showMonitor = 1;
        instance.record.stemCount = 3;
        instance.record.slotCount = 4;
        manager.setOverlayInstance(&instance);
    }
    // A click at monitor position (u from the left, v from the top).
    bool click(double u, double v) { return manager.penDown(pen(u * 1920.0, (1.0 - v) * 1080.0)); }

    FakeParamHost host;
    FakeInstance instance;
    OverlayManager manager;
};

// A stem click sets the stem. It also sets source 2, but only because source_1 was still 0. The
// second stem click changes the stem alone, since the source is now 2.
TEST_F(MonitorClicks, AStemPicksItsSourceOnlyWhenTheRouteHasNone) {
    EXPECT_TRUE(click(0.3, 0.1));
    EXPECT_EQ(host.events, (Calls{"set audio_stem_1 1", "set audio_source_1 2"}));
    host.events.clear();
    EXPECT_TRUE(click(0.6, 0.1));  // stem column 3 of 3: consumed, nothing set
    EXPECT_TRUE(click(0.11, 0.1));
    EXPECT_EQ(host.events, (Calls{"set audio_stem_1 0"}));
}

// Channel clicks write the source of the selected route's slot, and clicks in a gap are consumed
// without a write. The route click sets route 3, and later channel clicks write slot 4's stem and
// source.
TEST_F(MonitorClicks, ChannelsAndRoutes) {
    EXPECT_TRUE(click(0.11, 0.5));
    EXPECT_TRUE(click(0.23, 0.5));  // a gap
    EXPECT_TRUE(click(0.78, 0.5));
    EXPECT_EQ(host.events, (Calls{"set audio_source_1 2", "set audio_source_1 21"}));
    host.events.clear();
    instance.route = 2;
    host.choices["audio_stem_4"] = 3;
    EXPECT_TRUE(click(0.75, 0.8));
    EXPECT_EQ(instance.route, 3);
    EXPECT_TRUE(click(0.11, 0.5));
    EXPECT_EQ(host.events, (Calls{"set audio_stem_4 3", "set audio_source_4 2"}));
}

// While shown, the monitor consumes every press, even off its cells and with show_overlays off.
// Once it is hidden, the same press reaches the handle and starts its drag.
TEST_F(MonitorClicks, TheMonitorTakesClicksBeforeTheHandlesAndEvenWhenTheyAreOff) {
    EXPECT_TRUE(click(0.05, 0.5));  // on the handle, but outside the cells: consumed
    EXPECT_TRUE(host.events.empty());
    host.bools[kParamShowOverlays] = false;
    EXPECT_TRUE(click(0.11, 0.5));
    instance.record.showMonitor = 0;
    host.bools[kParamShowOverlays] = true;
    EXPECT_TRUE(click(0.05, 0.5));  // monitor hidden: the handle takes it
    EXPECT_EQ(host.events, (Calls{"set audio_source_1 2", "begin Drag p"}));
}

// With no image region there is nothing to map the click onto, so the monitor does not take it.
TEST_F(MonitorClicks, WithoutAnImageRegionTheClickIsNotTheMonitors) {
    host.hasImage = false;
    EXPECT_FALSE(manager.handleVisualizerClick(pen(200, 540)));
}

}  // namespace
