// The companion tool's job: spawn, read progress and output, end on cancel, report the result.
#include "audio/AudioToolManager.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "audio/AudioSidecarFormat.h"
#include "audio/AudioStatus.h"
#include "core/ChildProcess.h"
#include "core/Logger.h"

namespace {

constexpr char kToolRelativePath[] = "/.config/tessaryvfx/tools/tessary_audio";
constexpr char kInputArgument[] = "--input";
constexpr char kProgressPrefix[] = "PROGRESS:";

// Output is handed on in pieces of at most this many bytes: a longer line arrives as
// several pieces, and only a piece that begins with the prefix can be a progress line.
constexpr size_t kPieceBytes = 511;
// The output is kept only to be logged when the job fails; its end says why.
constexpr size_t kCollectedOutputCap = 64 * 1024;
// How long a read waits before it looks at the cancel request again.
constexpr std::chrono::milliseconds kPollInterval{100};
// Once the tool has exited, its last output is already in the pipe; the pipe is read this
// much longer at most, however long something the tool left behind keeps writing into it.
constexpr std::chrono::milliseconds kDrainAfterExit{500};
// Between TERM and KILL to the tool's process group, on a cancel and at the end of a job.
constexpr std::chrono::milliseconds kTerminateGrace{2000};

using Clock = std::chrono::steady_clock;

Logger& logger() { return *Logger::getInstance(); }

// A decimal integer as scanf's %d reads it (blanks, a sign, digits), clamped to int.
bool parseInt(const char*& p, int& value) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (v <= INT_MAX) v = v * 10 + (*p - '0');
    }
    if (negative) v = -v;
    value = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
    return true;
}

// "PROGRESS:%d/%d" at the very start of the piece, both numbers present.
bool parseProgress(const std::string& piece, int& current, int& total) {
    const size_t prefix = sizeof kProgressPrefix - 1;
    if (piece.compare(0, prefix, kProgressPrefix) != 0) return false;
    const char* p = piece.c_str() + prefix;
    if (!parseInt(p, current) || *p++ != '/') return false;
    return parseInt(p, total);
}

// Cuts the output stream into the pieces a line reader of kPieceBytes would return.
class PieceSplitter {
public:
    template <class Sink>
    void feed(const std::string& bytes, Sink&& sink) {
        for (char ch : bytes) {
            pending += ch;
            if (ch == '\n' || pending.size() == kPieceBytes) flush(sink);
        }
    }
    template <class Sink>
    void flush(Sink&& sink) {
        if (!pending.empty()) sink(pending);
        pending.clear();
    }

private:
    std::string pending;
};

// The last kCollectedOutputCap bytes of the output.
class OutputTail {
public:
    void append(const std::string& piece) {
        text += piece;
        if (text.size() > 2 * kCollectedOutputCap) text.erase(0, text.size() - kCollectedOutputCap);
    }
    std::string str() const {
        return text.size() > kCollectedOutputCap ? text.substr(text.size() - kCollectedOutputCap) : text;
    }

private:
    std::string text;
};

// What identifies one version of a file, to tell whether the tool wrote the analysis.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
};

FileStamp stampOf(const std::string& path) {
    FileStamp stamp;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return stamp;
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modified = st.st_mtim;
    return stamp;
}

bool writtenSince(const FileStamp& before, const FileStamp& after) {
    if (!after.exists) return false;
    return !before.exists || before.device != after.device || before.inode != after.inode ||
           before.size != after.size || before.modified.tv_sec != after.modified.tv_sec ||
           before.modified.tv_nsec != after.modified.tv_nsec;
}

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

}  // namespace

AudioToolManager::~AudioToolManager() { cancel(); }

std::string AudioToolManager::getToolPath() {
    // Only HOME says where the tool is; without a usable one there is no tool, never a
    // fallback to a shared folder where someone else could have put one.
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return "";
    const std::string path = std::string(home) + kToolRelativePath;
    return audio_status::canOpenForReading(path) ? path : std::string();
}

bool AudioToolManager::isInstalled() { return !getToolPath().empty(); }

void AudioToolManager::launchAsync(const std::string& audioPath, const std::vector<std::string>& modeArguments,
                                   ProgressCallback onProgress, CompletionCallback onComplete) {
    cancel();
    const std::string tool = getToolPath();
    if (tool.empty()) {
        logger().logMessage(LogLevel::ERROR, "AudioToolManager: tessary_audio not installed");
        if (onComplete) onComplete(false);
        return;
    }
    std::vector<std::string> arguments = {tool, kInputArgument, audioPath};
    arguments.insert(arguments.end(), modeArguments.begin(), modeArguments.end());
    logger().logMessage(LogLevel::INFO, "AudioToolManager: launching: %s", joined(arguments).c_str());

    for (;;) {
        {
            std::lock_guard<std::mutex> lock(controlMutex);
            if (!worker.joinable() && joining == 0) {
                auto current = std::make_shared<Job>();
                try {
                    worker = std::thread([this, current, arguments, onProgress, onComplete] {
                        runSubprocess(arguments, *current, onProgress, onComplete);
                        finishJob(current);
                    });
                } catch (const std::exception& e) {
                    logger().logMessage(LogLevel::ERROR, "AudioToolManager: cannot start worker: %s", e.what());
                    break;
                }
                job = current;
                running = true;
                return;
            }
        }
        // Another caller started a job since this one's cancel: a launch ends it as well.
        cancel();
    }
    if (onComplete) onComplete(false);
}

