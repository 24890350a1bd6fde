// The render-time heal of the preset dropdowns on hosts whose dropdowns the instance builds
// (Fusion, Resolve), through the test host.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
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

::testing::Environment* const cleanup = ::testing::AddGlobalTestEnvironment(new probe::LogFilesCleanup);

constexpr char kHealLine[] = "[INFO] 'preset_list' option count 0 != expected 3 — rebuilding (host wipe/stale)";
constexpr char kTwoOptions[] = "Select from 1 preset|>> Load Defaults <<|one";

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
        presettest::writeFile(Sandbox::get().userFolder() + "/one.xml",
                              presettest::presetText(presettest::intParam("steps", 2)));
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
    presettest::writeFile(Sandbox::get().userFolder() + "/one.xml",
                          presettest::presetText(presettest::intParam("steps", 2)));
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
    {"refresh_presets", [](testhost::Instance&) {},
     [] {
         presettest::writeFile(Sandbox::get().userFolder() + "/two.xml",
                               presettest::presetText(presettest::intParam("steps", 4)));
     },
     "Select from 2 presets|>> Load Defaults <<|one|two"},
    {"save_preset", [](testhost::Instance& in) { EXPECT_EQ(in.setParam("preset_name", "two"), kOfxStatOK); }, [] {},
     "Select from 2 presets|>> Load Defaults <<|one|two"},
    {"delete_preset", [](testhost::Instance& in) { EXPECT_EQ(in.setParam("preset_list", 2), kOfxStatOK); }, [] {},
     "(no presets found)|>> Load Defaults <<"},
};

// A Fusion instance with the user preset "one" (steps 2) and a source image, on a host that
// holds its lock across instance changes or not.
std::unique_ptr<Fixture> fusionWithOnePreset(bool hostLock) {
    presettest::writeFile(Sandbox::get().userFolder() + "/one.xml",
                          presettest::presetText(presettest::intParam("steps", 2)));
    auto f = std::make_unique<Fixture>(testhost::HostIdentity::fusion());
    f->session.host.setHoldLockAcrossInstanceChanges(hostLock);
    f->instance->clip("Source").setImage(testhost::Image::rgbaFloat(4, 4, {0, 0, 0, 1}));
    return f;
}

// A render of its own thread whose dropdown rebuild the probe holds inside the host call that
// resets the options (armed before the render starts). Whatever the test does meanwhile, the
// hold ends and the render is joined when this goes out of scope.
class HeldRender {
public:
    HeldRender(probe::Session& session, testhost::Instance& in) : session(session) {
        session.run("holdNextPropertyReset");
        thread = std::thread([this, &in] { rendered = in.render(testhost::RenderRequest{}); });
    }
    ~HeldRender() {
        session.run("releaseHold");
        if (thread.joinable()) thread.join();
        session.run("endHold");
    }
    HeldRender(const HeldRender&) = delete;
    HeldRender& operator=(const HeldRender&) = delete;

    // Waits for the hold numbered `count` (the first one unless given).
    bool held(int count = 1) { return session.run("waitUntilHeld", std::to_string(count)) == "held"; }
    bool stillHeld() { return session.run("holdState") == "holding"; }
    // Option texts any thread read from the host while the render was held inside its reset.
    int optionTextsReadWhileHeld() { return std::stoi(session.run("optionTextsReadWhileHeld")); }
    void release() { session.run("releaseHold"); }
    // The render's next reset is held too once this one is released.
    void holdAgain() { session.run("holdAgain"); }
    OfxStatus finish() {
        release();
        thread.join();
        return rendered;
    }

private:
    probe::Session& session;
    std::thread thread;
    OfxStatus rendered = kOfxStatFailed;
};

