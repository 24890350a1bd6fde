// Preset controls of an instance on dropdown hosts, through the test host: Fusion builds the
// dropdowns at run time, Nuke has them filled at describe time.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/presets/PresetSession.h"
#include "tests/support/CommaDecimalLocale.h"
#include "tests/support/FakeDialog.h"

namespace {

using presettest::Fixture;
using presettest::Sandbox;
using presettest::options;
using Args = std::vector<std::string>;

::testing::Environment* const cleanup = ::testing::AddGlobalTestEnvironment(new probe::LogFilesCleanup);

std::string userFile(const std::string& name) { return Sandbox::get().userFolder() + "/" + name + ".xml"; }

std::string entries(const std::string& folder) {
    std::string out;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) out += entry.path().filename().string() + ";";
    return out;
}

void saveAs(Fixture& f, const std::string& name) {
    ASSERT_EQ(f.instance->setParam("preset_name", name), kOfxStatOK);
    ASSERT_EQ(f.instance->pressButton("save_preset"), kOfxStatOK);
}

TEST(DropdownPresets, SaveRefreshLoadAndDelete) {
    Fixture f(testhost::HostIdentity::fusion());
    testhost::Instance& in = *f.instance;
    ASSERT_EQ(in.setParam("steps", 7), kOfxStatOK);
    saveAs(f, "look.xml");  // a typed ".xml" is not doubled
    ASSERT_TRUE(std::filesystem::exists(userFile("look")));
    EXPECT_EQ(options(in, "preset_list"), "Select from 1 preset|>> Load Defaults <<|look");
    EXPECT_EQ(in.paramInt("preset_list"), 2);
    saveAs(f, "Alpha");
    EXPECT_EQ(options(in, "preset_list"), "Select from 2 presets|>> Load Defaults <<|Alpha|look");
    EXPECT_EQ(in.paramInt("preset_list"), 2);
    // The host echoes the plug-in's own selections back as changes; none of them loads.
    EXPECT_TRUE(f.session.containing("Loading preset from").empty()) << f.session.show("Loading preset");

    // A preset added behind the plug-in's back shows after a refresh, which keeps the choice.
    presettest::writeFile(userFile("Zed"), presettest::presetText(presettest::intParam("steps", 9)));
    ASSERT_EQ(in.pressButton("refresh_presets"), kOfxStatOK);
    EXPECT_EQ(options(in, "preset_list"), "Select from 3 presets|>> Load Defaults <<|Alpha|Zed|look");
    EXPECT_EQ(in.paramInt("preset_list"), 2);

    ASSERT_EQ(in.setParam("steps", 1), kOfxStatOK);
    f.session.mark();
    ASSERT_EQ(in.setParam("preset_list", 4), kOfxStatOK);
    EXPECT_EQ(in.paramInt("steps"), 7);
    EXPECT_TRUE(f.session.logged("[INFO] Loading preset from dropdown: look (index 4)"));
    ASSERT_EQ(in.setParam("preset_list", 3), kOfxStatOK);
    EXPECT_EQ(in.paramInt("steps"), 9);

    ASSERT_EQ(in.pressButton("delete_preset"), kOfxStatOK);
    EXPECT_FALSE(std::filesystem::exists(userFile("Zed")));
    EXPECT_EQ(options(in, "preset_list"), "Select from 2 presets|>> Load Defaults <<|Alpha|look");
    EXPECT_EQ(in.paramInt("preset_list"), 0);
    EXPECT_TRUE(f.session.host.protocolErrors().empty()) << f.session.host.protocolErrors().front();
}

TEST(DropdownPresets, LoadDefaultsAndFactoryPresets) {
    testenv::FakeDialog zenity("zenity");
    presettest::writeFile(Sandbox::get().factoryFolder() + "/Bold.xml",
                          presettest::presetText(presettest::intParam("steps", 5)));
    Fixture f(testhost::HostIdentity::fusion());
    testhost::Instance& in = *f.instance;
    saveAs(f, "mine");
    ASSERT_EQ(in.paramInt("preset_list"), 2);
    // Fusion's factory dropdown is filled at describe time as well; the first name is index 1.
    EXPECT_EQ(options(in, "factory_preset_list"), "Select from 1 preset|Bold");
    ASSERT_EQ(in.setParam("factory_preset_list", 1), kOfxStatOK);
    EXPECT_EQ(in.paramInt("steps"), 5);
    EXPECT_TRUE(f.session.logged("[INFO] Factory preset loaded: Bold (1 parameters applied)"));
    // The user's dropdown no longer names a preset: the values are the factory preset's.
    EXPECT_EQ(in.paramInt("preset_list"), 0);
    EXPECT_EQ(in.paramInt("factory_preset_list"), 1);
    // Deleting while a factory preset shows deletes nothing, and says so.
    ASSERT_EQ(in.pressButton("delete_preset"), kOfxStatOK);
    EXPECT_TRUE(f.session.logged("[INFO] Cannot delete factory presets - select a user preset to delete"));
    EXPECT_TRUE(std::filesystem::exists(userFile("mine")));
    const Args warning = {"--warning", "--no-markup", "--title=Delete Preset",
                          "--text=Cannot delete factory presets - select a user preset to delete"};
    EXPECT_EQ(zenity.calls(), std::vector<Args>{warning});

    ASSERT_EQ(in.setParam("preset_list", 1), kOfxStatOK);
    EXPECT_EQ(in.paramInt("steps"), 3);
    EXPECT_DOUBLE_EQ(in.paramDouble("centre", 1), -0.5);
    EXPECT_EQ(in.paramInt("preset_list"), 0);
    EXPECT_EQ(in.paramInt("factory_preset_list"), 0);
    std::filesystem::remove(Sandbox::get().factoryFolder() + "/Bold.xml");
}

