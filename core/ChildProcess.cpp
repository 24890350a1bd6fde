// Child processes: found on absolute PATH entries, started without a shell by a clone that
// shares our memory until the exec (as posix_spawn does), with clean descriptors, signals and
// environment, and kept out of the host's child bookkeeping.
#include "core/ChildProcess.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define QUORVEL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUORVEL_THREAD_SANITIZER 1
#endif
#endif

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kHostOnlyVariables[] = {"LD_LIBRARY_PATH", "LD_PRELOAD", "QT_PLUGIN_PATH", "PYTHONPATH"};

// The child runs on a stack of its own between the clone and the exec; it makes only system
// calls, so a small one is plenty.
constexpr size_t kChildStackBytes = 256 * 1024;
// How often a waiting loop looks at the child again.
constexpr std::chrono::milliseconds kPollStep{50};

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A descriptor of ours, moved to 3 or above, so that placing it on 0, 1 or 2 in the child is
// always a real copy (one that drops close-on-exec) even when the host runs without them.
int aboveStandard(int fd) {
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    return moved;
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd(aboveStandard(fd)) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd; }
    int release() { return std::exchange(fd, -1); }
    void reset(int newFd = -1) {
        if (fd >= 0) ::close(fd);
        fd = aboveStandard(newFd);
    }

private:
    int fd;
};

// What the child needs between the clone and the exec, all made beforehand: it shares our
// memory while the thread that started it waits, so it must not allocate, take locks or
// call anything the sanitizers or the host may have wrapped; it makes raw system calls only.
struct ExecPlan {
    const char* path = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    int standardInput = -1;   // /dev/null
    int standardOutput = -1;  // -1: the host's own stays
    int standardError = -1;   // -1: the host's own stays
    bool ownProcessGroup = false;
    bool closeRange = false;  // the kernel closes every descriptor from 3 up in one call
    const int* inherited = nullptr;  // otherwise these are closed one by one
    size_t inheritedCount = 0;
    int error = 0;  // set by the child when a step or the exec failed
};

// The kernel's form of struct sigaction, for rt_sigaction without the C library's wrapper.
struct KernelSigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
};

#if defined(__clang__)
#define QUORVEL_UNINSTRUMENTED __attribute__((no_sanitize("address", "thread", "undefined", "memory")))
#else
#define QUORVEL_UNINSTRUMENTED __attribute__((no_sanitize("address", "thread", "undefined")))
#endif

QUORVEL_UNINSTRUMENTED int failInChild(ExecPlan* plan) {
    plan->error = errno != 0 ? errno : EINVAL;
    syscall(SYS_exit, 127);
    return 127;
}

// Runs in the child, with every signal blocked (the clone inherits the starting thread's mask).
QUORVEL_UNINSTRUMENTED int execChild(void* argument) {
    ExecPlan* plan = static_cast<ExecPlan*>(argument);
    // Default handling of every signal, whatever the host had set up: a handler of the host
    // must never run in here, and an ignored signal must not stay ignored in the program.
    KernelSigaction byDefault{};
    byDefault.handler = SIG_DFL;
    for (int sig = 1; sig <= 64; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) syscall(SYS_rt_sigaction, sig, &byDefault, nullptr, sizeof(unsigned long));
    }
    if (plan->ownProcessGroup && syscall(SYS_setpgid, 0, 0) != 0) return failInChild(plan);
    if (syscall(SYS_dup3, plan->standardInput, STDIN_FILENO, 0) < 0) return failInChild(plan);
    if (plan->standardOutput >= 0 && syscall(SYS_dup3, plan->standardOutput, STDOUT_FILENO, 0) < 0)
        return failInChild(plan);
    if (plan->standardError >= 0 && syscall(SYS_dup3, plan->standardError, STDERR_FILENO, 0) < 0)
        return failInChild(plan);
    // Hosts open files without close-on-exec, and a child must not keep them (or sockets, or
    // pipes) alive.
    if (plan->closeRange) {
        if (syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, 0) != 0) return failInChild(plan);
    } else {
        for (size_t i = 0; i < plan->inheritedCount; ++i) syscall(SYS_close, plan->inherited[i]);
    }
    const unsigned long noSignals = 0;
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &noSignals, nullptr, sizeof noSignals);
    syscall(SYS_execve, plan->path, plan->argv, plan->envp);
    return failInChild(plan);
}

