// Child processes started with posix_spawn: found on absolute PATH folders only, with clean
// descriptors, signals and environment; their exit status kept even from a host that lets the
// kernel reap its children.
#include "core/ChildProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>
#include <utility>

#include "core/Logger.h"

#if defined(__GLIBC__)
#if __GLIBC_PREREQ(2, 34)
#define QUORVEL_HAVE_ADDCLOSEFROM 1
#endif
#endif

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kHostOnlyVariables[] = {"LD_LIBRARY_PATH", "LD_PRELOAD", "QT_PLUGIN_PATH", "PYTHONPATH"};

// How often a waiting loop looks at the child again.
constexpr std::chrono::milliseconds kPollStep{50};

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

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

// The kernel's record of a process behind a pidfd (Linux 6.15 and later keep its exit status
// there even after the process was reaped), in the layout of its first version.
struct PidfdInfo {
    uint64_t mask;
    uint64_t cgroupId;
    uint32_t pid, tgid, ppid, ruid, rgid, euid, egid, suid, sgid, fsuid, fsgid;
    int32_t exitCode;  // a wait status
};
static_assert(sizeof(PidfdInfo) == 64, "the first published layout");
constexpr uint64_t kPidfdInfoExit = 1u << 3;
constexpr unsigned long kPidfdGetInfo = _IOWR(0xFF, 11, PidfdInfo);

// waitid's id type for a process descriptor (P_PIDFD in the Linux uapi, Linux 5.4 and later);
// not every C library names it.
constexpr idtype_t kWaitPidfd = static_cast<idtype_t>(3);
// pidfd_send_signal's flag that addresses the process group whose id is the descriptor's
// process (PIDFD_SIGNAL_PROCESS_GROUP in the Linux uapi, Linux 6.9 and later). Earlier kernels
// refuse it with EINVAL.
constexpr unsigned kSignalProcessGroup = 1u << 2;

int waitOnPidfd(int pidfd, siginfo_t& info, int options) {
    std::memset(&info, 0, sizeof info);
    int rc = 0;
    do {
        rc = waitid(kWaitPidfd, static_cast<id_t>(pidfd), &info, options);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

int sendSignal(int pidfd, int sig, unsigned flags) {
#if defined(SYS_pidfd_send_signal)
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, flags));
#else
    (void)pidfd;
    (void)sig;
    (void)flags;
    errno = ENOSYS;
    return -1;
#endif
}

// A descriptor that stays with the child's process while it lives and after, or -1. Opened
// right after the spawn: only a child that has already ended and been reaped by then escapes
// it, and `gone` then says so.
int openPidfd(pid_t pid, bool& gone) {
    gone = false;
#if defined(SYS_pidfd_open)
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        // A zombie still has its descriptor: no process at all means it was reaped already.
        gone = errno == ESRCH;
        return -1;
    }
    // The pid may name someone else by now if the child was reaped at once: it must still be
    // a child of ours, alive or waiting to be reaped. A kernel that cannot wait on process
    // descriptors (Linux 5.3) refuses with EINVAL; the child is then watched by its number.
    siginfo_t info;
    if (waitOnPidfd(fd, info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        gone = errno == ECHILD;
        ::close(fd);
        return -1;
    }
    return fd;  // process descriptors are always close-on-exec
#else
    (void)pid;
    return -1;
#endif
}

// The wait status the kernel kept for the process of a pidfd, when it keeps one.
std::optional<int> keptExitStatus(int pidfd) {
    if (pidfd < 0) return std::nullopt;
    PidfdInfo info{};
    info.mask = kPidfdInfoExit;
    if (::ioctl(pidfd, kPidfdGetInfo, &info) != 0 || !(info.mask & kPidfdInfoExit)) return std::nullopt;
    return info.exitCode;
}

// A raw wait status, as waitpid gives it, from what waitid reported.
int waitStatusOf(const siginfo_t& info) {
    if (info.si_code == CLD_EXITED) return (info.si_status & 0xff) << 8;
    if (info.si_code == CLD_DUMPED) return (info.si_status & 0x7f) | 0x80;
    return info.si_status & 0x7f;  // CLD_KILLED
}

