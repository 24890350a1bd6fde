// Children started through the one child-process module: what they inherit and what not.
#include "core/ChildProcess.h"

#include <fcntl.h>
#include <linux/sched.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "tests/effect/LogCapture.h"
#include "tests/support/EmulatedKernel.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ScopedSigchld.h"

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
    const std::optional<int> status = waitForExit(std::move(*child));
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
    EXPECT_EQ(waitForExit(std::move(*child)), 0);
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
        EXPECT_EQ(waitForExit(std::move(*child), std::chrono::seconds(10)), c.status);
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
    EXPECT_FALSE(waitForExit(std::move(*child), std::chrono::milliseconds(50)));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(900));
    EXPECT_FALSE(waitForExit(ChildProcess{}));
    EXPECT_FALSE(waitForExit(ChildProcess{}, std::chrono::milliseconds(10)));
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
    EXPECT_EQ(waitForExit(std::move(*child)), std::optional<int>(3));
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

namespace {

using Clock = std::chrono::steady_clock;

bool kernelAtLeast(int major, int minor) {
    utsname name {};
    int haveMajor = 0;
    int haveMinor = 0;
    return ::uname(&name) == 0 && std::sscanf(name.release, "%d.%d", &haveMajor, &haveMinor) == 2 &&
           (haveMajor > major || (haveMajor == major && haveMinor >= minor));
}

// Runs body in a forked copy of the test (for what must not touch the test process: seccomp
// filters, namespaces) and returns the text it gives: what went wrong, or "ok". Logs written
// there land in the same file as the test's.
std::string inForkedProcess(const std::function<std::string()>& body) {
    Logger::getInstance()->flush();  // nothing buffered may be written twice
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const std::string result = body();
        Logger::getInstance()->flush();
        const ssize_t ignored = ::write(fds[1], result.data(), result.size());
        (void)ignored;
        _exit(0);
    }
    ::close(fds[1]);
    std::string result;
    char buffer[256];
    ssize_t n = 0;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) result.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return "no forked process";
    return result.empty() ? "the forked process gave no result" : result;
}

// Whether this kernel signals a process group through a process descriptor (Linux 6.9 and later).
bool kernelSignalsGroupsByPidfd() {
    const int self = static_cast<int>(syscall(SYS_pidfd_open, ::getpid(), 0));
    if (self < 0) return false;
    // This process leads no group of its own: a kernel that knows the flag finds none (ESRCH).
    const bool can = syscall(SYS_pidfd_send_signal, self, 0, nullptr, 1u << 2) == 0 || errno == ESRCH;
    ::close(self);
    return can;
}

bool processAlive(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// True once the process has ended (KILL is delivered asynchronously), waiting up to 1 s.
bool processEnds(pid_t pid) {
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    while (processAlive(pid)) {
        if (Clock::now() >= deadline) return false;
        usleep(10000);
    }
    return true;
}

}  // namespace

// A host that ignores SIGCHLD has the kernel reap its children at exit; the child's process
// descriptor still gives its own exit status (Linux 6.15 and later). Without it every file
// dialog would fail in such a host.
TEST(ChildProcess, AHostIgnoringSigchldStillGetsTheChildsOwnStatus) {
    if (!kernelAtLeast(6, 15)) GTEST_SKIP() << "the kernel keeps no exit status for process descriptors";
    testenv::ScopedSigchld ignored(SIG_IGN);
    // The pause lets the descriptor be opened before the exit, as it is for any real program.
    std::optional<ChildProcess> child = ChildProcess::start({"/bin/sh", "-c", "sleep 0.2; exit 3"}, ChildOptions{});
    ASSERT_TRUE(child);
    EXPECT_TRUE(child->hasExited(std::chrono::seconds(10)));
    const std::optional<int> status = child->reap();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 3);
}

