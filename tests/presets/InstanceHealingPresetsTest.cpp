// The render-time heal of the preset dropdowns on hosts whose dropdowns the instance builds
// (Fusion, Resolve), through the test host.
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/presets/PresetSession.h"
#include "tests/support/FakeDialog.h"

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

// The artist presses "Refresh" while a render's heal is half-way through rebuilding "My
// Presets": the refresh waits for that rebuild and then runs, so the preset added in the
// meantime shows. (The probe holds the heal inside its first host call until a rebuild starts
// waiting for it.)
TEST(HealingConcurrent, ARefreshDuringARendersRebuildWaitsForItAndRuns) {
    presettest::writeFile(Sandbox::get().userFolder() + "/one.xml",
                          presettest::presetText(presettest::intParam("steps", 2)));
    Fixture f(testhost::HostIdentity::fusion());
    testhost::Instance& in = *f.instance;
    in.clip("Source").setImage(testhost::Image::rgbaFloat(4, 4, {0, 0, 0, 1}));
    wipe(in);
    f.session.run("holdNextPropertyReset");
    OfxStatus rendered = kOfxStatFailed;
    std::thread render([&] { rendered = in.render(testhost::RenderRequest{}); });
    struct EndHold {
        probe::Session& session;
        std::thread& thread;
        ~EndHold() {
            session.run("releaseHold");
            if (thread.joinable()) thread.join();
            session.run("endHold");
        }
    } endHold{f.session, render};

    ASSERT_EQ(f.session.run("waitUntilHeld"), "held");
    presettest::writeFile(Sandbox::get().userFolder() + "/two.xml",
                          presettest::presetText(presettest::intParam("steps", 4)));
    ASSERT_EQ(in.pressButton("refresh_presets"), kOfxStatOK);
    f.session.run("releaseHold");
    render.join();

    EXPECT_EQ(rendered, kOfxStatOK);
    EXPECT_EQ(options(in, "preset_list"), "Select from 2 presets|>> Load Defaults <<|one|two");
    EXPECT_EQ(f.session.containing("preset_list rebuild waits for the running one").size(), 1u)
        << f.session.show("rebuild");
    EXPECT_TRUE(f.session.containing("rebuild skipped").empty()) << f.session.show("rebuild");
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
