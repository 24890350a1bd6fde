// Children started through the one child-process module: what they inherit and what not.
#include "core/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/ScopedEnvironment.h"

namespace {

// Runs a shell snippet as the child (the test's own choice of program) and returns its output.
std::string runCaptured(const std::string& script, const ChildOptions& extra = ChildOptions{}) {
    ChildOptions options = extra;
    options.captureOutput = true;
    std::optional<ChildProcess> child = ChildProcess::start({"/bin/sh", "-c", script}, options);
    if (!child) return "<not started>";
    std::string out;
    if (child->collectOutput(out, 1 << 20, std::chrono::seconds(5), std::chrono::seconds(60)) !=
        ChildProcess::Collected::Exited)
        return "<not collected>";
    const std::optional<int> status = waitForExit(child->pid());
    if (!status) return "<no status>";
    return out;
}

using testenv::ScopedEnv;

}  // namespace

TEST(ChildProcess, EnvironmentLosesOnlyTheHostsLibraryAndPluginPaths) {
    ScopedEnv a("LD_LIBRARY_PATH", "/host/lib");
    ScopedEnv b("LD_PRELOAD", "/host/lib/hook.so");
    ScopedEnv c("QT_PLUGIN_PATH", "/host/qt");
    ScopedEnv d("PYTHONPATH", "/host/python");
    ScopedEnv kept("QUORVEL_CHILD_TEST", "kept value");
    const std::string out = runCaptured(
        "echo \"[${LD_LIBRARY_PATH-unset}][${LD_PRELOAD-unset}][${QT_PLUGIN_PATH-unset}]"
        "[${PYTHONPATH-unset}][${QUORVEL_CHILD_TEST-unset}]\"");
    EXPECT_EQ(out, "[unset][unset][unset][unset][kept value]\n");
}

TEST(ChildProcess, StandardInputIsDevNullAndNoOtherDescriptorIsInherited) {
    const int leaked = ::open("/dev/null", O_RDONLY);  // as a host leaves it: no close-on-exec
    ASSERT_GE(leaked, 3);
    const std::string fd = std::to_string(leaked);
    const std::string out = runCaptured("readlink /proc/$$/fd/0; if [ -e /proc/$$/fd/" + fd +
                                        " ]; then echo inherited; else echo closed; fi; cat");
    ::close(leaked);
    EXPECT_EQ(out, "/dev/null\nclosed\n");
}

TEST(ChildProcess, ArgumentsArriveUnchangedWithoutAShell) {
    const std::vector<std::string> tricky = {"a b", "\"quoted\"", ";", "$(touch /tmp/never)", "line\nbreak", "-n"};
    std::vector<std::string> argv = {"/usr/bin/printf", "[%s]"};
    argv.insert(argv.end(), tricky.begin(), tricky.end());
    ChildOptions options;
    options.captureOutput = true;
    std::optional<ChildProcess> child = ChildProcess::start(argv, options);
    ASSERT_TRUE(child);
    std::string out;
    EXPECT_EQ(child->collectOutput(out, 1024, std::chrono::seconds(5), std::chrono::seconds(60)),
              ChildProcess::Collected::Exited);
    EXPECT_EQ(out, "[a b][\"quoted\"][;][$(touch /tmp/never)][line\nbreak][-n]");
    EXPECT_EQ(waitForExit(child->pid()), 0);
}

TEST(ChildProcess, OwnProcessGroupOnlyWhenAsked) {
    ChildOptions group;
    group.ownProcessGroup = true;
    // Field 5 of /proc/PID/stat is the process group; the command name in field 2 has no blanks here.
    const std::string script = "set -- $(cat /proc/$$/stat); echo \"$1 $5\"";
    const std::string grouped = runCaptured(script, group);
    const size_t blank = grouped.find(' ');
    ASSERT_NE(blank, std::string::npos) << grouped;
    EXPECT_EQ(grouped.substr(0, blank) + "\n", grouped.substr(blank + 1));

    const std::string inherited = runCaptured(script);
    EXPECT_EQ(inherited.substr(inherited.find(' ') + 1), std::to_string(::getpgrp()) + "\n");
}

