// The render-time heal of the preset dropdowns on hosts whose dropdowns the instance builds
// (Fusion, Resolve), through the test host.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/presets/PresetSession.h"
#include "tests/support/FakeDialog.h"
#include "tests/support/FinishesOrFails.h"

namespace {

using presettest::Fixture;
using presettest::Sandbox;
using presettest::options;
using probe::HeldRender;

::testing::Environment* const cleanup = ::testing::AddGlobalTestEnvironment(new probe::LogFilesCleanup);

constexpr char kHealLine[] = "[INFO] 'preset_list' option count 0 != expected 3 — rebuilding (host wipe/stale)";
constexpr char kTwoOptions[] = "Select from 1 preset|>> Load Defaults <<|one";

// A preset that sets only "steps", written into the user or the factory folder.
void writeUserPreset(const std::string& name, int steps) {
    presettest::writeFile(Sandbox::get().userFolder() + "/" + name + ".xml",
                          presettest::presetText(presettest::intParam("steps", steps)));
}

void writeFactoryPreset(const std::string& name, int steps) {
    presettest::writeFile(Sandbox::get().factoryFolder() + "/" + name + ".xml",
                          presettest::presetText(presettest::intParam("steps", steps)));
}

void renderOnce(testhost::Instance& in) {
    in.clip("Source").setImage(testhost::Image::rgbaFloat(4, 4, {0, 0, 0, 1}));
    EXPECT_EQ(in.render(testhost::RenderRequest{}), kOfxStatOK);
}

void wipe(testhost::Instance& in) { in.param("preset_list")->props().setStrings(kOfxParamPropChoiceOption, {}); }

class Healing : public ::testing::TestWithParam<const char*> {
protected:
    static testhost::HostIdentity identity(const std::string& name) {
        return name == "resolve" ? testhost::HostIdentity::resolve() : testhost::HostIdentity::fusion();
    }
    void SetUp() override {
        writeUserPreset("one", 2);
    }
};

// A host that empties a dropdown gets it rebuilt at the next render, once: with the count right
// the following render writes no heal line. The heal writes options only, never a value, so it
// gives the host no parameter change to render again for.
TEST_P(Healing, AnEmptiedDropdownIsRebuiltOnce) {
    Fixture f(identity(GetParam()),
              GetParam() == std::string("resolve") ? kOfxImageEffectContextGeneral : kOfxImageEffectContextFilter);
    testhost::Instance& in = *f.instance;
    ASSERT_EQ(options(in, "preset_list"), kTwoOptions);
    const size_t changesBefore = in.changes().size();
    wipe(in);
    renderOnce(in);
    EXPECT_TRUE(f.session.logged(kHealLine)) << f.session.show("option count");
    EXPECT_EQ(options(in, "preset_list"), kTwoOptions);
    f.session.mark();
    renderOnce(in);
    EXPECT_TRUE(f.session.containing("option count").empty()) << f.session.show("option count");
    EXPECT_EQ(in.changes().size(), changesBefore);
    EXPECT_TRUE(f.session.host.protocolErrors().empty()) << f.session.host.protocolErrors().front();
}

INSTANTIATE_TEST_SUITE_P(DropdownHosts, Healing, ::testing::Values("fusion", "resolve"));

// A host that refuses parameter writes during a render: the heal's refusal is logged once at
// ERROR and tolerated; the next render tries again without another ERROR line.
TEST(HealingRefused, ARefusedRebuildIsLoggedOnceAndRetried) {
    testenv::FakeDialog zenity("zenity");
    writeUserPreset("one", 2);
    Fixture f(testhost::HostIdentity::fusion());
    testhost::Instance& in = *f.instance;
    f.session.host.setRefuseParamWritesDuringRender(true);
    wipe(in);
    renderOnce(in);
    EXPECT_EQ(f.session.containing("[ERROR] Failed to update preset list UI").size(), 1u) << f.session.show("[ERROR]");
    EXPECT_FALSE(f.session.host.refusedParamWrites().empty());
    f.session.mark();
    renderOnce(in);
    EXPECT_TRUE(f.session.logged(kHealLine));
    EXPECT_TRUE(f.session.containing("[ERROR] Failed to update").empty()) << f.session.show("[ERROR]");
    EXPECT_EQ(options(in, "preset_list"), "");

    // Once the host accepts the writes again, the next render heals the dropdown.
    f.session.host.setRefuseParamWritesDuringRender(false);
    renderOnce(in);
    EXPECT_EQ(options(in, "preset_list"), kTwoOptions);
    EXPECT_TRUE(f.session.host.protocolErrors().empty()) << f.session.host.protocolErrors().front();
    // A render never opens a message box, whatever fails in it.
    EXPECT_TRUE(zenity.calls().empty());
}

// The preset scenarios below that might end with threads waiting on each other fail instead.
void finishesOrFails(const std::string& what, const std::function<void()>& scenario) {
    testenv::finishesOrFails(what, std::chrono::seconds(120), scenario);
}

// A host that keeps an option "My Presets" no longer has: the next render's heal rebuilds it.
void makeStale(testhost::Instance& in) {
    in.param("preset_list")->props().setStrings(kOfxParamPropChoiceOption,
                                                {"Select from 1 preset", ">> Load Defaults <<", "one", "gone"});
}

const char* lockName(bool held) { return held ? "host lock held across instance changes" : "no host lock"; }

// The ways a host answers the plug-in's own parameter writes with instance changes: once the
// action that wrote has ended, or from inside the write, on the writing thread (as hosts built
// on the OpenFX support library do).
const char* answerName(bool inside) { return inside ? "writes answered inside the write" : "writes answered after"; }

struct HostWay {
    bool lock;
    bool answerInside;
};
const HostWay kHostWays[] = {{false, false}, {true, false}, {false, true}, {true, true}};

std::string wayName(const HostWay& way) { return std::string(lockName(way.lock)) + ", " + answerName(way.answerInside); }

// The artist presses a preset button while a render's heal is half-way through rebuilding "My
// Presets" (the probe holds the heal inside its option reset, a host call). The press returns
// without waiting for the render, which may be waiting for the artist's instance change to end
// inside that host call; the rebuild it asked for is carried out by the render before it gives
// up its turn, so the dropdown shows what is on disk once both are done. That rebuild writes
// options only, so the press itself leaves "My Presets" on its summary line: the index it held
// would name another preset (a deleted one's neighbour) in the rebuilt list.
struct PressCase {
    const char* button;
    void (*before)(testhost::Instance&);  // before the render starts
    void (*whileHeld)();                  // while the render's rebuild is held, before the press
    const char* listed;                   // "My Presets" once both are done
};

const PressCase kPresses[] = {
    {"refresh_presets", [](testhost::Instance&) {}, [] { writeUserPreset("two", 4); },
     "Select from 2 presets|>> Load Defaults <<|one|two"},
    {"save_preset", [](testhost::Instance& in) { EXPECT_EQ(in.setParam("preset_name", "two"), kOfxStatOK); }, [] {},
     "Select from 2 presets|>> Load Defaults <<|one|two"},
    {"delete_preset", [](testhost::Instance& in) { EXPECT_EQ(in.setParam("preset_list", 2), kOfxStatOK); }, [] {},
     "(no presets found)|>> Load Defaults <<"},
};

// A Fusion instance with the user preset "one" (steps 2) and a source image, on a host that
// holds its lock across instance changes or not, and answers the plug-in's writes after its
// action or inside the write.
std::unique_ptr<Fixture> fusionWithOnePreset(bool hostLock, bool answerInside = false) {
    writeUserPreset("one", 2);
    auto f = std::make_unique<Fixture>(testhost::HostIdentity::fusion());
    f->session.host.setHoldLockAcrossInstanceChanges(hostLock);
    f->session.host.setAnswerPluginWritesInsideTheWrite(answerInside);
    f->instance->clip("Source").setImage(testhost::Image::rgbaFloat(4, 4, {0, 0, 0, 1}));
    return f;
}

TEST(HealingConcurrent, APressDuringARendersRebuildLeavesItToTheRenderWithoutWaiting) {
    for (const HostWay& way : kHostWays) {
        for (const PressCase& c : kPresses) {
            SCOPED_TRACE(std::string(c.button) + ", " + wayName(way));
            std::unique_ptr<Fixture> scene = fusionWithOnePreset(way.lock, way.answerInside);
            Fixture& f = *scene;
            testhost::Instance& in = *f.instance;
            c.before(in);
            makeStale(in);
            f.session.mark();
            finishesOrFails(c.button, [&] {
                HeldRender render(f.session, in);
                ASSERT_TRUE(render.held());
                c.whileHeld();
                EXPECT_EQ(in.pressButton(c.button), kOfxStatOK);
                // Still held: the press did not wait for the render.
                EXPECT_TRUE(render.stillHeld());
                // Nor did it read the texts the render is rewriting: the host may free them.
                EXPECT_EQ(render.optionTextsReadWhileHeld(), 0);
                EXPECT_EQ(render.finish(), kOfxStatOK);
            });
            EXPECT_EQ(options(in, "preset_list"), c.listed);
            EXPECT_EQ(in.paramInt("preset_list"), 0);
            EXPECT_EQ(f.session.containing("[DEBUG] preset_list rebuild left to the running one").size(), 1u)
                << f.session.show("rebuild");
            EXPECT_TRUE(f.session.host.protocolErrors().empty()) << f.session.host.protocolErrors().front();
        }
    }
}

// The artist picks a preset in "My Presets" while a render's heal is held inside its option
// reset: the pick loads the preset. Only the plug-in's own writes, on the thread making them,
// are taken for changes that load nothing; the render writes options only, on its own thread.
// The render is rebuilding the very dropdown the artist chose from, so the plug-in answers
// which preset the index names from the list it last showed, not from the host's options
// under rebuild.
TEST(HealingConcurrent, APickDuringARendersRebuildLoadsThePreset) {
    for (const HostWay& way : kHostWays) {
        SCOPED_TRACE(wayName(way));
        std::unique_ptr<Fixture> scene = fusionWithOnePreset(way.lock, way.answerInside);
        Fixture& f = *scene;
        testhost::Instance& in = *f.instance;
        ASSERT_EQ(in.setParam("steps", 7), kOfxStatOK);
        wipe(in);
        renderOnce(in);  // the heal shows "My Presets" as the plug-in lists it
        makeStale(in);
        f.session.mark();
        finishesOrFails("a pick during a held rebuild", [&] {
            HeldRender render(f.session, in);
            ASSERT_TRUE(render.held());
            EXPECT_EQ(in.setParam("preset_list", 2), kOfxStatOK);
            EXPECT_EQ(in.paramInt("steps"), 2);
            EXPECT_TRUE(render.stillHeld());
            EXPECT_EQ(render.optionTextsReadWhileHeld(), 0);
            EXPECT_EQ(render.finish(), kOfxStatOK);
        });
        EXPECT_TRUE(f.session.containing("[DEBUG] preset_list: change not made by the user").empty())
            << f.session.show("change not made by the user");
        EXPECT_TRUE(f.session.logged("[INFO] Preset dropdown changed to index 2 - auto-loading"));
        EXPECT_EQ(options(in, "preset_list"), kTwoOptions);
        EXPECT_EQ(in.paramInt("preset_list"), 2);
        EXPECT_TRUE(f.session.host.protocolErrors().empty()) << f.session.host.protocolErrors().front();
    }
}

// The artist presses a preset button while a render's heal is held inside its option reset, on
// a host that refuses writes made on render threads: the render cannot show the rebuild it was
// asked for, which is kept for the artist's next change. Before the press, "My Presets" is left
// stale ("one" and "gone", with only "one" on disk); `whileHeld` changes the folders meanwhile.
void keepAPress(Fixture& f, const char* button, const std::function<void()>& whileHeld) {
    testhost::Instance& in = *f.instance;
    f.session.host.setRefuseParamWritesOnRenderThreads(true);
    makeStale(in);
    finishesOrFails(std::string(button) + " left to a render whose writes are refused", [&] {
        HeldRender render(f.session, in);
        ASSERT_TRUE(render.held());
        whileHeld();
        EXPECT_EQ(in.pressButton(button), kOfxStatOK);
        EXPECT_EQ(render.finish(), kOfxStatOK);
    });
}

void keepARefresh(Fixture& f, const std::function<void()>& whileHeld) { keepAPress(f, "refresh_presets", whileHeld); }

// A host that refuses parameter writes on render threads and takes them in instance changes:
// a press left to a render, whose writes are then refused, is not lost. The next instance
// change on the artist's thread carries it out, and "My Presets" lists what is on disk.
TEST(HealingConcurrent, APressLeftToARenderWhoseWritesAreRefusedIsCarriedOutByTheNextChange) {
    for (const bool answerInside : {false, true}) {
        for (const PressCase& c : kPresses) {
            SCOPED_TRACE(std::string(c.button) + ", " + answerName(answerInside));
            std::unique_ptr<Fixture> scene = fusionWithOnePreset(false, answerInside);
            Fixture& f = *scene;
            testhost::Instance& in = *f.instance;
            c.before(in);
            f.session.mark();
            keepAPress(f, c.button, c.whileHeld);
            EXPECT_FALSE(f.session.host.refusedParamWrites().empty());
            // Another render cannot show it either.
            renderOnce(in);
            EXPECT_NE(options(in, "preset_list"), c.listed);

            ASSERT_EQ(in.setParam("steps", 5), kOfxStatOK);
            EXPECT_EQ(options(in, "preset_list"), c.listed);
            EXPECT_EQ(in.paramInt("preset_list"), 0);
            EXPECT_FALSE(
                f.session.containing("[DEBUG] preset_list: carrying out the rebuild a render could not show").empty())
                << f.session.show("rebuild");
            EXPECT_TRUE(f.session.host.protocolErrors().empty()) << f.session.host.protocolErrors().front();
        }
    }
}

// The render that carries out one press's rebuild is held inside it while the artist presses
// again: before it gives its turn back it carries out the second press too, so "My Presets"
// lists both presets added meanwhile.
TEST(HealingConcurrent, APressMadeWhileAnEarlierOneIsCarriedOutIsCarriedOutToo) {
    for (const HostWay& way : kHostWays) {
        SCOPED_TRACE(wayName(way));
        std::unique_ptr<Fixture> scene = fusionWithOnePreset(way.lock, way.answerInside);
        Fixture& f = *scene;
        testhost::Instance& in = *f.instance;
        makeStale(in);
        f.session.mark();
        finishesOrFails("two presses during one render", [&] {
            HeldRender render(f.session, in);
            ASSERT_TRUE(render.held(1));  // the render's own heal
            writeUserPreset("two", 4);
            EXPECT_EQ(in.pressButton("refresh_presets"), kOfxStatOK);
            render.holdAgain();
            render.release();
            ASSERT_TRUE(render.held(2));  // the rebuild the first press asked for
            writeUserPreset("three", 6);
            EXPECT_EQ(in.pressButton("refresh_presets"), kOfxStatOK);
            EXPECT_EQ(render.finish(), kOfxStatOK);
        });
        EXPECT_EQ(options(in, "preset_list"), "Select from 3 presets|>> Load Defaults <<|one|three|two");
        EXPECT_EQ(f.session.containing("[DEBUG] preset_list rebuild asked for meanwhile runs now").size(), 2u)
            << f.session.show("rebuild");
        EXPECT_TRUE(f.session.host.protocolErrors().empty()) << f.session.host.protocolErrors().front();
        std::filesystem::remove(Sandbox::get().userFolder() + "/two.xml");
        std::filesystem::remove(Sandbox::get().userFolder() + "/three.xml");
    }
}

// The host answers the option reset of a render's rebuild with the artist's "Refresh" on the
// same thread, inside that host call: the rebuild it sets off skips instead of waiting for the
// one it is inside of, and the render ends with the dropdown rebuilt.
TEST(HealingConcurrent, ARebuildCalledBackFromInsideItselfSkips) {
    writeUserPreset("one", 2);
    Fixture f(testhost::HostIdentity::fusion());
    testhost::Instance& in = *f.instance;
    in.clip("Source").setImage(testhost::Image::rgbaFloat(4, 4, {0, 0, 0, 1}));
    makeStale(in);
    f.session.on(in, "reenterNextPropertyReset");
    std::string reentry;
    finishesOrFails("a render whose rebuild is called back", [&] {
        EXPECT_EQ(in.render(testhost::RenderRequest{}), kOfxStatOK);
        reentry = f.session.run("endReentry");
    });
    EXPECT_EQ(reentry, "returned");
    EXPECT_EQ(f.session.containing("[DEBUG] preset_list rebuild skipped: called back from inside the running one").size(), 1u)
        << f.session.show("rebuild");
    EXPECT_EQ(options(in, "preset_list"), kTwoOptions);
    EXPECT_TRUE(f.session.host.protocolErrors().empty()) << f.session.host.protocolErrors().front();
}

constexpr char kStale[] = "Select from 1 preset|>> Load Defaults <<|one|gone";
constexpr char kOneAndTwo[] = "Select from 2 presets|>> Load Defaults <<|one|two";

void removeFactoryPresets() {
    for (const auto& entry : std::filesystem::directory_iterator(Sandbox::get().factoryFolder()))
        std::filesystem::remove(entry.path());
}

// The factory presets a scene writes are gone when it ends, however it ends (the fixture takes
// the user presets with it).
struct FactoryPresetsRemovedAfter {
    FactoryPresetsRemovedAfter() = default;
    ~FactoryPresetsRemovedAfter() { removeFactoryPresets(); }
    FactoryPresetsRemovedAfter(const FactoryPresetsRemovedAfter&) = delete;
    FactoryPresetsRemovedAfter& operator=(const FactoryPresetsRemovedAfter&) = delete;
};

// A Fusion scene (see fusionWithOnePreset) whose Refresh, pressed as "two" is saved beside
// "one", is left to a render whose writes are refused and kept for the next change: "My
// Presets" still shows the stale list.
std::unique_ptr<Fixture> withARefreshOfTwoKept(bool answerInside) {
    std::unique_ptr<Fixture> scene = fusionWithOnePreset(false, answerInside);
    keepARefresh(*scene, [] { writeUserPreset("two", 4); });
    return scene;
}

constexpr char kBoldOnly[] = "Select from 1 preset|Bold";

// A Fusion scene (see fusionWithOnePreset) with the factory preset "Bold" on disk, after a
// render has shown the lists; the caller removes the factory presets when it ends.
std::unique_ptr<Fixture> fusionWithTheFactoryPresetBold(bool answerInside) {
    writeFactoryPreset("Bold", 5);
    std::unique_ptr<Fixture> scene = fusionWithOnePreset(false, answerInside);
    renderOnce(*scene->instance);
    return scene;
}

// The artist changes "steps", and "My Presets" then lists "one" and "two".
void expectTheChangeToShowTwo(Fixture& f, int steps) {
    ASSERT_EQ(f.instance->setParam("steps", steps), kOfxStatOK);
    EXPECT_EQ(options(*f.instance, "preset_list"), kOneAndTwo);
    EXPECT_TRUE(f.session.host.protocolErrors().empty()) << f.session.host.protocolErrors().front();
}

// Both lists kept for the next change, which is a pick in "My Presets": the pick loads what the
// artist chose from the list shown, and then both lists show what is on disk. On a host that
// answers writes inside the write, the pick's own writes (the loaded values, the rebuilt
// dropdown's selection) send changes from inside the pick's change; those carry nothing out,
// so neither the pick nor a kept rebuild is lost.
TEST(HealingKept, AKeptRefreshShowsBothListsAfterThePickThatFollows) {
    for (const bool answerInside : {false, true}) {
        SCOPED_TRACE(answerName(answerInside));
        const FactoryPresetsRemovedAfter factoryPresets;
        std::unique_ptr<Fixture> scene = fusionWithTheFactoryPresetBold(answerInside);
        Fixture& f = *scene;
        testhost::Instance& in = *f.instance;
        ASSERT_EQ(options(in, "factory_preset_list"), kBoldOnly);
        ASSERT_EQ(in.setParam("steps", 7), kOfxStatOK);
        keepARefresh(f, [] {
            writeUserPreset("two", 4);
            writeFactoryPreset("Calm", 6);
        });
        EXPECT_EQ(options(in, "preset_list"), kStale);
        EXPECT_EQ(options(in, "factory_preset_list"), kBoldOnly);
        // A change the host reports as the plug-in's own edit is no change of the artist's.
        ASSERT_EQ(in.notifyChanged("steps", kOfxTypeParameter, kOfxChangePluginEdited), kOfxStatOK);
        EXPECT_EQ(options(in, "preset_list"), kStale);

        ASSERT_EQ(in.setParam("preset_list", 2), kOfxStatOK);
        EXPECT_EQ(in.paramInt("steps"), 2);
        EXPECT_EQ(options(in, "preset_list"), kOneAndTwo);
        EXPECT_EQ(in.paramInt("preset_list"), 0);
        EXPECT_EQ(options(in, "factory_preset_list"), "Select from 2 presets|Bold|Calm");
        EXPECT_TRUE(f.session.host.protocolErrors().empty()) << f.session.host.protocolErrors().front();
    }
}

// A host that refuses parameter writes whenever a render runs: the artist's change made while a
// render is under way (held at its image fetch, past its heal) cannot show the kept list either.
// It stays kept, since a stale list can have the right number of options and no render's heal
// would ever rebuild it, and the first change with no render running shows it.
TEST(HealingKept, ACarryOutRefusedAgainStaysKeptUntilTheHostTakesTheWrites) {
    for (const bool answerInside : {false, true}) {
        SCOPED_TRACE(answerName(answerInside));
        std::unique_ptr<Fixture> scene = withARefreshOfTwoKept(answerInside);
        Fixture& f = *scene;
        testhost::Instance& in = *f.instance;
        f.session.host.setRefuseParamWritesDuringRender(true);

        std::promise<void> fetching, released;
        std::shared_future<void> release = released.get_future().share();
        std::atomic<bool> first{true};
        f.session.host.setImageFetchHook([&](const std::string&) {
            if (!first.exchange(false)) return;
            fetching.set_value();
            release.wait_for(std::chrono::seconds(20));
        });
        finishesOrFails("a change while a render runs", [&] {
            std::thread render([&] { EXPECT_EQ(in.render(testhost::RenderRequest{}), kOfxStatOK); });
            fetching.get_future().wait();
            const size_t refusedBefore = f.session.host.refusedParamWrites().size();
            EXPECT_EQ(in.setParam("steps", 5), kOfxStatOK);
            EXPECT_GT(f.session.host.refusedParamWrites().size(), refusedBefore);
            released.set_value();
            render.join();
        });
        f.session.host.setImageFetchHook({});
        EXPECT_EQ(options(in, "preset_list"), kStale);
        renderOnce(in);
        EXPECT_EQ(options(in, "preset_list"), kStale);

        expectTheChangeToShowTwo(f, 6);
    }
}

// A kept rebuild that a later render's heal shows is not carried out again: the artist's next
// pick keeps its selection, with no rebuild under it.
TEST(HealingKept, AListShownMeanwhileIsNoLongerKept) {
    for (const bool answerInside : {false, true}) {
        SCOPED_TRACE(answerName(answerInside));
        std::unique_ptr<Fixture> scene = withARefreshOfTwoKept(answerInside);
        Fixture& f = *scene;
        testhost::Instance& in = *f.instance;
        f.session.host.setRefuseParamWritesOnRenderThreads(false);
        wipe(in);
        renderOnce(in);
        ASSERT_EQ(options(in, "preset_list"), kOneAndTwo);

        f.session.mark();
        ASSERT_EQ(in.setParam("preset_list", 3), kOfxStatOK);
        EXPECT_EQ(in.paramInt("steps"), 4);
        EXPECT_EQ(in.paramInt("preset_list"), 3);
        EXPECT_TRUE(f.session.containing("[DEBUG] preset_list: carrying out the rebuild").empty())
            << f.session.show("rebuild");
    }
}

// The host sends a change from inside a render's own rebuild, on the render's thread: the kept
// rebuild that change would carry out meets the rebuild running on its own thread, which cannot
// wait for it. It stays kept, and the artist's next change shows it.
TEST(HealingKept, AKeptRebuildMetInsideARebuildOnItsOwnThreadStaysKept) {
    std::unique_ptr<Fixture> scene = withARefreshOfTwoKept(false);
    Fixture& f = *scene;
    testhost::Instance& in = *f.instance;
    wipe(in);  // so that the next render's heal rebuilds "My Presets"
    f.session.mark();
    f.session.on(in, "reenterNextPropertyReset", "steps");
    std::string reentry;
    finishesOrFails("a change sent from inside a render's rebuild", [&] {
        EXPECT_EQ(in.render(testhost::RenderRequest{}), kOfxStatOK);
        reentry = f.session.run("endReentry");
    });
    EXPECT_EQ(reentry, "returned");
    EXPECT_FALSE(f.session.containing("preset_list rebuild skipped: called back from inside the running one").empty())
        << f.session.show("rebuild");
    EXPECT_EQ(options(in, "preset_list"), "");

    expectTheChangeToShowTwo(f, 5);
}

// The factory presets are all removed while a kept refresh waits: the render could not hide the
// factory dropdown either, so the next change empties and hides it.
TEST(HealingKept, AFactoryListLeftWithoutPresetsIsKeptLikeAnyOther) {
    for (const bool answerInside : {false, true}) {
        SCOPED_TRACE(answerName(answerInside));
        const FactoryPresetsRemovedAfter factoryPresets;
        std::unique_ptr<Fixture> scene = fusionWithTheFactoryPresetBold(answerInside);
        Fixture& f = *scene;
        testhost::Instance& in = *f.instance;
        ASSERT_EQ(options(in, "factory_preset_list"), kBoldOnly);
        keepARefresh(f, removeFactoryPresets);
        EXPECT_EQ(options(in, "factory_preset_list"), kBoldOnly);

        ASSERT_EQ(in.setParam("steps", 5), kOfxStatOK);
        EXPECT_EQ(options(in, "factory_preset_list"), "(no presets)");
        EXPECT_EQ(presettest::secret(in, "factory_preset_list"), 1);
        EXPECT_TRUE(f.session.host.protocolErrors().empty()) << f.session.host.protocolErrors().front();
    }
}

// Four threads render one instance while the host keeps dropping the options of "My Presets",
// so renders keep rebuilding it, and the artist saves, refreshes and deletes presets on a fifth
// thread, on hosts that hold their lock across the artist's changes or not, and answer the
// plug-in's writes after its action or inside the write. Nothing waits for ever, no render sets
// a value, and the dropdown lists what is on disk.
constexpr int kRenderThreads = 4;
constexpr int kArtistRounds = 5;
constexpr int kDeleteAttempts = 1000;

std::string lookName(int round) { return "look" + std::to_string(round); }

bool onDisk(const std::string& name) {
    return std::filesystem::exists(Sandbox::get().userFolder() + "/" + name + ".xml");
}

// The artist deletes a preset as one does: chooses it where the dropdown shows it, then presses
// Delete. A list that does not show the preset just saved yet is older than the folder (the
// save's or the refresh's rebuild is still left to a render), so the artist presses Refresh and
// looks again; the host's drops empty the list at times, too. A render may rebuild the dropdown
// just as the artist presses, when the plug-in refuses the press; the artist presses again.
void deleteAsTheArtist(testhost::Instance& in, const std::string& name, const std::string& justSaved) {
    for (int attempt = 0; attempt < kDeleteAttempts && onDisk(name); ++attempt) {
        const std::vector<std::string> shown = in.choiceOptions("preset_list");
        const auto names = shown.begin() + static_cast<long>(std::min<size_t>(2, shown.size()));
        const auto listed = std::find(names, shown.end(), name);
        if (listed == shown.end() || std::find(names, shown.end(), justSaved) == shown.end()) {
            EXPECT_EQ(in.pressButton("refresh_presets"), kOfxStatOK);
            continue;
        }
        EXPECT_EQ(in.setParam("preset_list", static_cast<int>(listed - shown.begin())), kOfxStatOK);
        EXPECT_EQ(in.pressButton("delete_preset"), kOfxStatOK);
    }
    EXPECT_FALSE(onDisk(name)) << name << " was never deleted";
}

TEST(HealingConcurrent, TheArtistsPressesDuringHealingRendersNeverDeadlockAndTakeEffect) {
    testenv::FakeDialog zenity("zenity");  // the refused presses' message boxes
    for (const HostWay& way : kHostWays) {
        SCOPED_TRACE(wayName(way));
        writeUserPreset("one", 2);
        Fixture f(testhost::HostIdentity::fusion());
        testhost::Instance& in = *f.instance;
        f.session.host.setHoldLockAcrossInstanceChanges(way.lock);
        f.session.host.setAnswerPluginWritesInsideTheWrite(way.answerInside);
        in.clip("Source").setImage(testhost::Image::rgbaFloat(4, 4, {0, 0, 0, 1}));
        std::atomic<int> failedRenders{0};
        std::atomic<int> shownAgain{0};  // renders after which a dropped dropdown showed options
        finishesOrFails(wayName(way), [&] {
            std::atomic<bool> artistDone{false};
            std::vector<std::thread> renders;
            for (int t = 0; t < kRenderThreads; ++t) {
                renders.emplace_back([&] {
                    while (!artistDone.load()) {
                        in.dropChoiceOptions("preset_list");
                        if (in.render(testhost::RenderRequest{}) != kOfxStatOK) ++failedRenders;
                        if (in.choiceOptionCount("preset_list") > 0) ++shownAgain;
                    }
                });
            }
            for (int round = 0; round < kArtistRounds; ++round) {
                EXPECT_EQ(in.setParam("preset_name", lookName(round)), kOfxStatOK);
                EXPECT_EQ(in.pressButton("save_preset"), kOfxStatOK);
                EXPECT_EQ(in.pressButton("refresh_presets"), kOfxStatOK);
                if (round > 0) deleteAsTheArtist(in, lookName(round - 1), lookName(round));
            }
            artistDone.store(true);
            for (std::thread& t : renders) t.join();
        });
        EXPECT_EQ(failedRenders.load(), 0);
        // The host's drops kept the dropdown being rebuilt while the artist worked.
        EXPECT_GT(shownAgain.load(), 0);
        // A render heals what the host dropped after the last rebuild.
        renderOnce(in);
        const std::string kept = lookName(kArtistRounds - 1);
        EXPECT_EQ(options(in, "preset_list"), "Select from 2 presets|>> Load Defaults <<|" + kept + "|one");
        // A render that set a value would show here ("parameter ... written during render").
        for (const std::string& e : f.session.host.protocolErrors()) ADD_FAILURE() << e;
    }
}

// Without factory presets the factory dropdown stays hidden and unhealed; a refresh that finds
// presets shows it again.
TEST(HealingFactory, AHiddenFactoryDropdownReturnsWithARefreshThatFindsPresets) {
    Fixture f(testhost::HostIdentity::fusion());
    testhost::Instance& in = *f.instance;
    EXPECT_EQ(presettest::secret(in, "factory_preset_list"), 1);
    ASSERT_EQ(in.pressButton("refresh_presets"), kOfxStatOK);
    EXPECT_EQ(options(in, "factory_preset_list"), "(no presets)");
    renderOnce(in);
    EXPECT_TRUE(f.session.containing("'factory_preset_list' option count").empty());

    const FactoryPresetsRemovedAfter factoryPresets;
    writeFactoryPreset("Bold", 5);
    ASSERT_EQ(in.pressButton("refresh_presets"), kOfxStatOK);
    EXPECT_EQ(options(in, "factory_preset_list"), kBoldOnly);
    EXPECT_EQ(presettest::secret(in, "factory_preset_list"), 0);
}

}  // namespace
