// Where the preset controls of an instance keep user presets when HOME is missing or relative:
// the account's home folder, never the host's working folder; and when the account names no
// home either, every press says why in a message box.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/presets/PresetSession.h"
#include "tests/support/FakeDialog.h"

namespace {

using presettest::Fixture;
using Args = std::vector<std::string>;

::testing::Environment* const cleanup = ::testing::AddGlobalTestEnvironment(new probe::LogFilesCleanup);

constexpr char kNoFolder[] =
    "No user preset folder: HOME is not an absolute folder and the user account names no home folder.";

// The process works in a folder of its own for the scope, so a write relative to it shows.
class ScopedWorkingFolder {
public:
    ScopedWorkingFolder() : saved(std::filesystem::current_path()) { std::filesystem::current_path(folder.path()); }
    ~ScopedWorkingFolder() { std::filesystem::current_path(saved); }
    const std::string& path() const { return folder.path(); }

private:
    testenv::TempFolder folder;
    std::filesystem::path saved;
};

// The account's home folder as the plug-in sees it, for the scope (empty: the account names none).
class ScopedAccountHome {
public:
    ScopedAccountHome(Fixture& f, const std::string& folder) : f(f) { f.session.run("accountHome", folder); }
    ~ScopedAccountHome() { f.session.run("systemAccountHome"); }

private:
    Fixture& f;
};

std::string presetsUnder(const std::string& home) { return home + "/.config/tessaryvfx/presets/Instance Probe"; }

struct Press {
    const char* title;
    // Presses the control; `presets` is the user folder the plug-in should use, empty when none.
    std::function<void(Fixture&, const std::string& presets)> press;
    // Whether the press did its work in that folder.
    std::function<bool(Fixture&, const std::string& presets)> done;
};

const Press kPresses[] = {
    {"Save Preset",
     [](Fixture& f, const std::string&) {
         ASSERT_EQ(f.instance->setParam("preset_name", "look"), kOfxStatOK);
         ASSERT_EQ(f.instance->pressButton("save_preset"), kOfxStatOK);
     },
     [](Fixture&, const std::string& presets) { return std::filesystem::exists(presets + "/look.xml"); }},
    {"Load Preset",
     [](Fixture& f, const std::string& presets) {
         if (!presets.empty()) {
             presettest::writeFile(presets + "/look.xml", presettest::presetText(presettest::intParam("steps", 8)));
         }
         ASSERT_EQ(f.instance->setParam("preset_name", "look"), kOfxStatOK);
         ASSERT_EQ(f.instance->notifyChanged("load_preset", kOfxTypeParameter, kOfxChangeUserEdited), kOfxStatOK);
     },
     [](Fixture& f, const std::string&) { return f.instance->paramInt("steps") == 8; }},
    {"Delete Preset",
     [](Fixture& f, const std::string& presets) {
         if (!presets.empty()) {
             presettest::writeFile(presets + "/look.xml", presettest::presetText(presettest::intParam("steps", 8)));
             ASSERT_EQ(f.instance->pressButton("refresh_presets"), kOfxStatOK);
             ASSERT_EQ(f.instance->setParam("preset_list", 2), kOfxStatOK);
         }
         ASSERT_EQ(f.instance->pressButton("delete_preset"), kOfxStatOK);
     },
     [](Fixture&, const std::string& presets) {
         return std::filesystem::is_directory(presets) && !std::filesystem::exists(presets + "/look.xml");
     }},
};

// HOME is read when the artist presses, so the instance is made with a usable one and HOME
// changes just before the press.
TEST(PresetFolder, WithoutAnAbsoluteHomeTheAccountsHomeHoldsThePresetsOrThePressSaysWhy) {
    const char* const homes[] = {nullptr, "relative/home"};
    for (const char* home : homes) {
        for (const bool accountHasHome : {true, false}) {
            for (const Press& p : kPresses) {
                SCOPED_TRACE(std::string(p.title) + ", HOME " + (home ? home : "unset") +
                             (accountHasHome ? ", account home" : ", no account home"));
                testenv::FakeDialog zenity("zenity");
                testenv::TempFolder account;
                Fixture f(testhost::HostIdentity::fusion());
                ScopedAccountHome accountHome(f, accountHasHome ? account.path() : "");
                ScopedWorkingFolder working;
                testenv::ScopedEnv homeVariable("HOME", home);
                const std::string presets = accountHasHome ? presetsUnder(account.path()) : "";

                p.press(f, presets);
                if (accountHasHome) {
                    EXPECT_TRUE(p.done(f, presets));
                    EXPECT_TRUE(zenity.calls().empty()) << zenity.calls().front().back();
                } else {
                    EXPECT_EQ(zenity.calls(),
                              (std::vector<Args>{{"--error", "--no-markup", std::string("--title=") + p.title,
                                                  std::string("--text=") + kNoFolder}}));
                    EXPECT_EQ(f.session.containing(std::string("[ERROR] ") + kNoFolder).size(), 1u)
                        << f.session.show("[ERROR]");
                }
                EXPECT_TRUE(std::filesystem::is_empty(working.path()));
            }
        }
    }
}

}  // namespace
