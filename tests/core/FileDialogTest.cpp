// File and message dialogs through fake zenity and kdialog programs that record their arguments.
#include "core/FileDialog.h"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/effect/LogCapture.h"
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

// Both file dialogs refuse a relative answer, with a line that says why.
TEST(FileDialog, ARelativeAnswerIsRefusedWithALogLine) {
    testlog::LogCapture log("file_dialog_relative");
    testenv::FakeDialog zenity("zenity");
    zenity.answer("rel-preset.xml\n");
    const FileDialog::FileChoice saved = FileDialog::saveFile(kSave);
    const FileDialog::FileChoice opened = FileDialog::openFile(kSave);
    EXPECT_EQ(saved.outcome, FileDialog::Outcome::Failed);
    EXPECT_EQ(saved.path, "");
    EXPECT_EQ(opened.outcome, FileDialog::Outcome::Failed);
    EXPECT_EQ(opened.path, "");
    const std::string line = "[ERROR] Dialog program gave an answer that is not an absolute path: " + zenity.path();
    EXPECT_EQ(log.errors(), (std::vector<std::string>{line, line}));
}

// A "zenity" of the test's own making first on PATH (the system folders follow, for the tools
// the script runs), with a display.
class ScriptedZenity {
public:
    explicit ScriptedZenity(const std::string& body)
        : path("PATH", bin.path() + ":/usr/bin:/bin"), display("DISPLAY", ":99") {
        const std::string script = bin.path() + "/zenity";
        std::ofstream(script) << "#!/bin/sh\necho $$ > '" << bin.path() << "/pid'\n" << body << "\n";
        ::chmod(script.c_str(), 0755);
    }
    // Ends what the dialog left running in its process group.
    ~ScriptedZenity() {
        std::ifstream in(bin.path() + "/pid");
        pid_t group = 0;
        if (in >> group && group > 1) ::kill(-group, SIGKILL);
    }

private:
    testenv::TempFolder bin;
    testenv::ScopedEnv path;
    testenv::ScopedEnv display;
};

// A desktop portal or wrapper keeps the dialog's standard output open long after the dialog
// has answered; the caller (the host's interface thread) must not wait for it.
TEST(FileDialog, AnswerIsTakenWhenTheDialogExitsEvenIfItsHelperHoldsTheOutput) {
    ScriptedZenity zenity("(exec sleep 20) &\nprintf '/home/artist/look.xml\\n'\nexit 0");
    const auto start = std::chrono::steady_clock::now();
    const FileDialog::FileChoice chosen = FileDialog::openFile(kSave);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(chosen.outcome, FileDialog::Outcome::Chosen);
    EXPECT_EQ(chosen.path, "/home/artist/look.xml");
}

// The answer is one line of at most a path's length; anything else is a failure, never a path.
TEST(FileDialog, AnAnswerThatIsNotOnePathIsAFailure) {
    const std::string longest(PATH_MAX - 1, 'a');
    struct Case {
        const char* name;
        std::string body;
        FileDialog::Outcome outcome;
        std::string path;
    };
    const Case cases[] = {
        {"longest path", "printf '/" + longest.substr(1) + "\\n'", FileDialog::Outcome::Chosen, "/" + longest.substr(1)},
        {"one byte too long", "printf '/" + longest + "\\n'", FileDialog::Outcome::Failed, ""},
        {"one byte too long, without the line break", "printf '/" + longest + "'", FileDialog::Outcome::Failed, ""},
        {"two lines", "printf '/tmp/a.xml\\n/tmp/b.xml\\n'", FileDialog::Outcome::Failed, ""},
        {"a flood, then exit", "head -c 100000 /dev/zero | tr '\\0' a", FileDialog::Outcome::Failed, ""},
        {"a flood without end", "exec yes /tmp/a.xml", FileDialog::Outcome::Failed, ""},
        // Read against the host's working folder, which the artist never chose.
        {"a relative path", "printf 'rel-preset.xml\\n'", FileDialog::Outcome::Failed, ""},
        {"a path below the working folder", "printf 'presets/look.xml\\n'", FileDialog::Outcome::Failed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedZenity zenity(c.body);
        const auto start = std::chrono::steady_clock::now();
        const FileDialog::FileChoice chosen = FileDialog::saveFile(kSave);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(chosen.outcome, c.outcome);
        EXPECT_EQ(chosen.path, c.path);
    }
}

}  // namespace
