// Host profiles and the choice of profile for the running host, with the lines detection logs.
#include "core/HostCapabilities.h"

#include "core/HostDescription.h"
#include "core/Logger.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Every field in one line, so a mismatch shows which field differs.
std::string dump(const HostCapabilities& c) {
    std::ostringstream out;
    out << "hostApp=" << c.hostApp << " hostName='" << c.hostName << "' profileName='" << c.profileName
        << "' version=" << c.versionMajor << '.' << c.versionMinor << '.' << c.versionMicro << " versionLabel='"
        << c.versionLabel << "' api=" << c.apiVersionMajor << '.' << c.apiVersionMinor
        << " resetOptions=" << c.resetOptions << " pages=" << c.pages << " overlays=" << c.supportsOverlays
        << " drawSuite=" << c.supportsDrawSuite << " showOverlaysToggle=" << c.showOverlaysToggle
        << " cudaReported=" << c.reportsCudaSupport << " cudaFallback=" << c.cudaFallback
        << " metalFallback=" << c.metalFallback << " matte=" << c.synthesizeMatteInput
        << " audio=" << c.supportsAudioReactive << " fileDialogs=" << c.presetFileDialogs
        << " richText=" << c.richTextHints << " tolerance=" << c.accumulationTimeTolerance
        << " prePop=" << c.presetPrePop << " mayCapAux=" << c.mayCapAuxInputs;
    return out.str();
}

struct ProfileRow {
    HostCapabilities (*make)();
    const char* hostName;
    const char* profileName;
    int hostApp;
    bool resetOptions, pages, overlays, drawSuite, showOverlaysToggle, cudaReported, cudaFallback,
        metalFallback, matte, audio, fileDialogs, richText;
    double tolerance;
    bool prePop, mayCapAux;
};

// clang-format off
const ProfileRow kProfiles[] = {
    // make                                  hostName                        profileName     app reset  pages  ovl    draw   toggle cudaR  cudaF  metal  matte  audio  dialog rich   tol   prePop mayCap
    {HostCapabilities::makeResolveProfile,  "DaVinciResolve",               "Resolve",      5, true,  false, true,  true,  false, true,  false, false, true,  true,  false, true,  15.0, false, true},
    {HostCapabilities::makeFlameProfile,    "com.autodesk.flame",           "Flame",        5, false, true,  true,  true,  true,  false, true,  true,  false, false, true,  true,  0.0,  true,  false},
    {HostCapabilities::makeNukeProfile,     "uk.co.thefoundry.nuke",        "Nuke",         5, true,  false, true,  false, false, true,  false, true,  false, true,  false, false, 0.0,  true,  false},
    {HostCapabilities::makeFusionProfile,   "com.blackmagicdesign.Fusion",  "Fusion",       5, true,  false, true,  false, false, true,  true,  true,  false, true,  false, false, 0.0,  false, false},
    {HostCapabilities::makeDefaultProfile,  "unknown",                      "Unknown Host", 5, false, false, false, false, false, false, false, false, false, true,  false, false, 0.0,  true,  false},
    {HostCapabilities::makeAEProfile,       "com.adobe.aftereffects",       "After Effects",3, false, true,  false, false, false, false, false, false, false, true,  false, false, 0.0,  true,  true},
    {HostCapabilities::makePremiereProfile, "com.adobe.premierepro",        "Premiere Pro", 4, false, true,  false, false, false, false, false, true,  false, true,  false, false, 0.0,  true,  true},
};
// clang-format on

HostCapabilities fromRow(const ProfileRow& r) {
    HostCapabilities c;
    c.hostApp = r.hostApp;
    c.hostName = r.hostName;
    c.profileName = r.profileName;
    c.resetOptions = r.resetOptions;
    c.pages = r.pages;
    c.supportsOverlays = r.overlays;
    c.supportsDrawSuite = r.drawSuite;
    c.showOverlaysToggle = r.showOverlaysToggle;
    c.reportsCudaSupport = r.cudaReported;
    c.cudaFallback = r.cudaFallback;
    c.metalFallback = r.metalFallback;
    c.synthesizeMatteInput = r.matte;
    c.supportsAudioReactive = r.audio;
    c.presetFileDialogs = r.fileDialogs;
    c.richTextHints = r.richText;
    c.accumulationTimeTolerance = r.tolerance;
    c.presetPrePop = r.prePop;
    c.mayCapAuxInputs = r.mayCapAux;
    return c;
}