using CloneFunction = int (*)(int (*)(void*), void*, int, void*, ...);

// The C library's clone. ThreadSanitizer wraps clone for fork-like children and resets its
// own state in the child, which a child sharing our memory would do to ours; the library's
// own entry is taken past the wrapper there.
CloneFunction libraryClone() {
#if defined(QUORVEL_THREAD_SANITIZER)
    static const CloneFunction found = [] {
        void* library = ::dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
        void* symbol = library ? ::dlsym(library, "clone") : nullptr;
        return symbol ? reinterpret_cast<CloneFunction>(symbol) : &::clone;
    }();
    return found;
#else
    return &::clone;
#endif
}

// Whether the kernel closes a range of descriptors in one call (Linux 5.9 and later); asked
// with an empty range, which closes nothing.
bool kernelClosesRanges() {
    static const bool supported = syscall(SYS_close_range, ~0U, ~0U, 0) == 0;
    return supported;
}

// The descriptors from 3 up that are open now (for kernels without close_range).
std::vector<int> openDescriptors() {
    std::vector<int> fds;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return fds;
    const int ownFd = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd <= STDERR_FILENO || fd == ownFd) continue;
        fds.push_back(static_cast<int>(fd));
    }
    closedir(dir);
    return fds;
}

// Blocks every signal of the calling thread for its lifetime, so that nothing of the host
// runs in the child before it has reset its signal handling.
class AllSignalsBlocked {
public:
    AllSignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &saved);
    }
    ~AllSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved, nullptr); }
    AllSignalsBlocked(const AllSignalsBlocked&) = delete;
    AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

private:
    sigset_t saved;
};

// Starts the child and returns its pid, or -1 when it could not be started (plan.error then
// says why when the child itself failed).
//
// The child shares our memory and this thread waits until it has run the program or given
// up, as posix_spawn's child does. Unlike posix_spawn's, it signals nothing when it ends
// (exit signal 0): the host's SIGCHLD handling, a SIGCHLD the host ignores (which would make
// the kernel discard the exit status) or a host that reaps any child it sees cannot take it.
// It is waited for with __WALL.
pid_t cloneAndExec(ExecPlan& plan) {
    void* stack = ::mmap(nullptr, kChildStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                         -1, 0);
    if (stack == MAP_FAILED) return -1;
    pid_t pid = -1;
    {
        AllSignalsBlocked blocked;
        char* top = static_cast<char*>(stack) + kChildStackBytes;
        pid = libraryClone()(execChild, top, CLONE_VM | CLONE_VFORK, &plan);
    }
    ::munmap(stack, kChildStackBytes);
    if (pid > 0 && plan.error != 0) {
        int status = 0;
        while (waitpid(pid, &status, __WALL) < 0 && errno == EINTR) {
        }
        return -1;
    }
    return pid;
}

int statusOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Waits for the child however long it takes and returns its raw wait status; empty when it
// cannot be had (something else reaped it).
std::optional<int> waitStatus(pid_t pid) {
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, __WALL);
        if (done == pid) return status;
        if (done < 0 && errno != EINTR) return std::nullopt;
    }
}

