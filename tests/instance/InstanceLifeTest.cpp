// The instance of the compiled-in effect through the test host: construction in each context,
// the clips it keeps, teardown, and the change dispatch.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cuda_cpu/CudaCpuControl.h"
#include "tests/instance/ProbeSession.h"
#include "tests/support/ScopedEnvironment.h"

namespace {

::testing::Environment* const cleanup = ::testing::AddGlobalTestEnvironment(new probe::LogFilesCleanup);

// The compiled-in definition sets the log to ERROR when an instance is made; the level goes
// back to DEBUG afterwards so the tests see every line that follows.
std::unique_ptr<testhost::Instance> create(probe::Session& s, const std::string& context) {
    std::unique_ptr<testhost::Instance> instance = s.host.createInstance(context);
    if (!instance) ADD_FAILURE() << "create-instance failed in " << context << ": " << s.host.lastStatus();
    s.run("debugLevel");
    return instance;
}

TEST(InstanceConstruction, FetchesTheDefinitionInputAndTheOutputInFilterAndGeneralContexts) {
    for (const char* context : {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}) {
        SCOPED_TRACE(context);
        probe::Session s(testhost::HostIdentity::generic(), {context});
        auto instance = create(s, context);
        ASSERT_TRUE(instance);
        EXPECT_EQ(s.on(*instance, "clips"), "Source,output");
        EXPECT_TRUE(s.logged("[INFO] Loaded XML from embedded binary (release build)"));
        EXPECT_TRUE(s.containing("[ERROR]").empty()) << s.show("[ERROR]");
    }
}

TEST(InstanceConstruction, TheOutputVariesFromFrameToFrameByDefault) {
    probe::Session s(testhost::HostIdentity::generic());
    auto instance = create(s, kOfxImageEffectContextFilter);
    ASSERT_TRUE(instance);
    const testhost::ClipPreferences prefs = instance->getClipPreferences();
    EXPECT_EQ(prefs.status, kOfxStatOK);
    EXPECT_EQ(prefs.frameVarying, 1);
    EXPECT_EQ(instance->isIdentity(testhost::RenderRequest{}).status, kOfxStatReplyDefault);
}

TEST(InstanceTeardown, AnInstanceThatNeverRenderedReleasesNoGpuMemory) {
    cudacpu::reset();
    probe::Session s(testhost::HostIdentity::generic());
    auto instance = create(s, kOfxImageEffectContextFilter);
    ASSERT_TRUE(instance);
    s.mark();
    instance.reset();
    EXPECT_TRUE(s.logged("[DEBUG] 🔴 GenericEffect destructor START"));
    EXPECT_TRUE(s.logged("[DEBUG] 🔴 GenericEffect destroyed"));
    EXPECT_TRUE(s.containing("Released").empty());
    EXPECT_TRUE(s.containing("Destroyed plugin-owned CUDA stream").empty());
    EXPECT_TRUE(cudacpu::leakReport().empty()) << cudacpu::leakReport().describe();
    EXPECT_TRUE(s.host.protocolErrors().empty());
}

TEST(InstanceTeardown, DestroyAfterARenderReleasesEveryGpuObject) {
    cudacpu::reset();
    probe::Session s(testhost::HostIdentity::generic());
    auto instance = create(s, kOfxImageEffectContextFilter);
    ASSERT_TRUE(instance);
    instance->clip("Source").setImage(testhost::Image::rgbaFloat(16, 8, {0.5f, 0.25f, 0.75f, 1.0f}));
    ASSERT_EQ(instance->render(testhost::RenderRequest{}), kOfxStatOK) << s.show("[ERROR]");
    ASSERT_FALSE(cudacpu::leakReport().empty());  // the instance keeps its buffers between frames
    s.mark();
    instance.reset();
    // One effect execution made only the contour blur's buffer.
    EXPECT_TRUE(s.containing("Released cached effectOutput").empty());
    EXPECT_TRUE(s.logged("[DEBUG] Released 1 cached pipeline CUDA linear buffers"));
    EXPECT_TRUE(s.logged("[DEBUG] Destroyed plugin-owned CUDA stream"));
    EXPECT_TRUE(cudacpu::leakReport().empty()) << cudacpu::leakReport().describe();
    EXPECT_TRUE(s.host.protocolErrors().empty());
}

struct BundlePathCase {
    const char* path;
    const char* bundleName;
    const char* resources;
};
const BundlePathCase kBundlePaths[] = {
    {"/usr/OFX/Plugins/quorvel.ofx.bundle/Contents/effects/quorvel.xml", "quorvel",
     "/usr/OFX/Plugins/quorvel.ofx.bundle/Contents/Resources"},
    {"C:\\OFX\\q.ofx.bundle\\Contents\\effects\\q.xml", "q", "C:/OFX/q.ofx.bundle/Contents/Resources"},
    {"/opt/fx/defs/halftone.xml", "halftone", "/opt/fx/Resources"},
    {"/defs/halftone.xml", "halftone", "/Resources"},
    {"halftone", "halftone", ""},  // no folder: nothing to derive the resources from
    {"/x/.xml", ".xml", "/Resources"},  // a bare ".xml" is a name, not an extension
    {"/x/notes.XML", "notes.XML", "/Resources"},
};

TEST(InstanceBundle, NameAndResourcesFolderComeFromTheDefinitionPath) {
    probe::Session s(testhost::HostIdentity::generic());
    for (const BundlePathCase& c : kBundlePaths) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(s.run("bundleName", c.path), c.bundleName);
        s.mark();
        EXPECT_EQ(s.run("resourcesPath", c.path), c.resources);
        EXPECT_EQ(s.containing("[ERROR] getBundleResourcesPath: Could not derive from").size(),
                  std::string(c.resources).empty() ? 1u : 0u);
    }
}

