// Preset files: the written text, round trips, bad files, folders, listing, names, the safe
// write and deletion.
#include "presets/PresetManager.h"

#include <sys/stat.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/core/DefinitionTestSupport.h"
#include "tests/support/CommaDecimalLocale.h"
#include "tests/support/ScopedEnvironment.h"

namespace {

using Values = std::map<std::string, ParameterValue>;

// Eight parameters, one of each kind, each with a default; "amount" and "count" have ranges and
// "mode" has two options. The golden text below expects the saved file to list them in this order
// with the type words float, int, choice, bool, string, vec2, vec3 and vec4.
const char kDefinition[] = R"(<effect name="Test Effect" category="Tests" version="1.2">
  <parameters>
    <parameter name="amount" type="double" default="0.1" min="0" max="1"/>
    <parameter name="count" type="int" default="3" min="0" max="10"/>
    <parameter name="mode" type="choice" default="1">
      <option value="0" label="A"/><option value="1" label="B"/>
    </parameter>
    <parameter name="on" type="bool" default="true"/>
    <parameter name="label" type="string" default=""/>
    <parameter name="centre" type="vec2" default="0.1, 0.5"/>
    <parameter name="tint" type="color" default="0.1, 0.2, 0.3"/>
    <parameter name="glow" type="color_rgba" default="0.1, 0.2, 0.3, 0.4"/>
  </parameters>
  <pipeline/>
</effect>)";

// Each test gets a freshly parsed definition, its own log capture and its own temporary folder, so
// files and messages from one test never reach another.
class PresetFiles : public ::testing::Test {
protected:
    // ASSERT here stops the test at once, because every save below needs the parsed definition.
    void SetUp() override { ASSERT_TRUE(definition.parseFromEmbeddedXML(kDefinition)); }
    // An injected write fault would carry over to the next test, so it is cleared even when the
    // test fails partway through.
    void TearDown() override { PresetManager::injectWriteFault(PresetManager::WriteFault::None); }