HostDescription hostNamed(const std::string& name, bool overlays) {
    HostDescription host;
    host.hostName = name;
    host.hostLabel = "Label of " + name;
    host.versionLabel = "19.1.4 Studio";
    host.versionMajor = 19;
    host.versionMinor = 1;
    host.versionMicro = 4;
    host.apiVersionMajor = 1;
    host.apiVersionMinor = 4;
    host.supportsOverlays = overlays;
    host.supportsCudaRender = true;
    host.supportsCudaStream = false;
    host.supportsOpenCLRender = true;
    host.supportsMetalRender = false;
    return host;
}

// Detection logs; each test reads back only the lines it caused.
class HostCapabilitiesTest : public ::testing::Test {
protected:
    void SetUp() override {
        logName = "QuorvelHostCapsTest_" + std::to_string(::getpid());
        Logger::getInstance()->setDebugLevel(LogLevel::INFO);
        Logger::getInstance()->setEffectName(logName);
        clearCurrentHostDescription();
    }
    void TearDown() override {
        clearCurrentHostDescription();
        std::string path = logPath();
        for (const char* suffix : {"", ".1", ".2"})
            std::remove((path + suffix).c_str());
    }
    std::string logPath() const { return "/tmp/" + logName + "_plugin_log.txt"; }

    // Lines written after the session header.
    std::vector<std::string> loggedLines() {
        Logger::getInstance()->flush();
        std::vector<std::string> lines;
        std::ifstream in(logPath());
        for (std::string line; std::getline(in, line);)
            if (line.rfind("[", 0) == 0)
                lines.push_back(line);
        return lines;
    }

    std::string logName;
};

TEST_F(HostCapabilitiesTest, FreshRecordIsTheConservativeBase) {
    HostCapabilities fresh;
    EXPECT_EQ(dump(fresh), "hostApp=5 hostName='' profileName='' version=0.0.0 versionLabel='' api=0.0 resetOptions=0 "
                           "pages=0 overlays=0 drawSuite=0 showOverlaysToggle=0 cudaReported=0 cudaFallback=0 "
                           "metalFallback=0 matte=0 audio=1 fileDialogs=0 richText=0 tolerance=0 prePop=0 "
                           "mayCapAux=0");
}

TEST_F(HostCapabilitiesTest, ProfilesHoldTheirHostsFacts) {
    for (const ProfileRow& row : kProfiles) {
        SCOPED_TRACE(row.profileName);
        EXPECT_EQ(dump(row.make()), dump(fromRow(row)));
    }
}

struct DetectCase {
    const char* hostName;
    HostCapabilities (*profile)();
    bool renamed;        // hostName and profileName become the host's name
    bool keepsHostName;  // hostName becomes the host's name, the profile keeps its label
};

const DetectCase kDetectCases[] = {
    {"DaVinciResolve", HostCapabilities::makeResolveProfile, false, false},
    {"DaVinciResolveLite", HostCapabilities::makeResolveProfile, false, true},  // the free edition
    {"com.autodesk.flame", HostCapabilities::makeFlameProfile, false, false},
    {"uk.co.thefoundry.nuke", HostCapabilities::makeNukeProfile, false, false},
    {"com.thefoundry.NukeStudio", HostCapabilities::makeNukeProfile, false, true},  // Nuke after other text
    {"mynukehost", HostCapabilities::makeNukeProfile, false, true},                 // lower-case nuke
    {"NUKEX", HostCapabilities::makeDefaultProfile, true, false},                   // capitals only: not Nuke
    {"com.blackmagicdesign.Fusion", HostCapabilities::makeFusionProfile, false, false},
    {"davinciresolve", HostCapabilities::makeDefaultProfile, true, false},  // identifiers match exactly
    {"com.example.compositor", HostCapabilities::makeDefaultProfile, true, false},
};

TEST_F(HostCapabilitiesTest, DetectChoosesTheProfileByHostNameAndTakesTheHostsOwnValues) {
    for (const DetectCase& c : kDetectCases) {
        for (bool hostOverlays : {false, true}) {
            SCOPED_TRACE(std::string(c.hostName) + (hostOverlays ? " with overlays" : " without overlays"));
            setCurrentHostDescription(hostNamed(c.hostName, hostOverlays));

            HostCapabilities expected = c.profile();
            if (c.renamed || c.keepsHostName)
                expected.hostName = c.hostName;
            if (c.renamed)
                expected.profileName = c.hostName;
            expected.supportsOverlays = hostOverlays;  // the host's answer wins over the profile
            expected.versionMajor = 19;
            expected.versionMinor = 1;
            expected.versionMicro = 4;
            expected.versionLabel = "19.1.4 Studio";
            expected.apiVersionMajor = 1;
            expected.apiVersionMinor = 4;
            EXPECT_EQ(dump(HostCapabilities::detect()), dump(expected));
        }
    }
}