// A stand-in for the desktop's browser launcher that appends its arguments to a file.
class FakeLauncher {
public:
    FakeLauncher() : folder("/tmp/instance_launcher_" + std::to_string(::getpid())) {
        ::mkdir(folder.c_str(), 0700);
        record = folder + "/args.txt";
        const std::string script = folder + "/xdg-open";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << record
                              << "'; done\nexit 0\n";
        ::chmod(script.c_str(), 0700);
        const char* path = std::getenv("PATH");
        savedPath = path ? path : "";
        ::setenv("PATH", (folder + ":" + savedPath).c_str(), 1);
    }
    ~FakeLauncher() {
        ::setenv("PATH", savedPath.c_str(), 1);
        std::remove(record.c_str());
        std::remove((folder + "/xdg-open").c_str());
        ::rmdir(folder.c_str());
    }
    const std::string& directory() const { return folder; }
    std::vector<std::string> takeArguments() {
        std::vector<std::string> out;
        std::ifstream in(record);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        std::remove(record.c_str());
        return out;
    }

private:
    std::string folder;
    std::string record;
    std::string savedPath;
};

// The address without its trailing "&timestamp=<seconds>".
std::string withoutTimestamp(const std::string& url) { return url.substr(0, url.rfind("&timestamp=")); }

TEST(InstanceChanges, DocumentationButtonsOpenTheHelpPageAndTheToolButtonItsDownloadPage) {
    FakeLauncher launcher;
    probe::Session s(testhost::HostIdentity::generic());
    auto instance = create(s, kOfxImageEffectContextFilter);
    ASSERT_TRUE(instance);

    std::vector<std::string> opened;
    for (const char* button : {"tutorialsButton", "getHelp", "download_audio_tool"}) {
        SCOPED_TRACE(button);
        EXPECT_EQ(instance->notifyChanged(button, kOfxTypeParameter, kOfxChangeUserEdited), kOfxStatOK);
        const std::vector<std::string> args = launcher.takeArguments();
        ASSERT_EQ(args.size(), 1u);
        opened.push_back(args[0]);
    }
    const std::string site = QUORVEL_SITE_URL;
    EXPECT_EQ(withoutTimestamp(opened[0]), site + "/docs/quorvel?product=quorvel&version=1.0");
    EXPECT_EQ(withoutTimestamp(opened[1]), withoutTimestamp(opened[0]));
    EXPECT_EQ(withoutTimestamp(opened[2]), site + "/audio?product=quorvel&version=1.0");
}