// Waits for the child however long it takes and returns its raw wait status; empty when it
// cannot be had (something else reaped it).
std::optional<int> waitStatus(pid_t pid) {
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, 0);
        if (done == pid) return status;
        if (done < 0 && errno != EINTR) return std::nullopt;
    }
}

// Reaps a child that outlived the wait, on a thread of its own that then owns it (and its
// process descriptor, closed once it is reaped), so it does not stay a zombie. When no thread
// can be made the child is left; it costs a process-table entry.
void reapLater(ChildProcess child) {
    try {
        std::thread([owned = std::move(child)]() mutable { owned.reap(); }).detach();
    } catch (const std::exception&) {
    }
}

// Whether /proc shows the processes of our own pid namespace: inside a namespace of its own, a
// host may still see its parent's /proc, whose process and group numbers are not ours.
bool procIsOurs() {
    char link[32] = {};
    const ssize_t n = ::readlink("/proc/self", link, sizeof link - 1);
    return n > 0 && std::strtol(link, nullptr, 10) == static_cast<long>(::getpid());
}

void pauseUntil(Clock::time_point deadline, std::chrono::milliseconds& pause) {
    const auto now = Clock::now();
    if (now >= deadline) return;
    std::this_thread::sleep_for(std::min(pause, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)));
    if (pause < std::chrono::milliseconds{20}) pause *= 2;
}

std::string readSmallFile(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[512];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return text;
}

}  // namespace

std::string findProgram(const std::string& name) {
    if (name.empty()) return std::string();
    if (name.find('/') != std::string::npos) return name[0] == '/' ? name : std::string();
    const char* path = std::getenv("PATH");
    if (!path) return std::string();
    const std::string folders = path;
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && folder[0] == '/') {
            const std::string candidate = folder + "/" + name;
            if (isExecutableFile(candidate)) return candidate;
        }
        start = end + 1;
    }
    return std::string();
}

