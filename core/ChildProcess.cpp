// Child processes started with posix_spawn: clean descriptors, signals and environment.
#include "core/ChildProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>
#include <utility>

#if defined(__GLIBC__)
#if __GLIBC_PREREQ(2, 34)
#define QUORVEL_HAVE_ADDCLOSEFROM 1
#endif
#endif

extern char** environ;

namespace {

constexpr const char* kHostOnlyVariables[] = {"LD_LIBRARY_PATH", "LD_PRELOAD", "QT_PLUGIN_PATH", "PYTHONPATH"};

// Closes every descriptor from 3 up in the child. Hosts open files without close-on-exec,
// and a child must not keep them (or sockets, or pipes) alive.
bool addCloseInheritedDescriptors(posix_spawn_file_actions_t* actions) {
#if defined(QUORVEL_HAVE_ADDCLOSEFROM)
    return posix_spawn_file_actions_addclosefrom_np(actions, 3) == 0;
#else
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return false;
    const int ownFd = dirfd(dir);
    std::vector<int> fds;
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd < 3 || fd == ownFd) continue;
        fds.push_back(static_cast<int>(fd));
    }
    closedir(dir);
    for (int fd : fds)
        if (posix_spawn_file_actions_addclose(actions, fd) != 0) return false;
    return true;
#endif
}

// Owners of the spawn attribute objects, so every return path destroys them.
struct SpawnActions {
    posix_spawn_file_actions_t value;
    bool ready = posix_spawn_file_actions_init(&value) == 0;
    ~SpawnActions() {
        if (ready) posix_spawn_file_actions_destroy(&value);
    }
};

struct SpawnAttributes {
    posix_spawnattr_t value;
    bool ready = posix_spawnattr_init(&value) == 0;
    ~SpawnAttributes() {
        if (ready) posix_spawnattr_destroy(&value);
    }
};

// The child starts with no blocked signals and default handling of every signal, whatever
// the host's thread had set up; optionally in a process group of its own.
bool setAttributes(posix_spawnattr_t* attributes, bool ownProcessGroup) {
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (ownProcessGroup) {
        if (posix_spawnattr_setpgroup(attributes, 0) != 0) return false;
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    return posix_spawnattr_setsigmask(attributes, &none) == 0 &&
           posix_spawnattr_setsigdefault(attributes, &all) == 0 && posix_spawnattr_setflags(attributes, flags) == 0;
}

class Pipe {
public:
    Pipe() {
        if (pipe2(fds, O_CLOEXEC) != 0) fds[0] = fds[1] = -1;
    }
    ~Pipe() {
        closeEnd(0);
        closeEnd(1);
    }
    bool ok() const { return fds[0] >= 0; }
    int readEnd() const { return fds[0]; }
    int writeEnd() const { return fds[1]; }
    int takeReadEnd() { return std::exchange(fds[0], -1); }
    void closeEnd(int i) {
        if (fds[i] >= 0) ::close(fds[i]);
        fds[i] = -1;
    }

private:
    int fds[2] = {-1, -1};
};

int statusOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Waits for the child however long it takes and returns its raw wait status; empty when it
// cannot be had (the host reaps children itself).
std::optional<int> waitStatus(pid_t pid) {
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, 0);
        if (done == pid) return status;
        if (done < 0 && errno != EINTR) return std::nullopt;
    }
}

// Reaps a child that outlived the wait, on a thread of its own, so it does not stay a
// zombie. When no thread can be made the child is left; it costs a process-table entry.
void reapLater(pid_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::exception&) {
    }
}

}  // namespace

