// The companion-tool runner against a fake tool: a script at the tool path under a temporary HOME.
#include "audio/AudioToolManager.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "audio/AudioDataCache.h"
#include "audio/AudioSidecarFormat.h"
#include "core/Logger.h"
#include "tests/audio/SidecarBuilder.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kToolPath[] = "/.config/tessaryvfx/tools/tessary_audio";
// TERM to KILL in the runner is 2 s; a cancel must be over well within this.
constexpr std::chrono::seconds kCancelBound{5};

// What the callbacks of one job reported, from the worker thread.
class JobRecord {
public:
    AudioToolManager::ProgressCallback progress() {
        return [this](int current, int total) {
            std::lock_guard<std::mutex> lock(mutex);
            steps.emplace_back(current, total);
        };
    }
    AudioToolManager::CompletionCallback completion() {
        return [this](bool success) {
            std::lock_guard<std::mutex> lock(mutex);
            results.push_back(success);
            changed.notify_all();
        };
    }
    // The job's result; fails the test when none came within the time.
    bool waitResult(std::chrono::seconds limit = std::chrono::seconds{20}) {
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, limit, [&] { return !results.empty(); })) << "no result";
        return !results.empty() && results.front();
    }
    std::vector<bool> allResults() {
        std::lock_guard<std::mutex> lock(mutex);
        return results;
    }
    std::vector<std::pair<int, int>> progressSteps() {
        std::lock_guard<std::mutex> lock(mutex);
        return steps;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<int, int>> steps;
    std::vector<bool> results;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// True while any process of the group is alive (zombies, which only wait to be reaped by
// whoever adopted them, do not count).
bool groupAlive(pid_t group) {
    DIR* proc = opendir("/proc");
    if (!proc) return false;
    bool alive = false;
    while (dirent* entry = readdir(proc)) {
        const std::string stat = readFile(std::string("/proc/") + entry->d_name + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int parent = 0;
        int pgrp = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &parent, &pgrp) == 3 && pgrp == group &&
            state != 'Z')
            alive = true;
    }
    closedir(proc);
    return alive;
}

// KILL is delivered asynchronously: a member of the group may take a moment to die after the
// runner returns. True once the group is gone, waiting up to the margin.
bool groupGone(pid_t group, std::chrono::seconds margin = std::chrono::seconds{3}) {
    const auto deadline = Clock::now() + margin;
    while (groupAlive(group)) {
        if (Clock::now() >= deadline) return false;
        usleep(10000);
    }
    return true;
}

// True once the process has ended, waiting up to the margin.
bool processGone(pid_t pid, std::chrono::seconds margin = std::chrono::seconds{3}) {
    const auto deadline = Clock::now() + margin;
    for (;;) {
        const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') return true;
        if (Clock::now() >= deadline) return false;
        usleep(10000);
    }
}

class AudioToolManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        home.emplace("HOME", dir.path());
        logName = "audio_tool_test_" + std::to_string(::getpid());
        Logger::getInstance()->setEffectName(logName);
        Logger::getInstance()->setDebugLevel(LogLevel::INFO);
    }
    void TearDown() override {
        // Whatever a tool left behind goes with the test.
        const std::string pidText = readFile(dir.path() + "/pid");
        const pid_t group = static_cast<pid_t>(std::atoi(pidText.c_str()));
        if (group > 1) ::kill(-group, SIGKILL);
        home.reset();
        std::remove(logPath().c_str());
        std::remove((logPath() + ".1").c_str());
        std::remove((logPath() + ".2").c_str());
    }

    std::string toolPath() const { return dir.path() + kToolPath; }

    // Installs a shell script as the tool, forgetting the pid of any tool before it. It first
    // notes its pid (= its process group) in $HOME/pid, then runs body.
    void installTool(const std::string& body, mode_t mode = 0755) {
        std::remove((dir.path() + "/pid").c_str());
        const std::string folder = dir.path() + "/.config/tessaryvfx/tools";
        ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
        std::ofstream(toolPath()) << "#!/bin/sh\necho $$ > \"$HOME/pid.tmp\" && mv \"$HOME/pid.tmp\" \"$HOME/pid\"\n"
                                  << body << "\n";
        ASSERT_EQ(chmod(toolPath().c_str(), mode), 0);
    }

    // The tool's process group, once it has started (0 when it never did within the time).
    pid_t waitForToolGroup(std::chrono::seconds limit = std::chrono::seconds{10}) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            const std::string text = readFile(dir.path() + "/pid");
            if (!text.empty()) return static_cast<pid_t>(std::atoi(text.c_str()));
            usleep(10000);
        }
        return 0;
    }

    // Arguments the tool recorded with: printf '%s\0' "$@" > "$HOME/args".
    std::vector<std::string> recordedArguments() {
        const std::string text = readFile(dir.path() + "/args");
        std::vector<std::string> args;
        size_t start = 0;
        for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
            args.push_back(text.substr(start, end - start));
        return args;
    }

    std::string logPath() const { return "/tmp/" + logName + "_plugin_log.txt"; }
    std::string logText() {
        Logger::getInstance()->flush();
        return readFile(logPath());
    }

    sidecar::TempDir dir;
    std::string logName;
    std::optional<testenv::ScopedEnv> home;  // HOME is the test's folder, and is restored after
};

}  // namespace

