// The companion-tool runner in a host that handles its children itself: one that ignores
// SIGCHLD (the kernel then discards the exit status of its children) and one that reaps every
// child it can see. Process-wide signal handling changes here, so these run on their own.
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <fstream>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "audio/AudioToolManager.h"
#include "core/Logger.h"
#include "tests/effect/LogCapture.h"
#include "tests/support/EmulatedKernel.h"
#include "tests/support/FakeAudioHome.h"
#include "tests/support/ScopedSigchld.h"

namespace {

// The result of one job, from the worker thread.
class Outcome {
public:
    AudioToolManager::CompletionCallback completion() {
        return [this](bool success) {
            std::lock_guard<std::mutex> lock(mutex);
            result = success;
            changed.notify_all();
        };
    }
    std::optional<bool> wait() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds{20}, [&] { return result.has_value(); });
        return result;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<bool> result;
};

// A host thread that reaps every child it is shown, as some hosts do from their own loop.
class HostReaper {
public:
    HostReaper()
        : thread([this] {
              while (!stop) {
                  int status = 0;
                  if (waitpid(-1, &status, WNOHANG) <= 0) usleep(1000);
              }
          }) {}
    ~HostReaper() {
        stop = true;
        thread.join();
    }

private:
    std::atomic<bool> stop{false};
    std::thread thread;
};

class AudioToolReaping : public ::testing::Test {
protected:
    // Runs one job of the tool body on an audio file in HOME; its result.
    std::optional<bool> runJob(const std::string& body) {
        home.installTool(body);
        AudioToolManager manager;
        Outcome outcome;
        manager.launchAsync(home.path("song.wav"), {}, nullptr, outcome.completion());
        const std::optional<bool> result = outcome.wait();
        manager.cancel();
        return result;
    }

    // The same job in a child process of the test that ignores SIGCHLD and is refused process
    // descriptors, as on a kernel that has none (or, before Linux 6.15, keeps no status for
    // them): the exit status of the reaped tool is lost. Its result; empty when the child
    // could not set itself up or the job gave none.
    std::optional<bool> runJobWithTheStatusLost(const std::string& body) {
        home.installTool(body);
        Logger::getInstance()->flush();  // nothing buffered may be written twice
        const pid_t test = fork();
        if (test == 0) {
            testenv::ScopedSigchld ignored(SIG_IGN);
            if (!testenv::emulateKernel(testenv::Kernel::WithoutPidfds)) _exit(3);
            AudioToolManager manager;
            Outcome outcome;
            manager.launchAsync(home.path("song.wav"), {}, nullptr, outcome.completion());
            const std::optional<bool> result = outcome.wait();
            manager.cancel();
            Logger::getInstance()->flush();
            _exit(!result ? 2 : *result ? 0 : 1);
        }
        int status = 0;
        if (test < 0 || waitpid(test, &status, 0) != test || !WIFEXITED(status)) return std::nullopt;
        const int code = WEXITSTATUS(status);
        return code <= 1 ? std::optional<bool>(code == 0) : std::nullopt;
    }

    testlog::LogCapture log{"audio_tool_reaping_test"};
    testenv::FakeAudioHome home;
};

// The tool writes its analysis next to the audio file: song.tessary_audio.
constexpr char kWritesAnalysis[] = ": > \"${2%.*}.tessary_audio\"\nexit 0";

}  // namespace

// Where the kernel keeps a reaped child's status for its process descriptor (Linux 6.15 and
// later) the runner learns it; elsewhere the job is judged by the analysis file. Either way a
// tool that succeeds is reported as a success and one that fails as a failure.
TEST_F(AudioToolReaping, AHostIgnoringSigchldStillGetsTheRightResult) {
    testenv::ScopedSigchld ignored(SIG_IGN);
    struct Case {
        const char* body;
        bool success;
    };
    const Case cases[] = {{kWritesAnalysis, true}, {"exit 2", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        std::remove(home.path("song.tessary_audio").c_str());
        EXPECT_EQ(runJob(c.body), c.success);
    }
    const size_t failures = log.containing("[ERROR] AudioToolManager: failed (exit 2): ").size() +
                            log.containing("[ERROR] AudioToolManager: failed (exit status unknown): ").size();
    EXPECT_EQ(failures, 1u);
}

TEST_F(AudioToolReaping, AHostThatReapsItsChildrenNeverTurnsASuccessIntoAFailure) {
    struct Case {
        const char* body;
        bool success;
    };
    const Case cases[] = {{kWritesAnalysis, true}, {"exit 4", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        std::remove(home.path("song.tessary_audio").c_str());
        HostReaper reaper;
        EXPECT_EQ(runJob(c.body), c.success);
    }
}

// Where the kernel keeps no status of a reaped tool, the job is judged by whether the tool wrote
// the analysis file during it: an analysis left from before does not count.
TEST_F(AudioToolReaping, WithTheExitStatusLostTheAnalysisFileDecides) {
    struct Case {
        const char* name;
        const char* body;
        bool analysisBefore;
        bool success;
    };
    const Case cases[] = {
        {"writes the analysis", kWritesAnalysis, false, true},
        {"exits 0 without writing it", "exit 0", false, false},
        {"exits 0 leaving an older analysis as it was", "exit 0", true, false},
        {"fails without writing it", "exit 3", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string analysis = home.path("song.tessary_audio");
        std::remove(analysis.c_str());
        if (c.analysisBefore) std::ofstream(analysis) << "{}";
        EXPECT_EQ(runJobWithTheStatusLost(c.body), c.success);
    }
    EXPECT_EQ(log.containing("[INFO] AudioToolManager: exit status unknown; the analysis file was written").size(), 1u);
    EXPECT_EQ(log.containing("[INFO] AudioToolManager: exit status unknown; the analysis file was not written").size(),
              3u);
    EXPECT_EQ(log.containing("[ERROR] AudioToolManager: failed (exit status unknown): ").size(), 3u);
}
