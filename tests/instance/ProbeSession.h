// Test helper: a test host loaded with a probe build of the plug-in, the probe's commands, and
// the plug-in's log read back from the private file the probe points it at.
#pragma once

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host/TestHost.h"

namespace probe {

inline std::string logName() { return "instance_probe_" + std::to_string(::getpid()); }
inline std::string logPath() { return "/tmp/" + logName() + "_plugin_log.txt"; }

// Removes this process's log files when the tests end.
class LogFilesCleanup : public ::testing::Environment {
public:
    void TearDown() override {
        for (const char* suffix : {"", ".1", ".2"}) std::remove((logPath() + suffix).c_str());
    }
};

class Session {
public:
    using ProbeFn = int (*)(void*, const char*, const char*, double, char*, int);

    // Loads the probe bundle into a host of the given identity, describes the contexts the
    // test uses, and sends the plug-in's log to this process's own file at DEBUG level.
    // A test may load its own copy of the probe binary (bundle: the path of the binary).
    explicit Session(testhost::HostIdentity identity, std::vector<std::string> contexts = {kOfxImageEffectContextFilter},
                     const std::string& bundle = INSTANCE_PROBE_BUNDLE)
        : host(std::move(identity)) {
        host.load(bundle);
        void* library = dlopen(bundle.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!library) throw std::runtime_error("probe bundle not loaded");
        probeFn = reinterpret_cast<ProbeFn>(dlsym(library, "quorvelInstanceProbe"));
        dlclose(library);
        if (!probeFn) throw std::runtime_error("probe bundle exports no probe");
        if (host.describe() != kOfxStatOK) throw std::runtime_error("describe failed");
        for (const std::string& context : contexts) {
            const OfxStatus st = host.describeInContext(context);
            if (st != kOfxStatOK && st != kOfxStatReplyDefault) throw std::runtime_error("describe in " + context);
        }
        static bool named = false;
        if (!named) {
            run("log", logName());
            named = true;
        }
        run("debugLevel");
        mark();
    }

    // A command that needs no instance.
    std::string run(const std::string& command, const std::string& argument = "", double time = 0) {
        return call(nullptr, command, argument, time);
    }
    // A command on an instance.
    std::string on(testhost::Instance& instance, const std::string& command, const std::string& argument = "",
                   double time = 0) {
        return call(instance.props().getPointer(kOfxPropInstanceData), command, argument, time);
    }

    // Log lines written since the last mark. The log rotates at a size (the current file
    // becomes ".1", that one ".2"), so the mark names the file it was taken in, which a
    // rotation renames but keeps, and the lines after it are read on through the newer files.
    void mark() {
        run("flush");
        markedFile = fileId(logPath());
        skip = linesOf(logPath()).size();
    }
    std::vector<std::string> lines() {
        run("flush");
        std::vector<std::string> out;
        bool reached = markedFile == 0;  // no log yet at the mark: every line came after it
        for (const std::string& path : {logPath() + ".2", logPath() + ".1", logPath()}) {
            if (!reached && fileId(path) != markedFile) continue;
            std::vector<std::string> all = linesOf(path);
            const size_t from = reached ? 0 : std::min(skip, all.size());
            out.insert(out.end(), all.begin() + static_cast<long>(from), all.end());
            reached = true;
        }
        return out;
    }
    std::vector<std::string> containing(const std::string& text) {
        std::vector<std::string> out;
        for (const std::string& line : lines())
            if (line.find(text) != std::string::npos) out.push_back(line);
        return out;
    }
    // The lines containing the text, one per line, for failure messages.
    std::string show(const std::string& text) {
        std::string out;
        for (const std::string& line : containing(text)) out += line + "\n";
        return out;
    }
    bool logged(const std::string& line) {
        for (const std::string& l : lines())
            if (l == line) return true;
        return false;
    }

    testhost::Host host;

private:
    std::string call(void* instance, const std::string& command, const std::string& argument, double time) {
        char reply[4096];
        if (probeFn(instance, command.c_str(), argument.c_str(), time, reply, sizeof reply) != 0)
            throw std::runtime_error("probe " + command + ": " + reply);
        return reply;
    }
    static std::vector<std::string> linesOf(const std::string& path) {
        std::vector<std::string> out;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    // The file's inode number, or 0 when there is none.
    static ino_t fileId(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }

    ProbeFn probeFn = nullptr;
    ino_t markedFile = 0;
    size_t skip = 0;
};

// A render of its own thread whose dropdown rebuild the probe holds inside the host call that
// resets the options (armed before the render starts). Whatever the test does meanwhile, the
// hold ends and the render is joined when this goes out of scope.
class HeldRender {
public:
    HeldRender(Session& session, testhost::Instance& in) : session(session) {
        session.run("holdNextPropertyReset");
        thread = std::thread([this, &in] { rendered = in.render(testhost::RenderRequest{}); });
    }
    ~HeldRender() {
        session.run("releaseHold");
        if (thread.joinable()) thread.join();
        session.run("endHold");
    }
    HeldRender(const HeldRender&) = delete;
    HeldRender& operator=(const HeldRender&) = delete;

    // Waits for the hold numbered `count` (the first one unless given).
    bool held(int count = 1) { return session.run("waitUntilHeld", std::to_string(count)) == "held"; }
    bool stillHeld() { return session.run("holdState") == "holding"; }
    // Option texts any thread read from the host while the render was held inside its reset.
    int optionTextsReadWhileHeld() { return std::stoi(session.run("optionTextsReadWhileHeld")); }
    void release() { session.run("releaseHold"); }
    // The render's next reset is held too once this one is released.
    void holdAgain() { session.run("holdAgain"); }
    OfxStatus finish() {
        release();
        thread.join();
        return rendered;
    }

private:
    Session& session;
    std::thread thread;
    OfxStatus rendered = kOfxStatFailed;
};

}  // namespace probe
