// Runs the companion audio tool in the background: one job at a time, progress, result and cancel.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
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
    // The job ends when the tool exits: whatever it left running in its process group is
    // ended then (TERM, then KILL after a grace period), and the job's result is the tool's
    // own exit status. Should the host have taken that status (and the kernel kept none), the
    // job succeeds when the tool wrote the analysis file next to the audio file.
    void launchAsync(const std::string& audioPath, const std::vector<std::string>& modeArguments,
                     ProgressCallback onProgress, CompletionCallback onComplete);

    // Ends the current job, if any, and joins the worker. Bounded: the tool's process group
    // (and the tool itself, should it have left that group) gets TERM, then KILL after a grace
    // period. May be called from any thread, also while other threads launch; it never waits
    // behind them, only for the job's end.
    void cancel();

private:
    // One job's cancel request, shared by its worker and whoever cancels it, so that a late
    // request for an old job never reaches the next one.
    struct Job {
        std::atomic<bool> cancelRequested{false};
    };

    void runSubprocess(const std::vector<std::string>& arguments, const Job& job, const ProgressCallback& onProgress,
                       const CompletionCallback& onComplete);
    void finishJob(const std::shared_ptr<Job>& finished);

    std::atomic<bool> running{false};
    // Guards worker, job and joining, and is held only to hand them over: never while a job
    // runs or is waited for.
    std::mutex controlMutex;
    std::condition_variable workerJoined;
    std::thread worker;         // the worker of the current or last job, until someone joins it
    std::shared_ptr<Job> job;   // the current or last job
    int joining = 0;            // workers taken out of `worker` and being joined right now
};