// Empty and relative PATH entries (":/usr/bin" is common in shell profiles) name the host's
// working folder: a launcher placed there must never run.
TEST(InstanceChanges, DocumentationButtonNeverRunsALauncherFromTheWorkingFolder) {
    FakeLauncher launcher;
    probe::Session s(testhost::HostIdentity::generic());
    auto instance = create(s, kOfxImageEffectContextFilter);
    ASSERT_TRUE(instance);
    char saved[PATH_MAX];
    ASSERT_TRUE(::getcwd(saved, sizeof saved));
    ASSERT_EQ(::chdir(launcher.directory().c_str()), 0);
    for (const char* path : {":/usr/bin", ".:/usr/bin", "/usr/bin::/bin", "/usr/bin:."}) {
        SCOPED_TRACE(path);
        ::setenv("PATH", path, 1);
        EXPECT_EQ(instance->notifyChanged("getHelp", kOfxTypeParameter, kOfxChangeUserEdited), kOfxStatOK);
        EXPECT_TRUE(launcher.takeArguments().empty());
    }
    EXPECT_EQ(::chdir(saved), 0);
}

TEST(InstanceChanges, OtherParametersReachOnlyTheDefaultHandler) {
    probe::Session s(testhost::HostIdentity::generic());
    auto instance = create(s, kOfxImageEffectContextFilter);
    ASSERT_TRUE(instance);
    // The file buttons are preset controls only on hosts that use file dialogs.
    for (const char* name : {"Blend", "frequency", "save_preset_file", "flush_cache"}) {
        SCOPED_TRACE(name);
        s.mark();
        EXPECT_EQ(instance->notifyChanged(name, kOfxTypeParameter, kOfxChangeUserEdited), kOfxStatOK);
        const std::vector<std::string> lines = s.lines();
        ASSERT_EQ(lines.size(), 1u) << lines.back();
        EXPECT_EQ(lines[0], std::string("[INFO] changedParam called: paramName='") + name + "'");
    }
    EXPECT_EQ(s.on(*instance, "handles"), "");
}

TEST(InstanceChanges, PresetAndAudioControlsUsedBeforeTheFirstRenderFetchTheParameters) {
    probe::Session s(testhost::HostIdentity::generic());
    for (const char* control : {"preset_list", "refresh_presets", "audio_file"}) {
        SCOPED_TRACE(control);
        auto instance = create(s, kOfxImageEffectContextFilter);
        ASSERT_TRUE(instance);
        ASSERT_EQ(s.on(*instance, "handles"), "");
        s.mark();
        EXPECT_EQ(instance->notifyChanged(control, kOfxTypeParameter, kOfxChangeUserEdited), kOfxStatOK);
        EXPECT_TRUE(s.logged("[DEBUG] Fetching parameters lazily"));
        const std::string handles = "," + s.on(*instance, "handles") + ",";
        EXPECT_NE(handles.find(",frequency,"), std::string::npos) << handles;
        EXPECT_NE(handles.find(",swirl_center,"), std::string::npos) << handles;
    }
}

// The preset dropdowns, name and buttons, on an instance whose describe did not make them.
void addPresetControls(testhost::Instance& instance) {
    auto add = [&](const char* name, const char* type) -> testhost::Param* {
        return instance.param(name) ? nullptr : &instance.addParam(name, type);
    };
    if (testhost::Param* p = add("preset_list", kOfxParamTypeChoice))
        p->props().setStrings(kOfxParamPropChoiceOption, {"(select)", "Load Defaults", "Mine"});
    if (testhost::Param* p = add("factory_preset_list", kOfxParamTypeChoice))
        p->props().setStrings(kOfxParamPropChoiceOption, {"(none)", "Soft", "Hard"});
    add("preset_name", kOfxParamTypeString);
    for (const char* button : {"load_preset", "delete_preset", "save_preset"}) add(button, kOfxParamTypePushButton);
}