// Every kind of definition parameter goes into a preset, back to its definition default with
// "Load Defaults", and back to the saved value when the preset is loaded.
TEST(DropdownPresets, EveryKindIsSavedResetToItsDefaultAndLoaded) {
    Fixture f(testhost::HostIdentity::fusion());
    testhost::Instance& in = *f.instance;
    struct Numbers {
        const char* name;
        std::vector<double> changed;
        std::vector<double> byDefault;
    };
    const Numbers numbers[] = {
        {"spread", {1.5}, {2.9}},
        {"centre", {0.125, 0.75}, {0.25, -0.5}},
        {"shift", {0.25, 0.5, 0.75}, {1, 2, 3}},  // declared 0 to 1 per axis; its defaults lie outside
        {"tint", {0.9, 0.8, 0.7}, {0.1, 0.2, 0.3}},
        {"tint_alpha", {0.25, 0.125, 0.5, 1}, {0.4, 0.5, 0.6, 0.7}},
        {"glow", {0.25, 0.125, 0.5, 0.375}, {0.2, 0.4, 0.6, 1}},  // three defaults: alpha 1
    };
    const auto expectValues = [&](bool changed) {
        EXPECT_EQ(in.paramInt("steps"), changed ? 9 : 3);
        EXPECT_EQ(in.paramInt("mode"), changed ? 2 : 1);
        EXPECT_EQ(in.paramBool("enabled"), !changed);
        EXPECT_EQ(in.paramString("caption"), changed ? "changed" : "hello");
        for (const Numbers& n : numbers) {
            const std::vector<double>& want = changed ? n.changed : n.byDefault;
            for (size_t i = 0; i < want.size(); ++i) {
                // Vector components pass through float on their way to the host.
                EXPECT_NEAR(in.paramDouble(n.name, static_cast<int>(i)), want[i], 1e-6) << n.name << "[" << i << "]";
            }
        }
    };
    for (const Numbers& n : numbers) ASSERT_EQ(in.setParam(n.name, n.changed), kOfxStatOK) << n.name;
    ASSERT_EQ(in.setParam("steps", 9), kOfxStatOK);
    ASSERT_EQ(in.setParam("mode", 2), kOfxStatOK);
    ASSERT_EQ(in.setParam("enabled", false), kOfxStatOK);
    ASSERT_EQ(in.setParam("caption", "changed"), kOfxStatOK);
    saveAs(f, "every");

    ASSERT_EQ(in.setParam("preset_list", 1), kOfxStatOK);
    expectValues(false);
    ASSERT_EQ(in.setParam("preset_list", 2), kOfxStatOK);
    expectValues(true);
}

// The host's dropdown no longer shows the name the plug-in's list has at that index: the
// preset the user saw is not the one the plug-in would act on, so nothing is loaded or deleted.
TEST(DropdownPresets, AnIndexWhoseOptionTextDiffersFromTheNameIsRefused) {
    testenv::FakeDialog zenity("zenity");
    Fixture f(testhost::HostIdentity::fusion());
    testhost::Instance& in = *f.instance;
    saveAs(f, "look");
    in.param("preset_list")->props().setString(kOfxParamPropChoiceOption, "other", 2);
    f.session.mark();
    ASSERT_EQ(in.setParam("preset_list", 2), kOfxStatOK);
    const std::string refusal =
        "'preset_list' shows something else at index 2 than preset 'look' - refresh the presets and choose again";
    EXPECT_EQ(f.session.show("[ERROR]"), "[ERROR] " + refusal + "\n");
    ASSERT_EQ(in.pressButton("delete_preset"), kOfxStatOK);
    EXPECT_TRUE(std::filesystem::exists(userFile("look")));
    const std::vector<Args> boxes = {{"--error", "--no-markup", "--title=Load Preset", "--text=" + refusal},
                                     {"--error", "--no-markup", "--title=Delete Preset", "--text=" + refusal}};
    EXPECT_EQ(zenity.calls(), boxes);
}

