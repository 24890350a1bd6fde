// Preset controls of an instance on a host whose profile asks for file dialogs (Flame), through
// the test host, with a fake dialog program first on PATH that records its arguments.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/presets/PresetSession.h"
#include "tests/support/FakeDialog.h"

namespace {

using presettest::Fixture;
using presettest::Sandbox;
using Args = std::vector<std::string>;

::testing::Environment* const cleanup = ::testing::AddGlobalTestEnvironment(new probe::LogFilesCleanup);

// Joins a name onto the sandbox user folder with '/', so dialog answers and existence checks name
// the same files as the folder the save dialog opens in.
std::string userPath(const std::string& file) { return Sandbox::get().userFolder() + "/" + file; }

// Returns the host's status for the press; every press here expects kOfxStatOK even when the
// dialog is cancelled or fails, so outcomes are checked through files, log lines and recorded
// dialog calls.
OfxStatus press(Fixture& f, const char* button) { return f.instance->pressButton(button); }

TEST(FileDialogPresets, SaveAppendsXmlAndAsksBeforeReplacing) {
    testenv::FakeDialog zenity("zenity");
    Fixture f(testhost::HostIdentity::flame());
    testhost::Instance& in = *f.instance;
    // The value 6 lets the saved file be recognised by its int entry.
    ASSERT_EQ(in.setParam("steps", 6), kOfxStatOK);

    // The fake prints the path with a trailing newline, as the dialog program does; "mine" has no
    // extension, so the save writes mine.xml.
    zenity.answer(userPath("mine") + "\n");
    ASSERT_EQ(press(f, "save_preset_file"), kOfxStatOK);
    ASSERT_TRUE(std::filesystem::exists(userPath("mine.xml")));
    EXPECT_NE(presettest::readFile(userPath("mine.xml")).find("name=\"steps\" type=\"int\" value=\"6\""),
              std::string::npos);
    const std::string saved = presettest::readFile(userPath("mine.xml"));

    // The same name again: the question, declined; the file stays as it was.
    ASSERT_EQ(in.setParam("steps", 2), kOfxStatOK);
    // The second press gets "mine" again, as the question text naming mine.xml shows; the replace
    // question is then answered as declined.
    zenity.answerQuestions(1);
    f.session.mark();
    ASSERT_EQ(press(f, "save_preset_file"), kOfxStatOK);
    EXPECT_TRUE(f.session.logged("[INFO] Save Preset: overwrite declined for " + userPath("mine.xml")));
    // steps is now 2, yet the file is byte for byte what the first save wrote.
    EXPECT_EQ(presettest::readFile(userPath("mine.xml")), saved);

    // An upper-case extension is kept and asks nothing.
    zenity.answer(userPath("Upper.XML") + "\n");
    ASSERT_EQ(press(f, "save_preset_file"), kOfxStatOK);
    // Five calls in all mean neither Upper.XML press raised a question, although the second finds
    // Upper.XML already on disk.
    ASSERT_EQ(press(f, "save_preset_file"), kOfxStatOK);
    EXPECT_TRUE(std::filesystem::exists(userPath("Upper.XML")));
    EXPECT_FALSE(std::filesystem::exists(userPath("Upper.XML.xml")));

    // Order of calls: 0 and 1 are the first two save dialogs, 2 is the replace question, 3 and 4
    // are the Upper.XML dialogs.
    const std::vector<Args> calls = zenity.calls();
    ASSERT_EQ(calls.size(), 5u);
    // The dialog opens in the user folder (trailing '/') and filters on *.xml.
    EXPECT_EQ(calls[0], (Args{"--file-selection", "--save", "--title=Save Preset",
                              "--filename=" + Sandbox::get().userFolder() + "/",
                              "--file-filter=Preset files (*.xml) | *.xml"}));
    // --no-markup passes the file name as typed; --default-cancel makes cancel the default answer
    // of the replace question.
    EXPECT_EQ(calls[2], (Args{"--question", "--no-markup", "--default-cancel", "--title=Save Preset",
                              "--text=mine.xml already exists.\nReplace it?"}));
    EXPECT_EQ(calls[3][0], "--file-selection");
    EXPECT_EQ(calls[4][0], "--file-selection");
}

// Only '/' separates folders: a backslash in the chosen name is part of the file's name, in the
// file written and in the question that asks before replacing it.
TEST(FileDialogPresets, ABackslashInTheChosenNameBelongsToTheFileName) {
    testenv::FakeDialog zenity("zenity");
    Fixture f(testhost::HostIdentity::flame());
    // The C++ literal holds one backslash, so the chosen name is dark\look.
    zenity.answer(userPath("dark\\look") + "\n");
    ASSERT_EQ(press(f, "save_preset_file"), kOfxStatOK);
    EXPECT_TRUE(std::filesystem::exists(userPath("dark\\look.xml")));
    // No folder named "dark" was created from the part before the backslash.
    EXPECT_FALSE(std::filesystem::exists(userPath("dark")));
    zenity.answerQuestions(1);
    ASSERT_EQ(press(f, "save_preset_file"), kOfxStatOK);
    const std::vector<Args> calls = zenity.calls();
    // Two file dialogs and one question, declined, for the second press.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].back(), "--text=dark\\look.xml already exists.\nReplace it?");
}

TEST(FileDialogPresets, CancelDoesNothing) {
    testenv::FakeDialog zenity("zenity");
    Fixture f(testhost::HostIdentity::flame());
    // Empty output with exit status 1 is read as a cancel; this one answer serves both presses.
    zenity.answer("", 1);
    ASSERT_EQ(press(f, "save_preset_file"), kOfxStatOK);
    ASSERT_EQ(press(f, "load_preset_file"), kOfxStatOK);
    EXPECT_TRUE(f.session.logged("[INFO] Save Preset: cancelled"));
    EXPECT_TRUE(f.session.logged("[INFO] Load Preset: cancelled"));
    // show prints any ERROR lines when the check fails.
    EXPECT_TRUE(f.session.containing("[ERROR]").empty()) << f.session.show("[ERROR]");
}

// A dialog that answers with a relative name is a failed dialog: the save writes nothing into
// the host's working folder and the load reads nothing from it.
TEST(FileDialogPresets, ARelativeAnswerTouchesNothingInTheHostsWorkingFolder) {
    testenv::FakeDialog zenity("zenity");
    Fixture f(testhost::HostIdentity::flame());
    testenv::TempFolder work;
    // look.xml sets steps to 9, so a load that read it from the working folder would change steps.
    presettest::writeFile(work.path() + "/look.xml", presettest::presetText(presettest::intParam("steps", 9)));
    const std::filesystem::path saved = std::filesystem::current_path();
    // The working folder is changed so that a relative name would land in work; it is restored
    // before any check runs.
    std::filesystem::current_path(work.path());
    zenity.answer("rel-preset.xml\n");
    const OfxStatus save = press(f, "save_preset_file");
    zenity.answer("look.xml\n");
    const OfxStatus load = press(f, "load_preset_file");
    std::filesystem::current_path(saved);
    EXPECT_EQ(save, kOfxStatOK);
    EXPECT_EQ(load, kOfxStatOK);
    EXPECT_FALSE(std::filesystem::exists(work.path() + "/rel-preset.xml"));
    // Not even a temporary file is left beside the would-be target.
    EXPECT_FALSE(std::filesystem::exists(work.path() + "/rel-preset.xml.tmp"));
    // steps keeps 3, so look.xml's 9 was not applied.
    EXPECT_EQ(f.instance->paramInt("steps"), 3);
    EXPECT_TRUE(f.session.logged("[ERROR] Save Preset: no dialog available"));
    EXPECT_TRUE(f.session.logged("[ERROR] Load Preset: no dialog available"));
}

TEST(FileDialogPresets, LoadAppliesInOneEditBlock) {
    testenv::FakeDialog zenity("zenity");
    Fixture f(testhost::HostIdentity::flame());
    testhost::Instance& in = *f.instance;
    // Two parameters, matching the "(2 parameters applied)" in the log line below.
    presettest::writeFile(userPath("look.xml"), presettest::presetText(presettest::intParam("steps", 9) +
                                                                       presettest::intParam("mode", 2)));
    zenity.answer(userPath("look.xml") + "\n");
    ASSERT_EQ(press(f, "load_preset_file"), kOfxStatOK);
    EXPECT_EQ(in.paramInt("steps"), 9);
    EXPECT_EQ(in.paramInt("mode"), 2);
    ASSERT_FALSE(in.editBlocks().empty());
    EXPECT_EQ(in.editBlocks().back().name, "Load Preset");
    // The last edit block is named after the action and closed, so both values were set inside one
    // block.
    EXPECT_TRUE(in.editBlocks().back().closed);
    EXPECT_TRUE(f.session.logged("[INFO] Preset loaded from file: " + userPath("look.xml") + " (2 parameters applied)"));
}

// The warning names the other effect exactly as it is written, quotes and all, and reaches the
// dialog program as one argument with its line break.
TEST(FileDialogPresets, APresetOfAnotherEffectIsRefusedWithAWarningShownAsWritten) {
    testenv::FakeDialog zenity("zenity");
    Fixture f(testhost::HostIdentity::flame());
    presettest::writeFile(userPath("other.xml"),
                          presettest::presetText(presettest::intParam("steps", 9), "Other &quot;FX&quot; 'v2'"));
    zenity.answer(userPath("other.xml") + "\n");
    ASSERT_EQ(press(f, "load_preset_file"), kOfxStatOK);
    // Refused, so steps stays at 3.
    EXPECT_EQ(f.instance->paramInt("steps"), 3);
    const std::vector<Args> calls = zenity.calls();
    ASSERT_EQ(calls.size(), 2u);
    // The whole message, line break included, is one argument after the file dialog's call.
    EXPECT_EQ(calls[1], (Args{"--warning", "--no-markup", "--title=Load Preset",
                              "--text=This preset was saved from Other \"FX\" 'v2', not from Instance Probe.\n"
                              "Nothing was applied."}));
}

TEST(FileDialogPresets, AnUnreadableFileIsReportedWithItsStatus) {
    testenv::FakeDialog zenity("zenity");
    Fixture f(testhost::HostIdentity::flame());
    // Content that does not parse as XML at all.
    presettest::writeFile(userPath("bad.xml"), "not xml at all");
    zenity.answer(userPath("bad.xml") + "\n");
    ASSERT_EQ(press(f, "load_preset_file"), kOfxStatOK);
    const std::vector<Args> calls = zenity.calls();
    ASSERT_EQ(calls.size(), 2u);
    // The reason comes first and the full path follows on the next line.
    EXPECT_EQ(calls[1].back(), "--text=The file is not valid preset XML.\n" + userPath("bad.xml"));
}

// On file-dialog hosts the factory dropdown holds "Defaults" at index 1 and the presets from 2.
TEST(FileDialogPresets, FactoryDropdownWithDefaults) {
    // Written before the fixture is built, so the instance lists Bold from the start.
    presettest::writeFile(Sandbox::get().factoryFolder() + "/Bold.xml",
                          presettest::presetText(presettest::intParam("steps", 5)));
    Fixture f(testhost::HostIdentity::flame());
    testhost::Instance& in = *f.instance;
    // Index 0 is the summary line, 1 is Defaults, 2 is Bold.
    EXPECT_EQ(presettest::options(in, "factory_preset_list"), "Select from 1 preset|Defaults|Bold");
    ASSERT_EQ(in.setParam("factory_preset_list", 2), kOfxStatOK);
    EXPECT_EQ(in.paramInt("steps"), 5);
    // Picking a preset loads it (steps 5) and returns the dropdown to its summary line.
    EXPECT_EQ(in.paramInt("factory_preset_list"), 0);
    ASSERT_EQ(in.setParam("factory_preset_list", 1), kOfxStatOK);
    // Defaults brings steps back to 3.
    EXPECT_EQ(in.paramInt("steps"), 3);
    // Removed so later tests start with an empty factory folder.
    std::filesystem::remove(Sandbox::get().factoryFolder() + "/Bold.xml");
}

}  // namespace