// Reaps a child that outlived the wait, on a thread of its own, so it does not stay a
// zombie. When no thread can be made the child is left; it costs a process-table entry.
void reapLater(pid_t pid) {
    try {
        std::thread([pid] { waitStatus(pid); }).detach();
    } catch (const std::exception&) {
    }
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

ChildProcess::~ChildProcess() { closeOutput(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : childPid(std::exchange(other.childPid, -1)),
      outputRead(std::exchange(other.outputRead, -1)),
      ownGroup(std::exchange(other.ownGroup, false)),
      reapedElsewhere(std::exchange(other.reapedElsewhere, false)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    std::swap(childPid, other.childPid);
    std::swap(outputRead, other.outputRead);
    std::swap(ownGroup, other.ownGroup);
    std::swap(reapedElsewhere, other.reapedElsewhere);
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

bool ChildProcess::hasExited(std::chrono::milliseconds wait) {
    if (childPid <= 0) return true;
    const auto deadline = Clock::now() + wait;
    std::chrono::milliseconds pause{1};
    for (;;) {
        siginfo_t info;
        std::memset(&info, 0, sizeof info);
        const int rc = waitid(P_PID, static_cast<id_t>(childPid), &info, WEXITED | WNOHANG | WNOWAIT | __WALL);
        if (rc == 0 && info.si_pid == childPid) return true;
        if (rc < 0 && errno != EINTR) {
            // ECHILD: something else reaped it; gone either way.
            reapedElsewhere = true;
            return true;
        }
        if (Clock::now() >= deadline) return false;
        pauseUntil(deadline, pause);
    }
}

// Whether a process of the child's group other than a zombie is alive; `known` is false when
// /proc cannot tell.
bool ChildProcess::groupHasLiveMember(bool& known) const {
    known = false;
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

bool ChildProcess::signalGroup(int sig) {
    if (childPid <= 0) return false;
    if (reapedElsewhere) {
        // The group id is still that group's only while one of its processes lives.
        bool known = false;
        if (!ownGroup || !groupHasLiveMember(known)) return false;
    }
    return ::kill(ownGroup ? -childPid : childPid, sig) == 0;
}

void ChildProcess::terminateGroup(std::chrono::milliseconds grace) {
    if (childPid <= 0) return;
    signalGroup(SIGTERM);
    const auto deadline = Clock::now() + grace;
    std::chrono::milliseconds pause{1};
    for (;;) {
        bool known = false;
        const bool groupAlive = ownGroup && groupHasLiveMember(known);
        // Without /proc only the child itself can be watched.
        if (known ? !groupAlive : hasExited(std::chrono::milliseconds{0})) break;
        if (Clock::now() >= deadline) break;
        pauseUntil(deadline, pause);
        if (pause < kPollStep) pause *= 2;
    }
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
    if (argv.empty()) return std::nullopt;
    const std::string program = findProgram(argv[0]);
    if (program.empty()) return std::nullopt;

    Descriptor devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (devNull.get() < 0) return std::nullopt;
    Descriptor outputRead;
    Descriptor outputWrite;
    if (options.captureOutput) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
        outputRead.reset(fds[0]);
        outputWrite.reset(fds[1]);
        if (outputRead.get() < 0 || outputWrite.get() < 0) return std::nullopt;
    }

    // Every argument travels as a word of its own: no shell ever reads them.
    std::vector<std::string> args = argv;
    std::vector<char*> argPointers;
    for (std::string& a : args) argPointers.push_back(&a[0]);
    argPointers.push_back(nullptr);
    std::vector<std::string> env = childEnvironment();
    std::vector<char*> envPointers;
    for (std::string& e : env) envPointers.push_back(&e[0]);
    envPointers.push_back(nullptr);

    ExecPlan plan;
    plan.path = program.c_str();
    plan.argv = argPointers.data();
    plan.envp = envPointers.data();
    plan.standardInput = devNull.get();
    if (options.captureOutput) {
        plan.standardOutput = outputWrite.get();
        plan.standardError = options.captureErrorOutput ? outputWrite.get() : devNull.get();
    }
    plan.ownProcessGroup = options.ownProcessGroup;
    plan.closeRange = kernelClosesRanges();
    std::vector<int> inherited;
    if (!plan.closeRange) {
        inherited = openDescriptors();
        plan.inherited = inherited.data();
        plan.inheritedCount = inherited.size();
    }

    const pid_t pid = cloneAndExec(plan);
    if (pid <= 0) return std::nullopt;

    ChildProcess child;
    child.childPid = pid;
    child.ownGroup = options.ownProcessGroup;
    // The parent keeps only the read end, so the pipe ends when the child (and anything it
    // started that holds the write end) has gone.
    if (options.captureOutput) child.outputRead = outputRead.release();
    return child;
}

std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds wait) {
    if (pid <= 0) return std::nullopt;
    const auto deadline = Clock::now() + wait;
    std::chrono::milliseconds pause{1};
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG | __WALL);
        if (done == pid) return statusOf(status);
        if (done < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;  // ECHILD: something else reaped it, the status is lost
        }
        if (Clock::now() >= deadline) {
            reapLater(pid);
            return std::nullopt;
        }
        pauseUntil(deadline, pause);
    }
}

std::optional<int> waitForExit(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    const std::optional<int> status = waitStatus(pid);
    if (!status) return std::nullopt;
    return statusOf(*status);
}
