// The companion-tool runner in a host that handles its children itself: one that ignores
// SIGCHLD (the kernel then discards the exit status of its children) and one that reaps every
// child it can see. Process-wide signal handling changes here, so these run on their own.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "tests/effect/LogCapture.h"
#include "tests/support/FakeAudioHome.h"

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

// Whatever the host does with SIGCHLD for the scope.
class ScopedSigchld {
public:
    explicit ScopedSigchld(void (*handler)(int)) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        sigaction(SIGCHLD, &action, &saved);
    }
    ~ScopedSigchld() { sigaction(SIGCHLD, &saved, nullptr); }

private:
    struct sigaction saved {};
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
    ScopedSigchld ignored(SIG_IGN);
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