ChildProcess::~ChildProcess() {
    closeOutput();
    closePidfd();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : childPid(std::exchange(other.childPid, -1)),
      outputRead(std::exchange(other.outputRead, -1)),
      pidfd(std::exchange(other.pidfd, -1)),
      ownGroup(std::exchange(other.ownGroup, false)),
      reapedElsewhere(std::exchange(other.reapedElsewhere, false)),
      canSignalGroupByPidfd(std::exchange(other.canSignalGroupByPidfd, true)),
      leftAloneLogged(std::exchange(other.leftAloneLogged, false)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    std::swap(childPid, other.childPid);
    std::swap(outputRead, other.outputRead);
    std::swap(pidfd, other.pidfd);
    std::swap(ownGroup, other.ownGroup);
    std::swap(reapedElsewhere, other.reapedElsewhere);
    std::swap(canSignalGroupByPidfd, other.canSignalGroupByPidfd);
    std::swap(leftAloneLogged, other.leftAloneLogged);
    return *this;
}

void ChildProcess::closeOutput() {
    if (outputRead >= 0) ::close(outputRead);
    outputRead = -1;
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

ChildProcess::Collected ChildProcess::collectOutput(std::string& out, size_t maxBytes,
                                                    std::chrono::milliseconds afterExit,
                                                    std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    std::optional<Clock::time_point> readUntil;  // set once the child has exited
    for (;;) {
        if (out.size() > maxBytes) return Collected::TooLong;
        const auto now = Clock::now();
        if (!readUntil && hasExited(std::chrono::milliseconds{0})) readUntil = now + afterExit;
        if (readUntil && (outputRead < 0 || now >= *readUntil)) return Collected::Exited;
        if (!readUntil && now >= deadline) return Collected::TimedOut;
        const auto bound = readUntil ? *readUntil : deadline;
        const auto wait = std::min<std::chrono::milliseconds>(
            kPollStep, std::chrono::duration_cast<std::chrono::milliseconds>(bound - now) + std::chrono::milliseconds{1});
        if (outputRead < 0) {
            hasExited(wait);
            continue;
        }
        const ReadStatus status = readOutput(out, maxBytes + 1 - out.size(), wait);
        if (status == ReadStatus::End || status == ReadStatus::Failed) closeOutput();
    }
}

ChildProcess::State ChildProcess::state() {
    if (reapedElsewhere) return State::Gone;
    siginfo_t info;
    int rc = 0;
    if (pidfd >= 0) {
        rc = waitOnPidfd(pidfd, info, WEXITED | WNOHANG | WNOWAIT);
    } else {
        // Without a descriptor the number is all there is; it is still the child's while the
        // child is not reaped, which is as long as this can tell.
        do {
            std::memset(&info, 0, sizeof info);
            rc = waitid(P_PID, static_cast<id_t>(childPid), &info, WEXITED | WNOHANG | WNOWAIT);
        } while (rc < 0 && errno == EINTR);
    }
    if (rc == 0) return info.si_pid != 0 ? State::Exited : State::Running;
    // ECHILD: the host reaped it (or let the kernel do so).
    reapedElsewhere = true;
    return State::Gone;
}

bool ChildProcess::hasExited(std::chrono::milliseconds wait) {
    if (childPid <= 0) return true;
    const auto deadline = Clock::now() + wait;
    std::chrono::milliseconds pause{1};
    for (;;) {
        if (state() != State::Running) return true;
        const auto now = Clock::now();
        if (now >= deadline) return false;
        if (pidfd >= 0) {
            // The descriptor turns readable when the process ends.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                              std::chrono::milliseconds{1};
            pollfd entry{pidfd, POLLIN, 0};
            ::poll(&entry, 1, static_cast<int>(std::min<std::chrono::milliseconds>(left, std::chrono::hours{1}).count()));
        } else {
            pauseUntil(deadline, pause);
        }
    }
}

// Whether a process of the child's group other than a zombie is alive; `known` is false when
// /proc cannot tell.
bool ChildProcess::groupHasLiveMember(bool& known) const {
    known = false;
    if (!procIsOurs()) return false;
    DIR* proc = opendir("/proc");
    if (!proc) return false;
    bool alive = false;
    while (dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        const std::string stat = readSmallFile(std::string("/proc/") + entry->d_name + "/stat");
        // The command name in field 2 may hold anything; the fields after it start past its ')'.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        known = true;
        char state = 0;
        int parent = 0;
        int group = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &parent, &group) == 3 && group == childPid &&
            state != 'Z' && state != 'X') {
            alive = true;
            break;
        }
    }
    closedir(proc);
    return alive;
}

void ChildProcess::leaveAlone() {
    if (leftAloneLogged) return;
    leftAloneLogged = true;
    Logger::getInstance()->logMessage(LogLevel::INFO,
                                      "Child process %d was reaped by someone else; what it started is left alone",
                                      static_cast<int>(childPid));
}

bool ChildProcess::signalChild(int sig) {
    if (childPid <= 0) return false;
    // The descriptor names this process and no other, whoever reaped it: once it is gone the
    // signal is refused (ESRCH).
    if (pidfd >= 0) return sendSignal(pidfd, sig, 0) == 0;
    if (state() == State::Gone) {
        leaveAlone();
        return false;
    }
    return ::kill(childPid, sig) == 0;
}

bool ChildProcess::signalOwnGroup(int sig) {
    if (pidfd >= 0 && canSignalGroupByPidfd) {
        // Reaches the group the child was started to lead, even after the child was reaped:
        // the group's id cannot go to anyone else while one of its processes lives.
        if (sendSignal(pidfd, sig, kSignalProcessGroup) == 0) return true;
        if (errno != EINVAL) return false;  // ESRCH: nothing is left in the group
        canSignalGroupByPidfd = false;      // before Linux 6.9
    }
    // By number only while the child is not reaped: its zombie keeps the number, and with it
    // the group id, from being given to anyone else.
    if (state() == State::Gone) {
        leaveAlone();
        return false;
    }
    return ::kill(-childPid, sig) == 0;
}

bool ChildProcess::signalGroup(int sig) {
    if (childPid <= 0) return false;
    return ownGroup ? signalOwnGroup(sig) : signalChild(sig);
}