TEST_F(AudioToolManagerTest, ToolPathNeedsAnAbsoluteHomeAndAReadableFile) {
    EXPECT_EQ(AudioToolManager::getToolPath(), "");  // nothing installed yet
    installTool("exit 0");
    EXPECT_EQ(AudioToolManager::getToolPath(), toolPath());
    EXPECT_TRUE(AudioToolManager::isInstalled());

    for (const char* home : {"", "relative/home"}) {
        setenv("HOME", home, 1);
        EXPECT_EQ(AudioToolManager::getToolPath(), "") << home;
    }
    unsetenv("HOME");
    EXPECT_EQ(AudioToolManager::getToolPath(), "");
    EXPECT_FALSE(AudioToolManager::isInstalled());
}

TEST_F(AudioToolManagerTest, WithoutAToolTheJobFailsAtOnceOnTheCallersThread) {
    unsetenv("HOME");
    AudioToolManager manager;
    JobRecord job;
    manager.launchAsync("/music/song.wav", {}, job.progress(), job.completion());
    EXPECT_EQ(job.allResults(), std::vector<bool>{false});  // already there: no worker involved
    EXPECT_FALSE(manager.isRunning());
    EXPECT_NE(logText().find("[ERROR] AudioToolManager: tessary_audio not installed\n"), std::string::npos);
}

TEST_F(AudioToolManagerTest, AnalysisRunsEndToEndAndLeavesALoadableSidecar) {
    const std::string audio = dir.path() + "/take.one/song.wav";
    ASSERT_EQ(std::system(("mkdir -p '" + dir.path() + "/take.one'").c_str()), 0);
    dir.write("analysis.tessary_audio",
              sidecar::obscured(R"({"format":"tessary_vfx_audio_analysis","frames":[[0.25],[0.75]]})"));
    installTool(R"(printf '%s\0' "$@" > "$HOME/args"
echo "PROGRESS:3/10"
echo " PROGRESS:4/10"
echo "PROGRESS:5"
echo "PROGRESS:6/x"
echo "PROGRESS:7/12" >&2
echo "some other line"
in="$2"
cp -- "$HOME/analysis.tessary_audio" "${in%.*}.tessary_audio")");

    AudioToolManager manager;
    JobRecord job;
    manager.launchAsync(audio, {}, job.progress(), job.completion());
    EXPECT_TRUE(job.waitResult());
    manager.cancel();  // joins the finished worker
    EXPECT_FALSE(manager.isRunning());

    EXPECT_EQ(recordedArguments(), (std::vector<std::string>{"--input", audio}));
    // Only pieces that start with the prefix and carry both numbers are progress.
    EXPECT_EQ(job.progressSteps(), (std::vector<std::pair<int, int>>{{3, 10}, {7, 12}}));
    AudioDataCache cache;
    EXPECT_TRUE(cache.loadFromJSON(companionPath(audio))) << cache.lastError;
    EXPECT_FLOAT_EQ(cache.getStemRawValue(0, 1, 0), 0.75f);
    const std::string log = logText();
    EXPECT_NE(log.find("[INFO] AudioToolManager: launching: " + toolPath() + " --input " + audio + "\n"),
              std::string::npos);
    EXPECT_NE(log.find("[INFO] AudioToolManager: complete\n"), std::string::npos);
}