TEST(ChildProcess, ExitStatusAndSignalAreReported) {
    struct Case {
        const char* script;
        int status;
    };
    const Case cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"kill -TERM $$", 128 + SIGTERM}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::optional<ChildProcess> child = ChildProcess::start({"/bin/sh", "-c", c.script}, ChildOptions{});
        ASSERT_TRUE(child);
        EXPECT_EQ(waitForExit(child->pid(), std::chrono::seconds(10)), c.status);
    }
}

TEST(ChildProcess, MissingProgramOrEmptyArgumentsStartNothing) {
    EXPECT_FALSE(ChildProcess::start({}, ChildOptions{}));
    EXPECT_FALSE(ChildProcess::start({"quorvel-no-such-program-anywhere"}, ChildOptions{}));
    EXPECT_FALSE(ChildProcess::start({"/nonexistent/program"}, ChildOptions{}));
}

TEST(ChildProcess, SlowChildIsLeftToFinishAndGivesNoStatus) {
    std::optional<ChildProcess> child = ChildProcess::start({"/bin/sh", "-c", "sleep 1"}, ChildOptions{});
    ASSERT_TRUE(child);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(waitForExit(child->pid(), std::chrono::milliseconds(50)));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(900));
    EXPECT_FALSE(waitForExit(0));
    EXPECT_FALSE(waitForExit(-1, std::chrono::milliseconds(10)));
}

TEST(ChildProcess, OutputWithoutErrorsAndBoundedWhenAsked) {
    ChildOptions outputOnly;
    outputOnly.captureErrorOutput = false;
    EXPECT_EQ(runCaptured("echo answer; echo warning >&2", outputOnly), "answer\n");
    EXPECT_EQ(runCaptured("echo answer; echo warning >&2"), "answer\nwarning\n");

    // Reading stops just past the bound; once the pipe is closed, a talkative child is
    // stopped by its next write and still finishes.
    ChildOptions options;
    options.captureOutput = true;
    std::optional<ChildProcess> child =
        ChildProcess::start({"/bin/sh", "-c", "head -c 200000 /dev/zero; exit 3"}, options);
    ASSERT_TRUE(child);
    std::string out;
    EXPECT_EQ(child->collectOutput(out, 10, std::chrono::seconds(5), std::chrono::seconds(60)),
              ChildProcess::Collected::TooLong);
    EXPECT_EQ(out.size(), 11u);
    child->closeOutput();
    EXPECT_EQ(waitForExit(child->pid()), std::optional<int>(3));
}

TEST(ChildProcess, OutputIsReadWithATimeout) {
    ChildOptions options;
    options.captureOutput = true;
    std::optional<ChildProcess> child = ChildProcess::start({"/bin/sh", "-c", "sleep 0.5; echo hi"}, options);
    ASSERT_TRUE(child);
    std::string out;
    EXPECT_EQ(child->readOutput(out, 64, std::chrono::milliseconds(20)), ChildProcess::ReadStatus::Timeout);
    ChildProcess::ReadStatus status;
    while ((status = child->readOutput(out, 64, std::chrono::seconds(10))) == ChildProcess::ReadStatus::Data) {
    }
    EXPECT_EQ(status, ChildProcess::ReadStatus::End);
    EXPECT_EQ(out, "hi\n");
    child->closeOutput();
    EXPECT_EQ(child->readOutput(out, 64, std::chrono::milliseconds(1)), ChildProcess::ReadStatus::Failed);
    EXPECT_TRUE(child->reap());
}

TEST(ChildProcess, AnExitedChildStaysSignallableUntilReapedAndNeverAfter) {
    ChildOptions group;
    group.ownProcessGroup = true;
    std::optional<ChildProcess> child = ChildProcess::start({"/bin/sh", "-c", "exit 3"}, group);
    ASSERT_TRUE(child);
    EXPECT_TRUE(child->hasExited(std::chrono::seconds(10)));
    EXPECT_TRUE(child->hasExited(std::chrono::milliseconds(0)));  // still not reaped
    EXPECT_TRUE(child->signalGroup(0));                            // its group id is still its own
    const std::optional<int> status = child->reap();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 3);
    EXPECT_EQ(child->pid(), -1);
    EXPECT_FALSE(child->signalGroup(0));
    EXPECT_FALSE(child->reap());

    ChildProcess none;
    EXPECT_FALSE(none.signalGroup(SIGTERM));  // never kill(0) or kill(-1)
}