TEST(DropdownPresets, NamesThatCannotBePresetFilesAreRefused) {
    testenv::FakeDialog zenity("zenity");
    Fixture f(testhost::HostIdentity::fusion());
    // Blanks alone would be saved as an entry of the dropdown that shows nothing.
    for (const char* name : {"../escape", ".hidden", "a\\b", "   "}) {
        SCOPED_TRACE(name);
        f.session.mark();
        saveAs(f, name);
        EXPECT_EQ(f.session.containing("[ERROR] Preset not saved: ").size(), 1u) << f.session.show("[ERROR]");
    }
    EXPECT_FALSE(std::filesystem::exists(Sandbox::get().userFolder()));
}

// On a dropdown host the artist pressed a button or picked a preset and waits for something to
// happen: a press that fails says why in a message box, with the reason the log gives.
TEST(DropdownPresets, APressThatFailsIsAnsweredWithAMessageBox) {
    struct FailedPress {
        const char* what;
        std::function<void(Fixture&)> press;
        Args box;
    };
    const std::string damaged = userFile("damaged"), gone = userFile("gone"), kept = userFile("kept");
    const std::string damagedFactory = Sandbox::get().factoryFolder() + "/Damaged.xml";
    const FailedPress kPresses[] = {
        {"refused name", [](Fixture& f) { saveAs(f, "../escape"); },
         {"--error", "--no-markup", "--title=Save Preset",
          "--text=Preset not saved: A preset name cannot contain '/' or '\\'."}},
        {"save that cannot write",
         [](Fixture& f) {
             f.session.run("presetWriteFault", "temporary");
             saveAs(f, "kept");
             f.session.run("presetWriteFault", "none");
         },
         {"--error", "--no-markup", "--title=Save Preset", "--text=Could not write the preset file:\n" + kept}},
        {"damaged file",
         [&](Fixture& f) {
             presettest::writeFile(damaged, "<preset><parameters>");
             ASSERT_EQ(f.instance->pressButton("refresh_presets"), kOfxStatOK);
             ASSERT_EQ(f.instance->setParam("preset_list", 2), kOfxStatOK);
         },
         {"--error", "--no-markup", "--title=Load Preset", "--text=The file is not valid preset XML.\n" + damaged}},
        {"delete that fails",
         [&](Fixture& f) {
             saveAs(f, "gone");
             std::filesystem::remove(gone);  // behind the plug-in's back
             ASSERT_EQ(f.instance->pressButton("delete_preset"), kOfxStatOK);
         },
         {"--error", "--no-markup", "--title=Delete Preset", "--text=Could not delete the preset file:\n" + gone}},
        {"factory preset that cannot be loaded",
         [&](Fixture& f) {
             presettest::writeFile(damagedFactory, "<preset><parameters>");
             ASSERT_EQ(f.instance->pressButton("refresh_presets"), kOfxStatOK);
             ASSERT_EQ(presettest::options(*f.instance, "factory_preset_list"), "Select from 1 preset|Damaged");
             ASSERT_EQ(f.instance->setParam("factory_preset_list", 1), kOfxStatOK);
         },
         {"--error", "--no-markup", "--title=Load Factory Preset",
          "--text=The file is not valid preset XML.\n" + damagedFactory}},
    };
    for (const FailedPress& p : kPresses) {
        SCOPED_TRACE(p.what);
        testenv::FakeDialog zenity("zenity");
        Fixture f(testhost::HostIdentity::fusion());
        p.press(f);
        EXPECT_EQ(zenity.calls(), std::vector<Args>{p.box});
        EXPECT_TRUE(f.session.containing("message box could not be shown").empty());
    }
    std::filesystem::remove(damagedFactory);  // the factory folder is shared by the whole file
}

// Loading a preset never runs the framework's own actions: the stored dropdown, button and audio
// file are not applied (no second load, no analysis), the rest is.
TEST(DropdownPresets, FrameworkControlsInAPresetAreNotApplied) {
    Fixture f(testhost::HostIdentity::fusion());
    testhost::Instance& in = *f.instance;
    presettest::writeFile(userFile("odd"),
                          presettest::presetText(presettest::intParam("preset_list", 3) + presettest::intParam("steps", 8) +
                                                 presettest::intParam("load_preset", 1) +
                                                 "<param name=\"audio_file\" type=\"string\" value=\"/a.wav\"/>"));
    ASSERT_EQ(in.setParam("preset_name", "odd"), kOfxStatOK);
    f.session.mark();
    // No form describes "load_preset"; a host may still send it.
    ASSERT_EQ(in.notifyChanged("load_preset", kOfxTypeParameter, kOfxChangeUserEdited), kOfxStatOK);
    EXPECT_EQ(in.paramInt("steps"), 8);
    EXPECT_EQ(in.paramInt("preset_list"), 0);
    EXPECT_EQ(f.session.containing("Loading preset from: ").size(), 1u);
    EXPECT_TRUE(f.session.containing("Preset dropdown changed").empty());
    EXPECT_TRUE(f.session.containing("[ERROR]").empty()) << f.session.show("[ERROR]");
}