void AudioToolManager::finishJob(const std::shared_ptr<Job>& finished) {
    std::lock_guard<std::mutex> lock(controlMutex);
    // A job that a later launch has replaced leaves `running` to the new one.
    if (job == finished) running = false;
}

void AudioToolManager::cancel() {
    std::unique_lock<std::mutex> lock(controlMutex);
    // The worker sees the request within one poll interval and ends the tool itself: it is
    // the only thread that signals or reaps the child, so no signal can reach a pid that
    // has already been reaped and reused.
    if (job) job->cancelRequested = true;
    if (worker.joinable()) {
        std::thread ending = std::move(worker);
        ++joining;
        lock.unlock();
        ending.join();
        lock.lock();
        --joining;
        workerJoined.notify_all();
    }
    // A worker that another caller is ending right now is waited for too (it was asked to
    // stop, so this is as bounded as the join above), so that no job runs on return.
    workerJoined.wait(lock, [this] { return joining == 0; });
}

void AudioToolManager::runSubprocess(const std::vector<std::string>& arguments, const Job& job,
                                     const ProgressCallback& onProgress, const CompletionCallback& onComplete) {
    // Should the tool's exit status be lost, the analysis file tells how the job went.
    const std::string analysisPath = companionPath(arguments[2]);
    const FileStamp analysisBefore = stampOf(analysisPath);

    ChildOptions options;
    options.ownProcessGroup = true;  // so the tool and whatever it starts end together
    options.captureOutput = true;
    std::optional<ChildProcess> started = ChildProcess::start(arguments, options);
    if (!started) {
        logger().logMessage(LogLevel::ERROR, "AudioToolManager: popen failed");
        if (onComplete) onComplete(false);
        return;
    }
    ChildProcess& child = *started;

    bool cancelled = false;
    PieceSplitter splitter;
    OutputTail output;
    auto takePiece = [&](const std::string& piece) {
        if (cancelled) return;
        if (job.cancelRequested) {
            cancelled = true;
            return;
        }
        output.append(piece);
        int current = 0;
        int total = 0;
        if (parseProgress(piece, current, total) && onProgress) onProgress(current, total);
    };

    // Read until the output ends or, once the tool has exited, for a short drain at most:
    // the pipe outlives the tool when something it started keeps it open, and may never go
    // quiet while that writes.
    std::optional<Clock::time_point> drainUntil;
    while (!cancelled) {
        if (job.cancelRequested) {
            cancelled = true;
            break;
        }
        if (!drainUntil && child.hasExited(std::chrono::milliseconds{0})) drainUntil = Clock::now() + kDrainAfterExit;
        if (drainUntil && Clock::now() >= *drainUntil) break;
        std::string chunk;
        const ChildProcess::ReadStatus status = child.readOutput(chunk, 64 * 1024, kPollInterval);
        if (status == ChildProcess::ReadStatus::Data) {
            splitter.feed(chunk, takePiece);
        } else if (status != ChildProcess::ReadStatus::Timeout) {
            break;
        }
    }
    if (!cancelled) splitter.flush(takePiece);
    child.closeOutput();

    // The output may end before the tool does: wait for it, still answering a cancel.
    while (!cancelled && !child.hasExited(kPollInterval)) {
        if (job.cancelRequested) cancelled = true;
    }
    // The job ends with the tool: what it left running in its group goes now, on success as
    // on failure (on a cancel, the tool goes with it).
    child.terminateGroup(kTerminateGrace);
    const std::optional<int> waitStatus = child.reap();

    if (cancelled) {
        logger().logMessage(LogLevel::INFO, "AudioToolManager: cancelled");
        if (onComplete) onComplete(false);
        return;
    }
    if (!waitStatus) {
        // Something else in the host reaped the tool. A tool that succeeds writes the
        // analysis file, so that is what decides.
        const bool written = writtenSince(analysisBefore, stampOf(analysisPath));
        logger().logMessage(LogLevel::INFO, "AudioToolManager: exit status unknown; the analysis file was %s",
                            written ? "written" : "not written");
        if (!written) {
            logger().logMessage(LogLevel::ERROR, "AudioToolManager: failed (exit status unknown): %s",
                                output.str().c_str());
            if (onComplete) onComplete(false);
            return;
        }
    } else if (!WIFEXITED(*waitStatus) || WEXITSTATUS(*waitStatus) != 0) {
        const int code = WIFEXITED(*waitStatus) ? WEXITSTATUS(*waitStatus) : *waitStatus;
        logger().logMessage(LogLevel::ERROR, "AudioToolManager: failed (exit %d): %s", code, output.str().c_str());
        if (onComplete) onComplete(false);
        return;
    }
    logger().logMessage(LogLevel::INFO, "AudioToolManager: complete");
    if (onComplete) onComplete(true);
}