TEST(ChildProcess, TerminateGroupKillsWhatIgnoresTerm) {
    ChildOptions options;
    options.ownProcessGroup = true;
    options.captureOutput = true;
    // The grandchild ignores TERM and keeps the pipe open; only KILL to the group ends it.
    std::optional<ChildProcess> child =
        ChildProcess::start({"/bin/sh", "-c", "trap '' TERM; (exec sleep 60) & echo started; wait"}, options);
    ASSERT_TRUE(child);
    std::string out;
    while (out.find('\n') == std::string::npos &&
           child->readOutput(out, 64, std::chrono::seconds(10)) == ChildProcess::ReadStatus::Data) {
    }
    const auto before = std::chrono::steady_clock::now();
    child->terminateGroup(std::chrono::milliseconds(300));
    ASSERT_TRUE(child->reap());
    ChildProcess::ReadStatus status;
    while ((status = child->readOutput(out, 64, std::chrono::seconds(10))) == ChildProcess::ReadStatus::Data) {
    }
    EXPECT_EQ(status, ChildProcess::ReadStatus::End);  // every holder of the pipe is gone
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}

// A program is run only from an absolute folder of PATH or by its absolute path: an empty or
// relative PATH entry (common in shell profiles) must never let the host's working folder
// decide what runs.
TEST(ChildProcess, ProgramsAreFoundOnlyInAbsoluteFolders) {
    testenv::TempFolder work;
    const std::string folder = work.path();
    const std::string bin = folder + "/bin";
    ASSERT_EQ(::mkdir(bin.c_str(), 0755), 0);
    const std::string marker = folder + "/ran";
    for (const std::string& tool : {folder + "/tool", bin + "/tool"}) {
        std::ofstream(tool) << "#!/bin/sh\ntouch '" << marker << "'\n";
        ASSERT_EQ(::chmod(tool.c_str(), 0755), 0);
    }
    std::ofstream(bin + "/plain") << "#!/bin/sh\n";  // not executable
    char saved[PATH_MAX];
    ASSERT_TRUE(::getcwd(saved, sizeof saved));
    ASSERT_EQ(::chdir(folder.c_str()), 0);

    struct Case {
        std::string path;
        std::string name;
        std::string found;
    };
    const Case cases[] = {
        {":/usr/bin", "tool", ""},
        {"/usr/bin:", "tool", ""},
        {".:/usr/bin", "tool", ""},
        {"bin:/usr/bin", "tool", ""},
        {"/usr/bin:" + bin, "tool", bin + "/tool"},
        {bin, "plain", ""},
        {bin, "./tool", ""},
        {bin, "bin/tool", ""},
        {"", folder + "/tool", folder + "/tool"},  // an absolute path needs no PATH
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + c.name);
        ScopedEnv path("PATH", c.path);
        EXPECT_EQ(findProgram(c.name), c.found);
    }
    {
        ScopedEnv path("PATH", ":/usr/bin:/bin");
        EXPECT_FALSE(ChildProcess::start({"tool"}, ChildOptions{}));
    }
    EXPECT_EQ(::chdir(saved), 0);
    struct stat info;
    EXPECT_NE(::stat(marker.c_str(), &info), 0) << "the working folder's program ran";
}

// Collecting output ends when the child has exited, even when something it started keeps the
// pipe open; at the size bound; and at the time limit while the child runs on.
TEST(ChildProcess, CollectingOutputIsBoundedInTimeAndSize) {
    struct Case {
        const char* script;
        ChildProcess::Collected end;
        const char* output;
    };
    const Case cases[] = {
        {"(exec sleep 20) & echo answer", ChildProcess::Collected::Exited, "answer\n"},
        {"echo answer; exec sleep 20", ChildProcess::Collected::TimedOut, "answer\n"},
        {"exec yes", ChildProcess::Collected::TooLong, "y\ny\ny\ny\ny\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ChildOptions options;
        options.ownProcessGroup = true;
        options.captureOutput = true;
        std::optional<ChildProcess> child = ChildProcess::start({"/bin/sh", "-c", c.script}, options);
        ASSERT_TRUE(child);
        const auto before = std::chrono::steady_clock::now();
        std::string out;
        EXPECT_EQ(child->collectOutput(out, 9, std::chrono::milliseconds(300), std::chrono::seconds(1)), c.end);
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
        EXPECT_EQ(out, c.output);
        child->closeOutput();
        child->terminateGroup(std::chrono::milliseconds(500));
        EXPECT_TRUE(child->reap());
    }
}