TEST(DropdownPresets, ASaveUnderACommaDecimalLocaleReadsBackExactly) {
    Fixture f(testhost::HostIdentity::fusion());
    testhost::Instance& in = *f.instance;
    testlocale::CommaDecimalLocale comma;
    if (!comma.isActive()) GTEST_SKIP() << "no comma-decimal locale installed";
    ASSERT_EQ(in.setParam("spread", 2.75), kOfxStatOK);
    saveAs(f, "comma");
    EXPECT_NE(presettest::readFile(userFile("comma")).find("name=\"spread\" type=\"float\" value=\"2.75\""),
              std::string::npos);
    ASSERT_EQ(in.setParam("spread", 0.0), kOfxStatOK);
    ASSERT_EQ(in.setParam("preset_list", 2), kOfxStatOK);
    EXPECT_EQ(in.paramDouble("spread"), 2.75);
}

TEST(DropdownPresets, AFailedWriteKeepsTheOldPresetAndSaysSo) {
    testenv::FakeDialog zenity("zenity");
    Fixture f(testhost::HostIdentity::fusion());
    testhost::Instance& in = *f.instance;
    ASSERT_EQ(in.setParam("steps", 4), kOfxStatOK);
    saveAs(f, "keep");
    const std::string before = presettest::readFile(userFile("keep"));
    ASSERT_EQ(in.setParam("steps", 6), kOfxStatOK);
    for (const char* fault : {"temporary", "rename"}) {
        SCOPED_TRACE(fault);
        f.session.run("presetWriteFault", fault);
        f.session.mark();
        saveAs(f, "keep");
        f.session.run("presetWriteFault", "none");
        EXPECT_EQ(presettest::readFile(userFile("keep")), before);
        EXPECT_EQ(f.session.containing("[ERROR] Failed to save preset: " + userFile("keep")).size(), 1u);
    }
    // No temporary file is left beside the preset.
    EXPECT_EQ(entries(Sandbox::get().userFolder()), "keep.xml;");
}

TEST(DropdownPresets, ARegularFileWhereThePresetFolderShouldBeFailsTheSave) {
    testenv::FakeDialog zenity("zenity");
    Fixture f(testhost::HostIdentity::fusion());
    presettest::writeFile(Sandbox::get().homeFolder() + "/.config/tessaryvfx/presets", "not a folder");
    saveAs(f, "look");
    EXPECT_EQ(f.session.containing("[ERROR] Failed to create preset directory: ").size(), 1u)
        << f.session.show("[ERROR]");
    EXPECT_TRUE(f.session.containing("Preset saved").empty());
    EXPECT_EQ(zenity.calls(), (std::vector<Args>{{"--error", "--no-markup", "--title=Save Preset",
                                                  "--text=Could not create the preset folder:\n" +
                                                      Sandbox::get().userFolder()}}));
}

// Nuke fills the dropdowns at describe time: the instance only keeps its name lists, and a render
// rebuilds nothing.
TEST(DropdownPresets, PrePopulatedHostsGetTheirListsAtDescribeAndNoHealing) {
    presettest::writeFile(Sandbox::get().userFolder() + "/one.xml", presettest::presetText(presettest::intParam("steps", 2)));
    Fixture f(testhost::HostIdentity::nuke());
    testhost::Instance& in = *f.instance;
    EXPECT_EQ(options(in, "preset_list"), "Select from 1 preset|>> Load Defaults <<|one");
    EXPECT_EQ(presettest::secret(in, "factory_preset_list"), 1);
    EXPECT_EQ(in.param("refresh_presets"), nullptr);
    in.param("preset_list")->props().setStrings(kOfxParamPropChoiceOption, {});
    in.clip("Source").setImage(testhost::Image::rgbaFloat(4, 4, {0, 0, 0, 1}));
    in.render(testhost::RenderRequest{});
    EXPECT_TRUE(f.session.logged("[INFO] Preset name vectors populated: 1 user, 0 factory"));
    EXPECT_TRUE(f.session.containing("option count").empty());
    EXPECT_EQ(options(in, "preset_list"), "");
}

}  // namespace