TEST(HealingConcurrent, APressDuringARendersRebuildLeavesItToTheRenderWithoutWaiting) {
    for (bool hostLock : {true, false}) {
        for (const PressCase& c : kPresses) {
            SCOPED_TRACE(std::string(c.button) + ", " + lockName(hostLock));
            std::unique_ptr<Fixture> scene = fusionWithOnePreset(hostLock);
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
    for (bool hostLock : {true, false}) {
        SCOPED_TRACE(lockName(hostLock));
        std::unique_ptr<Fixture> scene = fusionWithOnePreset(hostLock);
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

// A host that refuses parameter writes on render threads and takes them in instance changes:
// a press left to a render, whose writes are then refused, is not lost. The next instance
// change on the artist's thread carries it out, and "My Presets" lists what is on disk.
TEST(HealingConcurrent, APressLeftToARenderWhoseWritesAreRefusedIsCarriedOutByTheNextChange) {
    for (const PressCase& c : kPresses) {
        SCOPED_TRACE(c.button);
        std::unique_ptr<Fixture> scene = fusionWithOnePreset(false);
        Fixture& f = *scene;
        testhost::Instance& in = *f.instance;
        c.before(in);
        f.session.host.setRefuseParamWritesOnRenderThreads(true);
        makeStale(in);
        f.session.mark();
        finishesOrFails(c.button, [&] {
            HeldRender render(f.session, in);
            ASSERT_TRUE(render.held());
            c.whileHeld();
            EXPECT_EQ(in.pressButton(c.button), kOfxStatOK);
            EXPECT_EQ(render.finish(), kOfxStatOK);
        });
        EXPECT_FALSE(f.session.host.refusedParamWrites().empty());
        // Another render cannot show it either.
        renderOnce(in);
        EXPECT_NE(options(in, "preset_list"), c.listed);

        ASSERT_EQ(in.setParam("steps", 5), kOfxStatOK);
        EXPECT_EQ(options(in, "preset_list"), c.listed);
        EXPECT_EQ(in.paramInt("preset_list"), 0);
        EXPECT_FALSE(f.session.containing("[DEBUG] preset_list: carrying out the rebuild a render could not show").empty())
            << f.session.show("rebuild");
        EXPECT_TRUE(f.session.host.protocolErrors().empty()) << f.session.host.protocolErrors().front();
    }
}

// The render that carries out one press's rebuild is held inside it while the artist presses
// again: before it gives its turn back it carries out the second press too, so "My Presets"
// lists both presets added meanwhile.
TEST(HealingConcurrent, APressMadeWhileAnEarlierOneIsCarriedOutIsCarriedOutToo) {
    for (bool hostLock : {true, false}) {
        SCOPED_TRACE(lockName(hostLock));
        std::unique_ptr<Fixture> scene = fusionWithOnePreset(hostLock);
        Fixture& f = *scene;
        testhost::Instance& in = *f.instance;
        makeStale(in);
        f.session.mark();
        finishesOrFails("two presses during one render", [&] {
            HeldRender render(f.session, in);
            ASSERT_TRUE(render.held(1));  // the render's own heal
            presettest::writeFile(Sandbox::get().userFolder() + "/two.xml",
                                  presettest::presetText(presettest::intParam("steps", 4)));
            EXPECT_EQ(in.pressButton("refresh_presets"), kOfxStatOK);
            render.holdAgain();
            render.release();
            ASSERT_TRUE(render.held(2));  // the rebuild the first press asked for
            presettest::writeFile(Sandbox::get().userFolder() + "/three.xml",
                                  presettest::presetText(presettest::intParam("steps", 6)));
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
    presettest::writeFile(Sandbox::get().userFolder() + "/one.xml",
                          presettest::presetText(presettest::intParam("steps", 2)));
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

// Four threads render one instance while the host keeps dropping the options of "My Presets",
// so renders keep rebuilding it, and the artist saves, refreshes and deletes presets on a fifth
// thread, on a host that holds its lock across the artist's changes and one that does not.
// Nothing waits for ever, no render sets a value, and the dropdown lists what is on disk.
constexpr int kRenderThreads = 4;
constexpr int kArtistRounds = 5;
constexpr int kDeleteAttempts = 200;

std::string lookName(int round) { return "look" + std::to_string(round); }

bool onDisk(const std::string& name) {
    return std::filesystem::exists(Sandbox::get().userFolder() + "/" + name + ".xml");
}

// The artist chooses a preset in the dropdown and deletes it. A render may be rebuilding the
// dropdown at that moment, when the plug-in refuses the press; the artist presses again.
void deleteAsTheArtist(testhost::Instance& in, const std::string& name) {
    for (int attempt = 0; attempt < kDeleteAttempts && onDisk(name); ++attempt) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Sandbox::get().userFolder()))
            names.push_back(entry.path().stem().string());
        std::sort(names.begin(), names.end());
        const int index = static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin()) + 2;
        EXPECT_EQ(in.setParam("preset_list", index), kOfxStatOK);
        EXPECT_EQ(in.pressButton("delete_preset"), kOfxStatOK);
    }
    EXPECT_FALSE(onDisk(name)) << name << " was never deleted";
}

TEST(HealingConcurrent, TheArtistsPressesDuringHealingRendersNeverDeadlockAndTakeEffect) {
    testenv::FakeDialog zenity("zenity");  // the refused presses' message boxes
    for (bool hostLock : {true, false}) {
        SCOPED_TRACE(lockName(hostLock));
        presettest::writeFile(Sandbox::get().userFolder() + "/one.xml",
                              presettest::presetText(presettest::intParam("steps", 2)));
        Fixture f(testhost::HostIdentity::fusion());
        testhost::Instance& in = *f.instance;
        f.session.host.setHoldLockAcrossInstanceChanges(hostLock);
        in.clip("Source").setImage(testhost::Image::rgbaFloat(4, 4, {0, 0, 0, 1}));
        std::atomic<int> failedRenders{0};
        std::atomic<int> shownAgain{0};  // renders after which a dropped dropdown showed options
        finishesOrFails(lockName(hostLock), [&] {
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
                if (round > 0) deleteAsTheArtist(in, lookName(round - 1));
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

    presettest::writeFile(Sandbox::get().factoryFolder() + "/Bold.xml",
                          presettest::presetText(presettest::intParam("steps", 5)));
    ASSERT_EQ(in.pressButton("refresh_presets"), kOfxStatOK);
    EXPECT_EQ(options(in, "factory_preset_list"), "Select from 1 preset|Bold");
    EXPECT_EQ(presettest::secret(in, "factory_preset_list"), 0);
    std::filesystem::remove(Sandbox::get().factoryFolder() + "/Bold.xml");
}

}  // namespace