// Ending the group of a child that exited and left nothing running does not wait out the
// grace: every tool job and closed dialog would end that much later.
TEST(ChildProcess, EndingTheGroupOfAChildThatExitedAloneReturnsAtOnce) {
    constexpr std::chrono::seconds kGrace{10};
    struct Case {
        const char* name;
        bool ownGroup;
        bool reapedElsewhere;
    };
    const Case cases[] = {
        {"own group", true, false},
        {"no group of its own", false, false},
        {"own group, reaped by the host", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildOptions options;
        options.ownProcessGroup = c.ownGroup;
        std::optional<ChildProcess> child = ChildProcess::start({"/bin/sh", "-c", "exit 0"}, options);
        ASSERT_TRUE(child);
        ASSERT_TRUE(child->hasExited(std::chrono::seconds(10)));
        int status = 0;
        if (c.reapedElsewhere) {
            ASSERT_EQ(::waitpid(child->pid(), &status, 0), child->pid());
        }
        const auto before = Clock::now();
        child->terminateGroup(kGrace);
        EXPECT_LT(Clock::now() - before, kGrace / 2);
        child->reap();
    }
}

// Once the host has reaped the child, its number may go to any new process: the child is then
// neither signalled nor waited for, and reap() does not block.
TEST(ChildProcess, AChildReapedElsewhereIsNeitherSignalledNorWaitedFor) {
    testlog::LogCapture log("child_reaped_elsewhere");
    ChildOptions group;
    group.ownProcessGroup = true;
    std::optional<ChildProcess> child = ChildProcess::start({"/bin/sh", "-c", "exit 4"}, group);
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->hasExited(std::chrono::seconds(10)));
    int hostStatus = 0;
    ASSERT_EQ(::waitpid(child->pid(), &hostStatus, 0), child->pid());  // the host's reaper
    EXPECT_TRUE(child->hasExited(std::chrono::milliseconds(0)));
    EXPECT_FALSE(child->signalGroup(0));
    EXPECT_FALSE(child->signalGroup(SIGTERM));
    const auto before = Clock::now();
    const std::optional<int> status = child->reap();
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(1));
    // The status the kernel kept for the descriptor, where it keeps one: the child's own.
    if (status) {
        EXPECT_EQ(exitStatusOf(*status), 4);
    }
    EXPECT_EQ(child->pid(), -1);
}

// With the number of a child the host has reaped given to another process of the host (forced
// here in a private pid namespace), that process and its group get no signal, and reap()
// neither waits for it nor takes its exit status.
TEST(ChildProcess, AReusedNumberReachesNothingOfTheHost) {
    const std::string result = inForkedProcess([]() -> std::string {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) return std::string("skip: no private pid namespace: ") + std::strerror(errno);
        int fds[2];
        if (::pipe(fds) != 0) return "no pipe";
        const pid_t init = ::fork();  // the first process of the namespace
        if (init == 0) {
            ::close(fds[0]);
            std::string out;
            ChildOptions group;
            group.ownProcessGroup = true;
            std::optional<ChildProcess> child = ChildProcess::start({"/bin/sh", "-c", "exit 0"}, group);
            const pid_t number = child ? child->pid() : -1;
            int status = 0;
            if (!child || !child->hasExited(std::chrono::seconds(10)) || ::waitpid(number, &status, 0) != number) {
                out = "the child did not start or end";
            } else {
                // Another child of the host takes the number and leads a group of that id.
                pid_t wanted[1] = {number};
                clone_args args;
                std::memset(&args, 0, sizeof args);
                args.exit_signal = SIGCHLD;
                args.set_tid = reinterpret_cast<uintptr_t>(wanted);
                args.set_tid_size = 1;
                const long other = syscall(SYS_clone3, &args, sizeof args);
                if (other == 0) {
                    syscall(SYS_setpgid, 0, 0);
                    for (;;) syscall(SYS_pause);
                }
                if (other != number) {
                    out = std::string("skip: the number cannot be given again: ") + std::strerror(errno);
                    if (other > 0) ::kill(static_cast<pid_t>(other), SIGKILL);
                } else {
                    for (int i = 0; i < 2000 && ::getpgid(number) != number; ++i) usleep(1000);
                    if (child->signalGroup(SIGTERM)) out += "signalGroup reported a signal sent; ";
                    const auto before = Clock::now();
                    child->terminateGroup(std::chrono::milliseconds(200));
                    const std::optional<int> reaped = child->reap();
                    if (Clock::now() - before > std::chrono::seconds(5)) out += "ending and reaping took long; ";
                    if (reaped && exitStatusOf(*reaped) != 0) out += "reap() took another process's status; ";
                    // A signal takes effect when the process next runs: give it a moment.
                    siginfo_t info;
                    int rc = 0;
                    for (int i = 0; i < 30; ++i) {
                        std::memset(&info, 0, sizeof info);
                        rc = waitid(P_PID, static_cast<id_t>(number), &info, WEXITED | WNOHANG | WNOWAIT);
                        if (rc != 0 || info.si_pid != 0) break;
                        usleep(10000);
                    }
                    if (rc != 0)
                        out += "the other process was reaped; ";
                    else if (info.si_pid != 0)
                        out += "the other process was signalled; ";
                    ::kill(number, SIGKILL);
                    ::waitpid(number, &status, 0);
                }
            }
            if (out.empty()) out = "ok";
            Logger::getInstance()->flush();
            const ssize_t ignored = ::write(fds[1], out.data(), out.size());
            (void)ignored;
            _exit(0);
        }
        ::close(fds[1]);
        // A reap() that waits for the other process would wait for ever: the namespace ends
        // with its first process.
        pollfd entry{fds[0], POLLIN, 0};
        std::string out;
        if (init > 0 && ::poll(&entry, 1, 20000) > 0) {
            char buffer[256];
            ssize_t n = 0;
            while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
        } else {
            out = "no answer within 20 s: something waited for the other process";
        }
        if (init > 0) {
            ::kill(init, SIGKILL);
            int status = 0;
            ::waitpid(init, &status, 0);
        }
        return out;
    });
    if (result.compare(0, 5, "skip:") == 0) GTEST_SKIP() << result;
    EXPECT_EQ(result, "ok");
}