    std::string path(const std::string& name) const { return folder.path() + "/" + name; }
    // The file is read in binary, so the comparison with the golden text sees every byte, line
    // endings included; a file that cannot be opened gives an empty string.
    static std::string read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // Opening the stream truncates any existing file, so one path can be rewritten for each case.
    static void write(const std::string& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    // The effect name and version are read into locals and dropped; status may stay null when the
    // caller does not check it.
    Values load(const std::string& file, PresetManager::PresetLoadStatus* status = nullptr) {
        std::string effect, version;
        return PresetManager::loadPreset(file, effect, version, status);
    }

    // Tests call log.take() and search the collected text for one expected message.
    definition_test::TestLog log;
    XMLEffectDefinition definition;
    testenv::TempFolder folder;
};

// Values as the instance collects them: the definition's, then framework values.
Values collected() {
    // The mix is deliberate: "Blend" and "audio_file" must never be written, the underscore names
    // are framework values, and "zz_point" is a vector that has no definition entry. "glow"
    // carries alpha 1.0, not its default 0.4, so the file shows the collected value.
    return {
        {"amount", ParameterValue(0.1)},
        {"count", ParameterValue(7)},
        {"mode", ParameterValue(1)},
        {"on", ParameterValue(false)},
        {"label", ParameterValue("a<b & \"c\"")},
        {"centre", ParameterValue(0.1, 0.5)},
        {"tint", ParameterValue(0.1, 0.2, 0.3)},
        {"glow", ParameterValue(0.1, 0.2, 0.3, 1.0)},
        {"Blend", ParameterValue(0.5)},
        {"audio_file", ParameterValue("/music/song.wav")},
        {"_flush_cache_counter", ParameterValue(41)},
        {"_alpha_source", ParameterValue(2)},
        {"_premultiply_output", ParameterValue(true)},
        {"zz_offset", ParameterValue(1.0 / 3.0)},
        {"zz_point", ParameterValue(1.0, 2.0)},
    };
}

// Written by hand: declaration, tab indentation, meta first, the definition's parameters in
// definition order with their type words, then the other values in name order; "Blend" and
// "audio_file" are never stored, a vector framework value has no type and no value text.
const char kGoldenPreset[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<preset>
	<meta>
		<effect>Test Effect</effect>
		<version>1.2</version>
		<created>TIMESTAMP</created>
	</meta>
	<parameters>
		<param name="amount" type="float" value="0.1" />
		<param name="count" type="int" value="7" />
		<param name="mode" type="choice" value="1" />
		<param name="on" type="bool" value="false" />
		<param name="label" type="string" value="a&lt;b &amp; &quot;c&quot;" />
		<param name="centre" type="vec2" value="0.1000000015,0.5" />
		<param name="tint" type="vec3" value="0.1000000015,0.200000003,0.3000000119" />
		<param name="glow" type="vec4" value="0.1000000015,0.200000003,0.3000000119,1" />
		<param name="_alpha_source" type="int" value="2" />
		<param name="_flush_cache_counter" type="int" value="41" />
		<param name="_premultiply_output" type="bool" value="true" />
		<param name="zz_offset" type="float" value="0.3333333333" />
		<param name="zz_point" value="" />
	</parameters>
</preset>
)";

// Only a timestamp of the form 2000-01-01T12:00:00 is replaced; any other format stays as it is,
// and the comparison with the golden text fails.
std::string withoutTimestamp(const std::string& text) {
    return std::regex_replace(text, std::regex("<created>\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d</created>"),
                              "<created>TIMESTAMP</created>");
}

// The whole file is compared as text, so order, indentation, escaping and number formatting are
// all checked together.
TEST_F(PresetFiles, SavedFileMatchesTheHandWrittenText) {
    ASSERT_TRUE(PresetManager::savePreset(path("look.xml"), "Test Effect", "1.2", collected(), definition));
    EXPECT_EQ(withoutTimestamp(read(path("look.xml"))), kGoldenPreset);
}

// Under a locale whose decimal mark is a comma, both writing and reading must still use a point.
TEST_F(PresetFiles, NumbersAreWrittenAndReadTheSameUnderACommaDecimalLocale) {
    testlocale::CommaDecimalLocale comma;
    // The test is skipped rather than failed when the machine has no such locale.
    if (!comma.isActive()) GTEST_SKIP() << "no comma-decimal locale installed";
    ASSERT_TRUE(PresetManager::savePreset(path("look.xml"), "Test Effect", "1.2", collected(), definition));
    EXPECT_EQ(withoutTimestamp(read(path("look.xml"))), kGoldenPreset);
    const Values back = load(path("look.xml"));
    EXPECT_EQ(back.at("amount").asDouble(), 0.1);
    // It reads back 0.3333333333 rather than 1/3, because the file holds only the ten digits that
    // were written.
    EXPECT_EQ(back.at("zz_offset").asDouble(), 0.3333333333);
}

// Every kind read back as it was stored; vectors come back as the floats they were written as.
TEST_F(PresetFiles, EveryKindRoundTrips) {
    ASSERT_TRUE(PresetManager::savePreset(path("look.xml"), "Test Effect", "1.2", collected(), definition));
    std::string effect, version;
    // Starting from LoadUnreadable shows that loadPreset really set LoadOk, instead of the check
    // passing on the starting value.
    PresetManager::PresetLoadStatus status = PresetManager::LoadUnreadable;
    const Values back = PresetManager::loadPreset(path("look.xml"), effect, version, &status);
    EXPECT_EQ(status, PresetManager::LoadOk);
    EXPECT_EQ(effect, "Test Effect");
    EXPECT_EQ(version, "1.2");
    EXPECT_EQ(back.at("amount").getType(), "double");
    EXPECT_EQ(back.at("amount").asDouble(), 0.1);
    EXPECT_EQ(back.at("count").asInt(), 7);
    EXPECT_EQ(back.at("mode").asInt(), 1);
    EXPECT_FALSE(back.at("on").asBool());
    EXPECT_EQ(back.at("label").asString(), "a<b & \"c\"");
    float x = 0, y = 0, z = 0, w = 0;
    back.at("centre").asVec2(x, y);
    // Vectors are stored as floats, so 0.1 comes back as 0.1f; compared with the double 0.1, it
    // would not be equal.
    EXPECT_EQ(x, 0.1f);
    EXPECT_EQ(y, 0.5f);
    back.at("tint").asVec3(x, y, z);
    EXPECT_EQ(z, 0.3f);
    back.at("glow").asVec4(x, y, z, w);
    EXPECT_EQ(w, 1.0f);
    EXPECT_EQ(back.at("_flush_cache_counter").asInt(), 41);
    EXPECT_TRUE(back.at("_premultiply_output").asBool());
    // The three names sum to zero: two are never saved, and "zz_point" was written with no type,
    // which loading skips.
    EXPECT_EQ(back.count("Blend") + back.count("audio_file") + back.count("zz_point"), 0u);
}

// A minimal preset that names effect "E" and has no version; only the parameters differ between
// cases.
std::string presetWith(const std::string& params) {
    return "<?xml version=\"1.0\"?><preset><meta><effect>E</effect></meta><parameters>" + params +
           "</parameters></preset>";
}

struct BadFileCase {
    const char* label;
    std::string text;
    PresetManager::PresetLoadStatus status;
    // Parsed from one string and never a file, so the text needs no path.
    const char* values;  // the names read, in order, with their int values
};

// std::map visits names in sorted order, so the summary is stable however the file orders them.
std::string summary(const Values& values) {
    std::string out;
    for (const auto& v : values) out += v.first + "=" + v.second.asString() + ";";
    return out;
}

TEST_F(PresetFiles, BadFilesLoadWhatTheyCanWithTheirStatus) {
    // Some traces from the cases: "4x" gives 4 from its leading number while "abc" has none;
    // 99999999999 does not fit an int; a file whose params are all skipped has a valid root but
    // reads as LoadEmpty.
    const BadFileCase cases[] = {
        {"wrong root", "<?xml version=\"1.0\"?><settings><parameters/></settings>", PresetManager::LoadNoPresetRoot, ""},
        {"bool True is false, 1 is true",
         presetWith(R"(<param name="a" type="bool" value="True"/><param name="b" type="bool" value="1"/>)"),
         PresetManager::LoadOk, "a=false;b=true;"},
        {"no leading number is skipped",
         presetWith(R"(<param name="a" type="float" value="abc"/><param name="b" type="int" value="4x"/>)"),
         PresetManager::LoadOk, "b=4;"},
        {"one-piece vec2 is skipped",
         presetWith(R"(<param name="a" type="vec2" value="0.5"/><param name="b" type="int" value="2"/>)"),
         PresetManager::LoadOk, "b=2;"},
        {"the later duplicate wins",
         presetWith(R"(<param name="a" type="int" value="1"/><param name="a" type="int" value="2"/>)"),
         PresetManager::LoadOk, "a=2;"},
        {"no type or an unknown one is skipped",
         presetWith(R"(<param name="a" value="1"/><param name="b" type="matrix" value="1"/>)"),
         PresetManager::LoadEmpty, ""},
        {"out of range numbers are skipped", presetWith(R"(<param name="a" type="int" value="99999999999"/>)"),
         PresetManager::LoadEmpty, ""},
        {"empty file", "", PresetManager::LoadNotXml, ""},
        {"not XML", "preset = 1", PresetManager::LoadNotXml, ""},
    };
    // Every case overwrites the same bad.xml, so no earlier case can leave anything behind.
    for (const BadFileCase& c : cases) {
        SCOPED_TRACE(c.label);
        write(path("bad.xml"), c.text);
        // Starting at LoadOk means an error status seen afterwards was written by loadPreset.
        PresetManager::PresetLoadStatus status = PresetManager::LoadOk;
        EXPECT_EQ(summary(load(path("bad.xml"), &status)), c.values);
        EXPECT_EQ(status, c.status);
    }
    // At least one skipped value must log why it failed to parse, with the parameter name.
    EXPECT_NE(log.take().find("[INFO] Failed to parse preset param 'a': "), std::string::npos);
}

// Only regular files are read: a folder or a FIFO named as a preset is refused at once (a FIFO
// opened for reading would otherwise wait for a writer forever).
TEST_F(PresetFiles, OnlyRegularFilesAreRead) {
    // The folder and the FIFO both end in .xml, so only the file type can refuse them.
    ASSERT_EQ(::mkdir(path("folder.xml").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(path("fifo.xml").c_str(), 0644), 0);
    // A missing file gives the same status as a folder or a FIFO.
    for (const char* name : {"folder.xml", "fifo.xml", "missing.xml"}) {
        SCOPED_TRACE(name);
        PresetManager::PresetLoadStatus status = PresetManager::LoadOk;
        EXPECT_TRUE(load(path(name), &status).empty());
        EXPECT_EQ(status, PresetManager::LoadUnreadable);
    }
    EXPECT_NE(log.take().find("[ERROR] Failed to load preset file: " + path("fifo.xml")), std::string::npos);
}

TEST_F(PresetFiles, LoadStatusTexts) {
    // Status messages are looked up by number: 3 means no <preset> root, and a number with no
    // status gives the generic text.
    EXPECT_STREQ(PresetManager::presetLoadStatusMessage(3), "The file is XML but not a preset (no <preset> root).");
    EXPECT_STREQ(PresetManager::presetLoadStatusMessage(9), "Unknown preset load error.");
}

// The user folder comes from HOME only when it is an absolute path; otherwise from the user's
// account, never from a shared folder such as /tmp.
TEST_F(PresetFiles, UserFolderFromHomeOrTheAccount) {
    // The account's home comes from the password database, which HOME does not affect.
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    const std::string accountFolder = std::string(account->pw_dir) + "/.config/tessaryvfx/presets/Quorvel";
    struct HomeCase {
        const char* home;
        std::string folder;
    };
    const HomeCase cases[] = {
        {"/home/artist", "/home/artist/.config/tessaryvfx/presets/Quorvel"},
        {nullptr, accountFolder},
        {"relative/home", accountFolder},
        {"", accountFolder},
    };
    for (const HomeCase& c : cases) {
        SCOPED_TRACE(c.home ? c.home : "(unset)");
        testenv::ScopedEnv home("HOME", c.home);
        EXPECT_EQ(PresetManager::getUserPresetDirectory("Quorvel"), c.folder);
    }
}

// Without an absolute HOME and an absolute home folder of the account there is no user folder
// at all: a relative one would be the host's working folder.
TEST_F(PresetFiles, NoUserFolderWithoutAnAbsoluteHomeFromEither) {
    // injectAccountHome replaces the account's home folder, so an empty or relative account home
    // can be tested whatever the real account says.
    struct HomeCase {
        const char* home;
        const char* account;
        std::string folder;
    };
    const HomeCase cases[] = {
        {nullptr, "", ""},
        {"relative/home", "", ""},
        {nullptr, "relative/account", ""},
        {nullptr, "/accounts/artist", "/accounts/artist/.config/tessaryvfx/presets/Quorvel"},
        {"/home/artist", "", "/home/artist/.config/tessaryvfx/presets/Quorvel"},  // HOME comes first
    };
    for (const HomeCase& c : cases) {
        SCOPED_TRACE(std::string(c.home ? c.home : "(unset)") + ", account " + c.account);
        testenv::ScopedEnv home("HOME", c.home);
        PresetManager::injectAccountHome(c.account);
        EXPECT_EQ(PresetManager::getUserPresetDirectory("Quorvel"), c.folder);
        // Restored after every case; an EXPECT failure does not stop the loop, so the next case
        // never sees this one's account home.
        PresetManager::restoreAccountHome();
    }
}

TEST_F(PresetFiles, FactoryFolderIsFoundFromTheBundleTheHostNames) {
    struct BundleCase {
        const char* pluginPath;
        const char* folder;
    };
    // A path that is the bundle, or that lies inside it, gives Contents/Resources/presets under
    // that bundle. Any other path falls back to the bundle named after the effect under
    // /usr/OFX/Plugins.
    const BundleCase cases[] = {
        {"/opt/ofx/quorvel.ofx.bundle", "/opt/ofx/quorvel.ofx.bundle/Contents/Resources/presets"},
        {"/opt/ofx/quorvel.ofx.bundle/Contents/Linux-x86-64/quorvel.ofx",
         "/opt/ofx/quorvel.ofx.bundle/Contents/Resources/presets"},
        // Only a whole path component names the bundle.
        {"/opt/my.ofx.bundles/quorvel.ofx", "/usr/OFX/Plugins/quorvel.ofx.bundle/Contents/Resources/presets"},
        {"", "/usr/OFX/Plugins/quorvel.ofx.bundle/Contents/Resources/presets"},
    };
    for (const BundleCase& c : cases) {
        SCOPED_TRACE(c.pluginPath);
        EXPECT_EQ(PresetManager::factoryPresetDirectoryFor(c.pluginPath, "quorvel"), c.folder);
    }
}

TEST_F(PresetFiles, ListingKeepsRegularXmlFilesWithValidNamesSorted) {
    // Of these, only "b.xml" and "A.xml" survive: other extensions, an upper-case ".XML", a
    // leading dot and an empty stem are all dropped.
    for (const char* name : {"b.xml", "A.xml", "notes.txt", "C.XML", "d.xml.bak", ".hidden.xml", ".xml"}) {
        write(path(name), "<preset/>");
    }
    ASSERT_EQ(::mkdir(path("folder.xml").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(path("fifo.xml").c_str(), 0644), 0);
    // The order is by byte value, so "A" comes before "b".
    EXPECT_EQ(PresetManager::listPresetNames(folder.path()), (std::vector<std::string>{"A", "b"}));
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(PresetManager::listPresetNames(path("missing")).empty());
}

TEST_F(PresetFiles, NamesThatCannotBeFileNamesAreRefused) {
    struct NameCase {
        std::string name;
        bool valid;
    };
    // The limit falls between 250 and 251 characters. Names made only of spaces are refused, but
    // surrounding spaces are allowed when other text is present.
    const NameCase cases[] = {
        {"frosted glass", true}, {"Ünïcödé", true},        {std::string(250, 'x'), true},
        {"", false},             {"a/b", false},           {"a\\b", false},
        {".", false},            {"..", false},            {".hidden", false},
        {"tab\there", false},    {"line\nbreak", false},   {std::string(251, 'x'), false},
        {" ", false},            {"   ", false},           // an entry of the dropdown that shows nothing
        {" padded ", true},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PresetManager::presetNameProblem(c.name).empty(), c.valid);
    }
    EXPECT_EQ(PresetManager::presetNameProblem("a/b"), "A preset name cannot contain '/' or '\\'.");
}

// A failed write at any step keeps the previous preset and leaves no temporary file behind.
TEST_F(PresetFiles, FailedWriteKeepsThePreviousPreset) {
    write(path("look.xml"), "old preset");
    // The fault is injected first at the temporary file and then at the rename; both steps come
    // before the old file would be replaced.
    for (PresetManager::WriteFault fault : {PresetManager::WriteFault::TemporaryFile, PresetManager::WriteFault::Rename}) {
        PresetManager::injectWriteFault(fault);
        EXPECT_FALSE(PresetManager::savePreset(path("look.xml"), "Test Effect", "1.2", collected(), definition));
        EXPECT_EQ(read(path("look.xml")), "old preset");
        // The folder still holds only look.xml, so no temporary file was left behind.
        EXPECT_EQ(PresetManager::listDirectory(folder.path()), std::vector<std::string>{"look.xml"});
    }
    EXPECT_NE(log.take().find("[ERROR] Failed to save preset: " + path("look.xml")), std::string::npos);
}

TEST_F(PresetFiles, RegularFileWhereTheFolderShouldBeFailsTheSave) {
    // A regular file stands where the presets folder should be, so the folder cannot be made and
    // the file must stay untouched.
    write(path("presets"), "a file");
    EXPECT_FALSE(PresetManager::savePreset(path("presets/look.xml"), "Test Effect", "1.2", collected(), definition));
    EXPECT_NE(log.take().find("[ERROR] Failed to create preset directory: " + path("presets")), std::string::npos);
    EXPECT_EQ(read(path("presets")), "a file");
}

TEST_F(PresetFiles, SavedFileHasTheModeTheUmaskGivesAndReplacesTheOldOne) {
    write(path("look.xml"), "old preset");
    // With umask 027, the usual 0666 file mode becomes 0640, the value checked below.
    const mode_t old = ::umask(027);
    const bool saved = PresetManager::savePreset(path("look.xml"), "Test Effect", "1.2", collected(), definition);
    ::umask(old);
    ASSERT_TRUE(saved);
    struct stat st {};
    ASSERT_EQ(::stat(path("look.xml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_NE(read(path("look.xml")), "old preset");
}

TEST_F(PresetFiles, DeleteRemovesOnlyTheListedEntry) {
    write(path("look.xml"), "<preset/>");
    ASSERT_EQ(::mkdir(path("folder.xml").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(path("elsewhere").c_str(), 0755), 0);
    write(path("elsewhere/shared.xml"), "<preset/>");
    ASSERT_EQ(::symlink(path("elsewhere/shared.xml").c_str(), path("linked.xml").c_str()), 0);
    ASSERT_EQ(::symlink(path("elsewhere").c_str(), path("linked_folder.xml").c_str()), 0);
    // The listing includes a link to a regular file, but not a folder or a link to a folder.
    ASSERT_EQ(PresetManager::listPresetNames(folder.path()), (std::vector<std::string>{"linked", "look"}));

    EXPECT_FALSE(PresetManager::deletePreset(folder.path(), "folder"));
    EXPECT_FALSE(PresetManager::deletePreset(folder.path(), "linked_folder"));
    EXPECT_FALSE(PresetManager::deletePreset(folder.path(), "missing"));
    // A name that climbs out of the folder is refused, so the file one level up is not touched.
    EXPECT_FALSE(PresetManager::deletePreset(folder.path(), "../look"));
    EXPECT_TRUE(PresetManager::fileExists(path("folder.xml")));
    EXPECT_TRUE(PresetManager::fileExists(path("linked_folder.xml")));
    EXPECT_TRUE(PresetManager::deletePreset(folder.path(), "look"));
    EXPECT_FALSE(PresetManager::fileExists(path("look.xml")));
    // A listed link goes itself; the file it points to stays.
    EXPECT_TRUE(PresetManager::deletePreset(folder.path(), "linked"));
    struct stat st {};
    // lstat looks at the link itself, so its failing shows that the link was removed.
    EXPECT_NE(::lstat(path("linked.xml").c_str(), &st), 0);
    EXPECT_EQ(read(path("elsewhere/shared.xml")), "<preset/>");
}

TEST_F(PresetFiles, OnlyTheSlashSeparatesFolders) {
    // A backslash belongs to the name: no folder "back" is made beside the preset.
    ASSERT_TRUE(PresetManager::savePreset(path("back\\slash.xml"), "Test Effect", "1.2", collected(), definition));
    // One entry whose name contains the backslash shows that nothing was split at it.
    EXPECT_EQ(PresetManager::listDirectory(folder.path()), std::vector<std::string>{"back\\slash.xml"});
}

TEST_F(PresetFiles, SplitStringReadsPiecesLikeLines) {
    // A trailing empty piece is dropped while a leading one is kept, the way line reading treats a
    // final newline; empty input gives no pieces.
    EXPECT_EQ(PresetManager::splitString("1,2,", ','), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(PresetManager::splitString(",2", ','), (std::vector<std::string>{"", "2"}));
    EXPECT_TRUE(PresetManager::splitString("", ',').empty());
}

TEST_F(PresetFiles, EffectNameMatchesTheDefinitionOrPersistentName) {
    // The file's effect name matches when it equals either the definition name or the persistent
    // name.
    EXPECT_TRUE(PresetManager::effectNameMatches("TYRN Quorvel", "TYRN Quorvel", "Quorvel"));
    EXPECT_TRUE(PresetManager::effectNameMatches("Quorvel", "TYRN Quorvel", "Quorvel"));
    // Empty names never match, even when both are empty.
    EXPECT_FALSE(PresetManager::effectNameMatches("", "", ""));
    EXPECT_FALSE(PresetManager::effectNameMatches("Other", "TYRN Quorvel", "Quorvel"));
}

}  // namespace
