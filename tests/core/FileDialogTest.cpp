// File and message dialogs through fake zenity and kdialog programs that record their arguments.
#include "core/FileDialog.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/FakeDialog.h"
#include "tests/support/ScopedEnvironment.h"

namespace {

using Args = std::vector<std::string>;

const FileDialog::FileRequest kSave{"Save Preset", "/home/artist/presets/", "*.xml", "Preset files (*.xml)"};

// The text as the user should read it: quotes, markup characters and a line break.
const std::string kTricky = "\"it's\" <b>bold</b> & more\nsecond line";

TEST(FileDialog, ZenityGetsEachTextAsOneArgumentWithoutMarkup) {
    testenv::FakeDialog zenity("zenity");
    zenity.answer("/home/artist/presets/my look.xml\n");
    const FileDialog::FileChoice saved = FileDialog::saveFile(kSave);
    EXPECT_EQ(saved.outcome, FileDialog::Outcome::Chosen);
    EXPECT_EQ(saved.path, "/home/artist/presets/my look.xml");
    EXPECT_EQ(FileDialog::openFile(kSave).outcome, FileDialog::Outcome::Chosen);
    EXPECT_EQ(FileDialog::showMessage("Load Preset", kTricky, FileDialog::Icon::Warning),
              FileDialog::Outcome::Chosen);
    EXPECT_EQ(FileDialog::askYesNo("Save Preset", kTricky), FileDialog::Outcome::Chosen);

    const std::vector<Args> calls = zenity.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], (Args{"--file-selection", "--save", "--title=Save Preset", "--filename=/home/artist/presets/",
                              "--file-filter=Preset files (*.xml) | *.xml"}));
    EXPECT_EQ(calls[1], (Args{"--file-selection", "--title=Save Preset", "--filename=/home/artist/presets/",
                              "--file-filter=Preset files (*.xml) | *.xml"}));
    EXPECT_EQ(calls[2], (Args{"--warning", "--no-markup", "--title=Load Preset", "--text=" + kTricky}));
    EXPECT_EQ(calls[3], (Args{"--question", "--no-markup", "--default-cancel", "--title=Save Preset", "--text=" + kTricky}));
}

// kdialog has no plain-text switch: its texts go as escaped markup, so they show as written.
TEST(FileDialog, KDialogGetsItsTextsEscapedAsMarkup) {
    testenv::FakeDialog kdialog("kdialog");
    kdialog.answer("/tmp/a.xml\n");
    EXPECT_EQ(FileDialog::openFile(kSave).path, "/tmp/a.xml");
    EXPECT_EQ(FileDialog::showMessage("Load Preset", kTricky, FileDialog::Icon::Error), FileDialog::Outcome::Chosen);
    const std::vector<Args> calls = kdialog.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], (Args{"--title", "Save Preset", "--getopenfilename", "/home/artist/presets/",
                              "Preset files (*.xml)"}));
    EXPECT_EQ(calls[1], (Args{"--title", "Load Preset", "--error",
                              "<qt><p style=\"white-space:pre-wrap\">&quot;it&#39;s&quot; &lt;b&gt;bold&lt;/b&gt; "
                              "&amp; more<br/>second line</p></qt>"}));
}

TEST(FileDialog, CancelAndNoAreReportedAsCancelled) {
    testenv::FakeDialog zenity("zenity");
    zenity.answer("", 1);
    zenity.answerQuestions(1);
    EXPECT_EQ(FileDialog::saveFile(kSave).outcome, FileDialog::Outcome::Cancelled);
    EXPECT_EQ(FileDialog::askYesNo("Save Preset", "Replace it?"), FileDialog::Outcome::Cancelled);
    zenity.answer("", 5);
    EXPECT_EQ(FileDialog::openFile(kSave).outcome, FileDialog::Outcome::Failed);
}

TEST(FileDialog, WithoutADisplayOrAProgramNothingIsStarted) {
    {
        testenv::FakeDialog zenity("zenity");
        testenv::ScopedEnv noDisplay("DISPLAY", nullptr);
        testenv::ScopedEnv noWayland("WAYLAND_DISPLAY", nullptr);
        EXPECT_EQ(FileDialog::saveFile(kSave).outcome, FileDialog::Outcome::Unavailable);
        EXPECT_EQ(FileDialog::showMessage("t", "x", FileDialog::Icon::Info), FileDialog::Outcome::Unavailable);
        EXPECT_TRUE(zenity.calls().empty());
    }
    testenv::TempFolder empty;
    testenv::ScopedEnv path("PATH", empty.path());
    testenv::ScopedEnv display("DISPLAY", ":99");
    EXPECT_EQ(FileDialog::askYesNo("t", "x"), FileDialog::Outcome::Unavailable);
}

}  // namespace
