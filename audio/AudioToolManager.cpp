// The companion tool's job: spawn, read progress and output, end on cancel, report the result.
#include "audio/AudioToolManager.h"

#include <signal.h>

#include <sys/wait.h>

#include <cctype>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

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
// Between TERM and KILL to the tool's process group.
constexpr std::chrono::milliseconds kTerminateGrace{2000};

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

    std::lock_guard<std::mutex> lock(controlMutex);
    running = true;
    if (worker.joinable()) worker.join();
    try {
        worker = std::thread([this, arguments, onProgress, onComplete] {
            runSubprocess(arguments, onProgress, onComplete);
            running = false;
        });
    } catch (const std::exception& e) {
        running = false;
        logger().logMessage(LogLevel::ERROR, "AudioToolManager: cannot start worker: %s", e.what());
        if (onComplete) onComplete(false);
    }
}

void AudioToolManager::cancel() {
    std::lock_guard<std::mutex> lock(controlMutex);
    // The worker sees the request within one poll interval and ends the tool itself: it is
    // the only thread that signals or reaps the child, so no signal can reach a pid that
    // has already been reaped and reused.
    if (running) cancelRequested = true;
    if (worker.joinable()) worker.join();
    cancelRequested = false;
}

void AudioToolManager::runSubprocess(const std::vector<std::string>& arguments, const ProgressCallback& onProgress,
                                     const CompletionCallback& onComplete) {
    ChildOptions options;
    options.searchPath = false;
    options.ownProcessGroup = true;  // so the tool and whatever it starts end together
    options.captureOutput = true;
    std::optional<ChildProcess> started = ChildProcess::start(arguments, options);
    if (!started) {
        logger().logMessage(LogLevel::ERROR, "AudioToolManager: popen failed");
        if (onComplete) onComplete(false);
        return;
    }
    ChildProcess& child = *started;
    childProcess = child.pid();

    bool cancelled = false;
    PieceSplitter splitter;
    OutputTail output;
    auto takePiece = [&](const std::string& piece) {
        if (cancelled) return;
        if (cancelRequested) {
            cancelled = true;
            return;
        }
        output.append(piece);
        int current = 0;
        int total = 0;
        if (parseProgress(piece, current, total) && onProgress) onProgress(current, total);
    };

    // Read until the output ends. The pipe may outlive the tool when something it started
    // keeps it open; once the tool has exited and the pipe stays quiet for a poll
    // interval, the job is over.
    bool toolExited = false;
    while (!cancelled) {
        if (cancelRequested) {
            cancelled = true;
            break;
        }
        std::string chunk;
        const ChildProcess::ReadStatus status = child.readOutput(chunk, 64 * 1024, kPollInterval);
        if (status == ChildProcess::ReadStatus::Data) {
            splitter.feed(chunk, takePiece);
        } else if (status == ChildProcess::ReadStatus::Timeout) {
            if (toolExited) break;
            toolExited = child.hasExited(std::chrono::milliseconds{0});
        } else {
            break;
        }
    }
    if (!cancelled) splitter.flush(takePiece);
    child.closeOutput();

    // Wait for the tool, still answering a cancel request while it runs on.
    while (!cancelled && !child.hasExited(kPollInterval)) {
        if (cancelRequested) cancelled = true;
    }
    if (cancelled) child.terminateGroup(kTerminateGrace);
    const std::optional<int> waitStatus = child.reap();
    childProcess = -1;

    if (cancelled) {
        logger().logMessage(LogLevel::INFO, "AudioToolManager: cancelled");
        if (onComplete) onComplete(false);
        return;
    }
    const int status = waitStatus ? *waitStatus : -1;
    if (!waitStatus || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const int code = waitStatus && WIFEXITED(status) ? WEXITSTATUS(status) : status;
        logger().logMessage(LogLevel::ERROR, "AudioToolManager: failed (exit %d): %s", code, output.str().c_str());
        if (onComplete) onComplete(false);
        return;
    }
    logger().logMessage(LogLevel::INFO, "AudioToolManager: complete");
    if (onComplete) onComplete(true);
}