ChildProcess::~ChildProcess() { closeOutput(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : childPid(std::exchange(other.childPid, -1)),
      outputRead(std::exchange(other.outputRead, -1)),
      ownGroup(std::exchange(other.ownGroup, false)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    std::swap(childPid, other.childPid);
    std::swap(outputRead, other.outputRead);
    std::swap(ownGroup, other.ownGroup);
    return *this;
}

void ChildProcess::closeOutput() {
    if (outputRead >= 0) ::close(outputRead);
    outputRead = -1;
}

std::string ChildProcess::readAllOutput(size_t maxBytes) {
    std::string out;
    char buffer[4096];
    while (outputRead >= 0) {
        const ssize_t n = ::read(outputRead, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const size_t room = maxBytes - std::min(maxBytes, out.size());
        out.append(buffer, std::min(room, static_cast<size_t>(n)));
    }
    closeOutput();
    return out;
}

ChildProcess::ReadStatus ChildProcess::readOutput(std::string& out, size_t maxBytes, std::chrono::milliseconds timeout) {
    if (outputRead < 0 || maxBytes == 0) return ReadStatus::Failed;
    pollfd entry{outputRead, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return ReadStatus::Failed;
    if (ready == 0) return ReadStatus::Timeout;
    char buffer[4096];
    const size_t want = std::min(maxBytes, sizeof buffer);
    ssize_t n = 0;
    do {
        n = ::read(outputRead, buffer, want);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return errno == EAGAIN ? ReadStatus::Timeout : ReadStatus::Failed;
    if (n == 0) return ReadStatus::End;
    out.append(buffer, static_cast<size_t>(n));
    return ReadStatus::Data;
}

bool ChildProcess::hasExited(std::chrono::milliseconds wait) {
    if (childPid <= 0) return true;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::chrono::milliseconds pause{1};
    for (;;) {
        siginfo_t info;
        std::memset(&info, 0, sizeof info);
        const int rc = waitid(P_PID, static_cast<id_t>(childPid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (rc == 0 && info.si_pid == childPid) return true;
        if (rc < 0 && errno != EINTR) return true;  // ECHILD: reaped by someone else, gone either way
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(
            std::min(pause, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)));
        if (pause < std::chrono::milliseconds{20}) pause *= 2;
    }
}

bool ChildProcess::signalGroup(int sig) {
    if (childPid <= 0) return false;
    return ::kill(ownGroup ? -childPid : childPid, sig) == 0;
}

void ChildProcess::terminateGroup(std::chrono::milliseconds grace) {
    if (childPid <= 0) return;
    signalGroup(SIGTERM);
    hasExited(grace);
    // The child is not reaped yet, so its group id cannot have been given to anyone else.
    signalGroup(SIGKILL);
}

std::optional<int> ChildProcess::reap() {
    if (childPid <= 0) return std::nullopt;
    return waitStatus(std::exchange(childPid, -1));
}

std::vector<std::string> childEnvironment() {
    std::vector<std::string> env;
    for (char** entry = environ; entry && *entry; ++entry) {
        const char* text = *entry;
        const char* equals = std::strchr(text, '=');
        const size_t nameLength = equals ? static_cast<size_t>(equals - text) : std::strlen(text);
        const bool hostOnly = std::any_of(std::begin(kHostOnlyVariables), std::end(kHostOnlyVariables),
                                          [&](const char* name) {
                                              return std::strlen(name) == nameLength &&
                                                     std::strncmp(name, text, nameLength) == 0;
                                          });
        if (!hostOnly) env.emplace_back(text);
    }
    return env;
}

std::optional<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv, const ChildOptions& options) {
    if (argv.empty() || argv[0].empty()) return std::nullopt;

    SpawnActions actions;
    SpawnAttributes attributes;
    if (!actions.ready || !attributes.ready) return std::nullopt;
    if (posix_spawn_file_actions_addopen(&actions.value, STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0)
        return std::nullopt;

    Pipe output;
    if (options.captureOutput) {
        if (!output.ok()) return std::nullopt;
        // dup2 clears close-on-exec on the copies; the originals go with the descriptors >= 3.
        if (posix_spawn_file_actions_adddup2(&actions.value, output.writeEnd(), STDOUT_FILENO) != 0)
            return std::nullopt;
        const int errorResult =
            options.captureErrorOutput
                ? posix_spawn_file_actions_adddup2(&actions.value, output.writeEnd(), STDERR_FILENO)
                : posix_spawn_file_actions_addopen(&actions.value, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (errorResult != 0) return std::nullopt;
    }
    if (!addCloseInheritedDescriptors(&actions.value) || !setAttributes(&attributes.value, options.ownProcessGroup))
        return std::nullopt;

    // Every argument travels as a word of its own: no shell ever reads them.
    std::vector<std::string> args = argv;
    std::vector<char*> argPointers;
    for (std::string& a : args) argPointers.push_back(&a[0]);
    argPointers.push_back(nullptr);
    std::vector<std::string> env = childEnvironment();
    std::vector<char*> envPointers;
    for (std::string& e : env) envPointers.push_back(&e[0]);
    envPointers.push_back(nullptr);

    pid_t pid = -1;
    const int rc = options.searchPath
                       ? posix_spawnp(&pid, args[0].c_str(), &actions.value, &attributes.value, argPointers.data(),
                                      envPointers.data())
                       : posix_spawn(&pid, args[0].c_str(), &actions.value, &attributes.value, argPointers.data(),
                                     envPointers.data());
    if (rc != 0 || pid <= 0) return std::nullopt;

    ChildProcess child;
    child.childPid = pid;
    child.ownGroup = options.ownProcessGroup;
    if (options.captureOutput) {
        // The parent keeps only the read end, so the pipe ends when the child (and anything
        // it started that holds the write end) has gone.
        output.closeEnd(1);
        child.outputRead = output.takeReadEnd();
    }
    return child;
}

std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds wait) {
    if (pid <= 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::chrono::milliseconds pause{1};
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return statusOf(status);
        if (done < 0) {
            if (errno == EINTR) continue;
            // ECHILD: the host reaps children itself (or ignores SIGCHLD), so the status is lost.
            return std::nullopt;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            reapLater(pid);
            return std::nullopt;
        }
        std::this_thread::sleep_for(
            std::min(pause, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)));
        if (pause < std::chrono::milliseconds{20}) pause *= 2;
    }
}

std::optional<int> waitForExit(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    const std::optional<int> status = waitStatus(pid);
    if (!status) return std::nullopt;
    return statusOf(*status);
}
