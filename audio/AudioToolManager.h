// Runs the companion audio tool in the background: one job at a time, progress, result and cancel.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The tool is an outside program under the user's home folder. A job runs it on a worker
// thread of its own; the worker reports only through the two callbacks (from the worker
// thread), so it never touches anything else of its owner.
class AudioToolManager {
public:
    using ProgressCallback = std::function<void(int current, int total)>;
    using CompletionCallback = std::function<void(bool success)>;

    AudioToolManager() = default;
    // Ends a running job (the tool and what it started) and joins the worker.
    ~AudioToolManager();
    AudioToolManager(const AudioToolManager&) = delete;
    AudioToolManager& operator=(const AudioToolManager&) = delete;

    // HOME + "/.config/tessaryvfx/tools/tessary_audio" when HOME is an absolute folder and the
    // file can be opened for reading, else "" (no tool).
    static std::string getToolPath();
    static bool isInstalled();

    bool isRunning() const { return running.load(); }

    // Ends any previous job, then runs the tool as: tool, "--input", audioPath, modeArguments...
    // Without a tool the completion callback gets false at once, on the calling thread.
    void launchAsync(const std::string& audioPath, const std::vector<std::string>& modeArguments,
                     ProgressCallback onProgress, CompletionCallback onComplete);

    // Ends the current job, if any, and joins the worker. Bounded: the tool's process group
    // gets TERM, then KILL after a grace period.
    void cancel();

private:
    void runSubprocess(const std::vector<std::string>& arguments, const ProgressCallback& onProgress,
                       const CompletionCallback& onComplete);

    std::atomic<bool> running{false};
    std::atomic<bool> cancelRequested{false};
    std::thread worker;
    std::atomic<pid_t> childProcess{-1};  // the running tool, -1 outside a job
    // launchAsync and cancel may come from different threads of the owner; the worker
    // object is started and joined under it.
    std::mutex controlMutex;
};