TEST_F(HostCapabilitiesTest, DetectLogsIdentityRawDescriptionAndProfile) {
    setCurrentHostDescription(hostNamed("com.example.compositor", true));
    HostCapabilities::detect();
    std::vector<std::string> expected = {
        "[INFO] HostCapabilities: Unknown host 'com.example.compositor' — using conservative default profile",
        "[INFO] HostCapabilities: Host identity — name='com.example.compositor', "
        "label='Label of com.example.compositor', version=19.1.4 ('19.1.4 Studio'), API=1.4",
        "[INFO] HostCapabilities: RAW OFX host desc — supportsCudaRender=1, supportsCudaStream=0, "
        "supportsOpenCLRender=1, supportsMetalRender=0",
        "[INFO] HostCapabilities: Profile 'com.example.compositor' — pages=0, resetOptions=0, presetPrePop=1, "
        "cudaReported=0, cudaFallback=0, metalFallback=0, drawSuite=0, mayCapAuxInputs=0, audioReactive=1, "
        "presetFileDialogs=0, richTextHints=0",
    };
    EXPECT_EQ(loggedLines(), expected);
}

TEST_F(HostCapabilitiesTest, KnownHostLogsNoUnknownHostLine) {
    setCurrentHostDescription(hostNamed("com.autodesk.flame", true));
    HostCapabilities::detect();
    std::vector<std::string> lines = loggedLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "[INFO] HostCapabilities: Profile 'Flame' — pages=1, resetOptions=0, presetPrePop=1, "
                        "cudaReported=0, cudaFallback=1, metalFallback=1, drawSuite=1, mayCapAuxInputs=0, "
                        "audioReactive=0, presetFileDialogs=1, richTextHints=1");
}

TEST_F(HostCapabilitiesTest, WithoutAHostDescriptionDetectGivesTheDefaultProfileAndOneError) {
    HostCapabilities caps = HostCapabilities::detect();
    EXPECT_EQ(dump(caps), dump(HostCapabilities::makeDefaultProfile()));
    EXPECT_FALSE(caps.supportsOverlays);
    std::vector<std::string> expected = {
        "[ERROR] HostCapabilities::detect() - no host description available, using default profile"};
    EXPECT_EQ(loggedLines(), expected);
}

TEST_F(HostCapabilitiesTest, ApplicationCodesPickTheAdobeProfilesWithoutTheHostDescription) {
    struct CodeCase {
        uint32_t code;
        HostCapabilities (*profile)();
        int hostApp;
        const char* logged;  // null: nothing logged
    };
    const CodeCase cases[] = {
        {0x46585443u, HostCapabilities::makeAEProfile, 3, nullptr},        // 'FXTC'
        {0x50724D72u, HostCapabilities::makePremiereProfile, 4, nullptr},  // 'PrMr'
        {0x43545846u, HostCapabilities::makeAEProfile, 5,                  // 'FXTC' with the bytes reversed
         "[INFO] HostCapabilities::detectFromAppleID() - unrecognized appl_id 0x43545846, "
         "using AE profile with hostApp=Unknown"},
        {0x0000000Au, HostCapabilities::makeAEProfile, 5,
         "[INFO] HostCapabilities::detectFromAppleID() - unrecognized appl_id 0x0000000A, "
         "using AE profile with hostApp=Unknown"},
    };
    setCurrentHostDescription(hostNamed("DaVinciResolve", true));
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.code);
        size_t before = loggedLines().size();
        HostCapabilities expected = c.profile();
        expected.hostApp = c.hostApp;
        EXPECT_EQ(dump(HostCapabilities::detectFromAppleID(c.code)), dump(expected));
        std::vector<std::string> lines = loggedLines();
        std::vector<std::string> added(lines.begin() + static_cast<long>(before), lines.end());
        EXPECT_EQ(added, c.logged ? std::vector<std::string>{c.logged} : std::vector<std::string>{});
    }
}

}  // namespace