// What a child left running in its group when it exited is ended by name of the group where
// the kernel allows: through the process descriptor, or by number while the child is not
// reaped (its zombie holds the group's id). Once the host has reaped the child on a kernel
// that offers neither, the leftovers are left alone, with a log line.
TEST(ChildProcess, LeftoversAreEndedOnlyWhileTheirGroupCanBeNamedSafely) {
    testlog::LogCapture log("child_leftovers");
    const bool groupSignals = kernelSignalsGroupsByPidfd();
    struct Case {
        const char* name;
        testenv::Kernel kernel;
        bool reapedElsewhere;
        bool leftoverEnds;
    };
    const Case cases[] = {
        {"current kernel", testenv::Kernel::Current, false, true},
        {"current kernel, reaped by the host", testenv::Kernel::Current, true, groupSignals},
        {"no group signals", testenv::Kernel::WithoutGroupSignals, false, true},
        {"no group signals, reaped by the host", testenv::Kernel::WithoutGroupSignals, true, false},
        {"no process descriptors", testenv::Kernel::WithoutPidfds, false, true},
        {"no process descriptors, reaped by the host", testenv::Kernel::WithoutPidfds, true, false},
    };
    size_t leftAlone = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reapedElsewhere && !c.leftoverEnds) ++leftAlone;
        const std::string result = inForkedProcess([&c]() -> std::string {
            if (!testenv::emulateKernel(c.kernel)) return "the kernel could not be emulated";
            ChildOptions options;
            options.ownProcessGroup = true;
            options.captureOutput = true;
            std::optional<ChildProcess> child = ChildProcess::start({"/bin/sh", "-c", "sleep 30 & echo $!"}, options);
            if (!child) return "not started";
            std::string out;
            while (out.find('\n') == std::string::npos &&
                   child->readOutput(out, 64, std::chrono::seconds(10)) == ChildProcess::ReadStatus::Data) {
            }
            child->closeOutput();
            const pid_t leftover = static_cast<pid_t>(std::atoi(out.c_str()));
            if (leftover <= 1 || !child->hasExited(std::chrono::seconds(10))) return "no leftover";
            int status = 0;
            if (c.reapedElsewhere && ::waitpid(child->pid(), &status, 0) != child->pid()) return "not reaped";
            child->terminateGroup(std::chrono::milliseconds(300));
            child->reap();
            const bool ended = processEnds(leftover);
            ::kill(leftover, SIGKILL);
            return ended ? "ended" : "left alone";
        });
        EXPECT_EQ(result, c.leftoverEnds ? "ended" : "left alone");
    }
    EXPECT_EQ(log.containing("[INFO] Child process ").size(), leftAlone);
    EXPECT_EQ(log.containing("was reaped by someone else; what it started is left alone").size(), leftAlone);
}