// Whether the child or, when it leads a group, anything of that group is still to be waited for.
bool ChildProcess::anythingLeft() {
    if (state() == State::Running) return true;
    if (!ownGroup) return false;
    if (pidfd >= 0 && canSignalGroupByPidfd) {
        // Not even a zombie left in the group: nothing to watch.
        if (sendSignal(pidfd, 0, kSignalProcessGroup) != 0 && errno == ESRCH) return false;
    } else if (state() == State::Gone) {
        return false;  // the group can no longer be reached, so it is not waited for either
    }
    bool known = false;
    const bool alive = groupHasLiveMember(known);
    // Without /proc only the child itself can be watched.
    return known && alive;
}

bool ChildProcess::leftItsGroup() {
    if (!ownGroup || state() != State::Running) return false;
    // Asked by number, but only answered for the child: while it is not reaped the number is
    // its own, and a wrong answer only sends a signal the descriptor then refuses.
    const pid_t group = ::getpgid(childPid);
    return group >= 0 && group != childPid;
}

void ChildProcess::terminateGroup(std::chrono::milliseconds grace) {
    if (childPid <= 0) return;
    // A child that moved itself into another group gets its TERM on its own, so that it ends
    // with the grace whatever it did (one in its group is not asked twice).
    signalGroup(SIGTERM);
    if (leftItsGroup()) signalChild(SIGTERM);
    const auto deadline = Clock::now() + grace;
    std::chrono::milliseconds pause{1};
    while (anythingLeft() && Clock::now() < deadline) pauseUntil(deadline, pause);
    // Whatever ignored TERM, or could not be watched, gets KILL; the child itself in any case,
    // wherever it went meanwhile.
    signalGroup(SIGKILL);
    if (ownGroup && state() == State::Running) signalChild(SIGKILL);
}

std::optional<int> ChildProcess::reap() {
    if (childPid <= 0) return std::nullopt;
    std::optional<int> status;
    if (pidfd >= 0) {
        // Waits for this process only: a host's child that got its number after it was reaped
        // elsewhere is never waited for nor robbed of its status (ECHILD at once instead).
        siginfo_t info;
        if (waitOnPidfd(pidfd, info, WEXITED) == 0) status = waitStatusOf(info);
        // The host ignores SIGCHLD (so the kernel reaped the child at its exit) or reaped it
        // itself: the kernel may still have kept the status for the descriptor.
        else status = keptExitStatus(pidfd);
    } else if (state() != State::Gone) {
        status = waitStatus(childPid);
    }
    childPid = -1;
    closePidfd();
    return status;
}

void ChildProcess::closePidfd() {
    if (pidfd >= 0) ::close(pidfd);
    pidfd = -1;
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
    if (argv.empty()) return std::nullopt;
    // The program is looked up here, never by the spawn, so that only absolute folders count.
    const std::string program = findProgram(argv[0]);
    if (program.empty()) return std::nullopt;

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
    const int rc =
        posix_spawn(&pid, program.c_str(), &actions.value, &attributes.value, argPointers.data(), envPointers.data());
    if (rc != 0 || pid <= 0) return std::nullopt;

    ChildProcess child;
    child.childPid = pid;
    child.ownGroup = options.ownProcessGroup;
    child.pidfd = openPidfd(pid, child.reapedElsewhere);
    if (options.captureOutput) {
        // The parent keeps only the read end, so the pipe ends when the child (and anything
        // it started that holds the write end) has gone.
        output.closeEnd(1);
        child.outputRead = output.takeReadEnd();
    }
    return child;
}

int exitStatusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return -1;
}

std::optional<int> waitForExit(ChildProcess child, std::chrono::milliseconds wait) {
    if (child.pid() <= 0) return std::nullopt;
    if (!child.hasExited(wait)) {
        reapLater(std::move(child));
        return std::nullopt;
    }
    const std::optional<int> status = child.reap();
    if (!status) return std::nullopt;
    return exitStatusOf(*status);
}

std::optional<int> waitForExit(ChildProcess child) {
    const std::optional<int> status = child.reap();
    if (!status) return std::nullopt;
    return exitStatusOf(*status);
}