// Hosts with file dialogs keep presets in files: the dropdown controls are not the
// instance's even when the host has them.
TEST(InstanceParameters, DropdownPresetControlsAreFetchedOnlyOnHostsWithoutFileDialogs) {
    struct Case {
        testhost::HostIdentity (*host)();
        bool dropdowns;
    };
    for (const Case& c : {Case{testhost::HostIdentity::resolve, true}, Case{testhost::HostIdentity::flame, false}}) {
        probe::Session s(c.host());
        SCOPED_TRACE(s.host.identity().label);
        auto instance = create(s, kOfxImageEffectContextFilter);
        ASSERT_TRUE(instance);
        addPresetControls(*instance);
        s.on(*instance, "fetch");
        const std::string handles = "," + s.on(*instance, "handles") + ",";
        EXPECT_NE(handles.find(",factory_preset_list,"), std::string::npos) << handles;
        for (const char* name : {"preset_list", "preset_name", "load_preset", "delete_preset", "save_preset"}) {
            EXPECT_EQ(handles.find(std::string(",") + name + ",") != std::string::npos, c.dropdowns) << name;
        }
    }
}

TEST(InstanceChanges, LoadDefaultsFromThePresetDropdownShowsIndexZeroInBothDropdowns) {
    probe::Session s(testhost::HostIdentity::resolve());
    auto instance = create(s, kOfxImageEffectContextFilter);
    ASSERT_TRUE(instance);
    addPresetControls(*instance);
    instance->param("factory_preset_list")->setStaticValue(testhost::ParamValue{{}, {2}, ""});
    s.mark();

    EXPECT_EQ(instance->setParam("preset_list", 1), kOfxStatOK);
    EXPECT_TRUE(s.logged("[INFO] Load Defaults selected - resetting to XML defaults"));
    EXPECT_EQ(instance->paramInt("preset_list"), 0);
    EXPECT_EQ(instance->paramInt("factory_preset_list"), 0);
    // Showing index 0 again is itself a change; it loads nothing.
    EXPECT_EQ(s.containing("Load Defaults selected").size(), 1u);
    EXPECT_TRUE(s.containing("[ERROR]").empty()) << s.show("[ERROR]");
}

TEST(InstanceChanges, PresetFileButtonsAnswerOnlyTheUsersOwnPressOnFileDialogHosts) {
    testenv::TempFolder home;
    testenv::ScopedEnv homeVariable("HOME", home.path());
    testenv::ScopedEnv noDisplay("DISPLAY", nullptr);
    testenv::ScopedEnv noWayland("WAYLAND_DISPLAY", nullptr);
    probe::Session s(testhost::HostIdentity::flame());
    auto instance = create(s, kOfxImageEffectContextFilter);
    ASSERT_TRUE(instance);

    EXPECT_EQ(instance->notifyChanged("save_preset_file", kOfxTypeParameter, kOfxChangePluginEdited), kOfxStatOK);
    EXPECT_TRUE(s.logged("[ERROR] save_preset_file: ignored (change reason 1 is not a user edit)"));
    EXPECT_TRUE(s.containing("Save Preset... clicked").empty());
    EXPECT_TRUE(
        s.logged("[INFO] Preset UI = file dialogs on this host; preset_list/preset_name/buttons not fetched"));

    s.mark();
    EXPECT_EQ(instance->notifyChanged("load_preset_file", kOfxTypeParameter, kOfxChangeUserEdited), kOfxStatOK);
    EXPECT_TRUE(s.logged("[INFO] Load Preset... clicked"));
    // Without a display the press ends at the dialog, which cannot be shown.
    EXPECT_EQ(s.show("[ERROR]"), "[ERROR] Load Preset: no dialog available\n");
}

}  // namespace