TEST_F(AudioToolManagerTest, ModeArgumentsAndHostilePathsArriveUnchanged) {
    installTool(R"(printf '%s\0' "$@" > "$HOME/args")");
    const std::string hostile = "-q'uo\"te;$(touch \"$HOME/pwned\") `touch \"$HOME/pwned\"`\nline.wav";
    struct Case { std::string audio; std::vector<std::string> mode; };
    const Case cases[] = {
        {"/music/song.wav", {"--stems", "--model", "htdemucs_6s"}},
        {"/music/song.wav", {"--analyze-stems", "--incremental"}},
        {hostile, {}},
    };
    for (const Case& c : cases) {
        AudioToolManager manager;
        JobRecord job;
        manager.launchAsync(c.audio, c.mode, job.progress(), job.completion());
        EXPECT_TRUE(job.waitResult());
        manager.cancel();
        std::vector<std::string> expected = {"--input", c.audio};
        expected.insert(expected.end(), c.mode.begin(), c.mode.end());
        EXPECT_EQ(recordedArguments(), expected);
    }
    EXPECT_EQ(readFile(dir.path() + "/pwned"), "");
    struct stat info;
    EXPECT_NE(stat((dir.path() + "/pwned").c_str(), &info), 0) << "a shell ran the path";
}

TEST_F(AudioToolManagerTest, FailingToolReportsItsExitCodeAndOutput) {
    installTool("echo 'cannot decode input'\necho 'second line' >&2\nexit 2");
    AudioToolManager manager;
    JobRecord job;
    manager.launchAsync("/music/song.wav", {}, job.progress(), job.completion());
    EXPECT_FALSE(job.waitResult());
    manager.cancel();
    EXPECT_NE(logText().find("[ERROR] AudioToolManager: failed (exit 2): cannot decode input\nsecond line\n\n"),
              std::string::npos);
}

TEST_F(AudioToolManagerTest, ToolThatCannotStartFails) {
    installTool("exit 0", 0644);  // readable, so installed, but not executable
    AudioToolManager manager;
    JobRecord job;
    manager.launchAsync("/music/song.wav", {}, job.progress(), job.completion());
    EXPECT_FALSE(job.waitResult());
    manager.cancel();
    EXPECT_NE(logText().find("[ERROR] AudioToolManager: popen failed\n"), std::string::npos);
}

TEST_F(AudioToolManagerTest, CollectedOutputStaysWithinItsCap) {
    installTool("head -c 10000000 /dev/zero | tr '\\0' a\necho\necho 'the real reason'\nexit 1");
    AudioToolManager manager;
    JobRecord job;
    manager.launchAsync("/music/song.wav", {}, job.progress(), job.completion());
    EXPECT_FALSE(job.waitResult(std::chrono::seconds{60}));
    manager.cancel();
    const std::string log = logText();
    const std::string prefix = "[ERROR] AudioToolManager: failed (exit 1): ";
    const size_t start = log.find(prefix);
    ASSERT_NE(start, std::string::npos);
    const size_t end = log.find("the real reason\n", start);
    ASSERT_NE(end, std::string::npos) << "the end of the output is kept";
    EXPECT_LE(end - start, prefix.size() + 64 * 1024);
    EXPECT_GE(end - start, 60000u);
}

