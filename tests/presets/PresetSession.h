// Test helper for the preset controls of an instance: a copy of the probe bundle in a temporary
// folder (its own factory presets), a home folder of its own, and small readers of the host's
// view of the preset dropdowns.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/instance/ProbeSession.h"
#include "tests/support/ScopedEnvironment.h"

namespace presettest {

// The effect of the probe build: "Instance Probe", version "0.1".
constexpr char kEffectName[] = "Instance Probe";

// One per test process: the bundle copy and the home folder.
class Sandbox {
public:
    static Sandbox& get() {
        static Sandbox sandbox;
        return sandbox;
    }
    const std::string& binary() const { return binaryPath; }
    std::string factoryFolder() const { return bundle + "/Contents/Resources/presets"; }
    std::string userFolder() const { return home + "/.config/tessaryvfx/presets/" + kEffectName; }
    const std::string& homeFolder() const { return home; }

private:
    Sandbox() {
        namespace fs = std::filesystem;
        bundle = root.path() + "/quorvel.ofx.bundle";
        const std::string binaries = bundle + "/Contents/Linux-x86-64";
        fs::create_directories(binaries);
        fs::create_directories(factoryFolder());
        binaryPath = binaries + "/quorvel.ofx";
        fs::copy_file(INSTANCE_PROBE_BUNDLE, binaryPath);
        home = root.path() + "/home";
        fs::create_directories(home);
        ::setenv("HOME", home.c_str(), 1);
    }
    testenv::TempFolder root;
    std::string bundle;
    std::string binaryPath;
    std::string home;
};

inline void writeFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// A preset file of the probe's effect (or another) with the given param elements.
inline std::string presetText(const std::string& params, const std::string& effect = kEffectName) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<preset><meta><effect>" + effect +
           "</effect><version>0.1</version></meta><parameters>" + params + "</parameters></preset>\n";
}

inline std::string intParam(const std::string& name, int value) {
    return "<param name=\"" + name + "\" type=\"int\" value=\"" + std::to_string(value) + "\"/>";
}

// The options a dropdown shows, joined by "|".
inline std::string options(const testhost::Instance& instance, const std::string& name) {
    std::string out;
    for (const std::string& o : instance.param(name)->props().getStrings(kOfxParamPropChoiceOption)) {
        if (!out.empty()) out += "|";
        out += o;
    }
    return out;
}

inline int secret(const testhost::Instance& instance, const std::string& name) {
    return instance.param(name)->props().getInt(kOfxParamPropSecret);
}

// A session on the bundle copy, with the log at DEBUG after the instance is made.
struct Fixture {
    explicit Fixture(testhost::HostIdentity identity,
                     const std::string& context = kOfxImageEffectContextFilter)
        : session(std::move(identity), {context}, Sandbox::get().binary()) {
        instance = session.host.createInstance(context);
        if (!instance) ADD_FAILURE() << "create-instance failed: " << session.host.lastStatus();
        session.run("debugLevel");
        session.mark();
    }
    ~Fixture() { std::filesystem::remove_all(Sandbox::get().homeFolder() + "/.config"); }

    probe::Session session;
    std::unique_ptr<testhost::Instance> instance;
};

}  // namespace presettest