TEST_F(AudioToolManagerTest, CancelEndsTheWholeProcessGroupPromptly) {
    struct Case { const char* name; const char* body; };
    const Case cases[] = {
        {"silent", "sleep 60"},
        {"ignores TERM", "trap '' TERM\nwhile :; do sleep 1; done"},
        {"grandchild holds the pipe", "(trap '' TERM; exec sleep 60) &\nsleep 60"},
        {"grandchild holds the pipe after the tool ignored TERM", "trap '' TERM\n(exec sleep 60) &\nwait"},
        // Its own group is then empty: only the tool itself, named by its process descriptor,
        // can be ended.
        {"moves itself into its parent's group and ignores TERM",
         "exec perl -e '$SIG{TERM} = \"IGNORE\"; setpgrp(0, getpgrp(getppid())) or die; sleep 60'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        installTool(c.body);
        AudioToolManager manager;
        JobRecord job;
        manager.launchAsync("/music/song.wav", {}, job.progress(), job.completion());
        const pid_t group = waitForToolGroup();
        ASSERT_GT(group, 1);
        usleep(200000);  // let the tool reach its loop and start its children
        const auto start = Clock::now();
        manager.cancel();
        EXPECT_LT(Clock::now() - start, kCancelBound);
        EXPECT_FALSE(manager.isRunning());
        EXPECT_EQ(job.allResults(), std::vector<bool>{false});
        EXPECT_TRUE(groupGone(group));
        EXPECT_TRUE(processGone(group));  // the tool itself, wherever it went
    }
    EXPECT_NE(logText().find("[INFO] AudioToolManager: cancelled\n"), std::string::npos);
}

TEST_F(AudioToolManagerTest, CancelRightAfterTheLaunchDoesNotWaitForTheTool) {
    installTool("sleep 60");
    for (int round = 0; round < 5; ++round) {
        AudioToolManager manager;
        JobRecord job;
        manager.launchAsync("/music/song.wav", {}, job.progress(), job.completion());
        const auto start = Clock::now();
        manager.cancel();
        EXPECT_LT(Clock::now() - start, kCancelBound);
        EXPECT_EQ(job.allResults(), std::vector<bool>{false});
    }
}

// A job ends when the tool exits: leftovers in its process group, whether quiet, holding the
// pipe, writing into it without pause or ignoring TERM, are ended, and the job's result is
// the tool's own exit status.
TEST_F(AudioToolManagerTest, AJobEndsWithTheToolAndItsLeftoversGoToo) {
    struct Case {
        const char* name;
        const char* body;
        bool success;
    };
    const Case cases[] = {
        {"quiet leftover holding the pipe", "(exec sleep 60) &\necho 'PROGRESS:1/1'\nexit 0", true},
        {"leftover without the pipe", "(exec sleep 60 >/dev/null 2>&1) &\nexit 0", true},
        {"chattering leftover", "(while :; do echo chatter; sleep 0.01; done) &\nexit 0", true},
        {"chattering leftover that ignores TERM", "(trap '' TERM; while :; do echo chatter; done) &\nexit 0", true},
        {"failing tool with a leftover", "(exec sleep 60) &\nexit 3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        installTool(c.body);
        AudioToolManager manager;
        JobRecord job;
        const auto start = Clock::now();
        manager.launchAsync("/music/song.wav", {}, job.progress(), job.completion());
        EXPECT_EQ(job.waitResult(std::chrono::seconds{20}), c.success);
        // The tool exits at once; draining the pipe and TERM to KILL take under 3 s.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds{8});
        const pid_t group = waitForToolGroup();
        ASSERT_GT(group, 1);
        EXPECT_TRUE(groupGone(group));
        manager.cancel();
        EXPECT_FALSE(manager.isRunning());
    }
    EXPECT_NE(logText().find("[ERROR] AudioToolManager: failed (exit 3): "), std::string::npos);
}

// Launches from two threads at once while a third cancels: no caller holds the runner while a
// job runs, so the cancel takes only its usual time.
TEST_F(AudioToolManagerTest, ACancelIsNotHeldUpByConcurrentLaunches) {
    installTool("sleep 60");
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        AudioToolManager manager;
        JobRecord first;
        JobRecord second;
        std::mutex gate;
        std::condition_variable opened;
        bool go = false;
        auto launcher = [&](JobRecord& job) {
            {
                std::unique_lock<std::mutex> lock(gate);
                opened.wait(lock, [&] { return go; });
            }
            manager.launchAsync("/music/song.wav", {}, job.progress(), job.completion());
        };
        std::thread a(launcher, std::ref(first));
        std::thread b(launcher, std::ref(second));
        {
            std::lock_guard<std::mutex> lock(gate);
            go = true;
        }
        opened.notify_all();
        usleep(300000);  // both launches have reached their tools (or are ending one)
        const auto start = Clock::now();
        manager.cancel();
        EXPECT_LT(Clock::now() - start, kCancelBound);
        a.join();
        b.join();
        manager.cancel();
        EXPECT_FALSE(manager.isRunning());
        // Every job reports exactly once, however the launches and the cancel interleaved.
        EXPECT_EQ(first.allResults().size(), 1u);
        EXPECT_EQ(second.allResults().size(), 1u);
    }
}

TEST_F(AudioToolManagerTest, DestroyingTheManagerEndsARunningTool) {
    installTool("sleep 60");
    JobRecord job;
    pid_t group = 0;
    const auto start = Clock::now();
    {
        AudioToolManager manager;
        manager.launchAsync("/music/song.wav", {}, job.progress(), job.completion());
        group = waitForToolGroup();
    }
    EXPECT_LT(Clock::now() - start, std::chrono::seconds{10} + kCancelBound);
    ASSERT_GT(group, 1);
    EXPECT_TRUE(groupGone(group));
    EXPECT_EQ(job.allResults(), std::vector<bool>{false});
}

TEST_F(AudioToolManagerTest, ANewLaunchEndsThePreviousJob) {
    installTool("sleep 60");
    AudioToolManager manager;
    JobRecord first;
    JobRecord second;
    manager.launchAsync("/music/a.wav", {}, first.progress(), first.completion());
    const pid_t group = waitForToolGroup();
    manager.launchAsync("/music/b.wav", {}, second.progress(), second.completion());
    EXPECT_EQ(first.allResults(), std::vector<bool>{false});
    EXPECT_TRUE(manager.isRunning());
    ASSERT_GT(group, 1);
    EXPECT_TRUE(groupGone(group));
    manager.cancel();
    EXPECT_EQ(second.allResults(), std::vector<bool>{false});
}
