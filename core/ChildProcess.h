// The one way this plug-in starts other programs (browser launcher, file dialogs, the audio
// tool): an argument vector, never a shell, and a child that inherits nothing of the host
// it should not see.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct ChildOptions {
    // Start the child as the leader of a process group of its own, so it and everything it
    // starts can be signalled together without reaching the host's own processes.
    bool ownProcessGroup = false;
    // Join the child's standard output and error into a pipe whose read end the caller gets.
    bool captureOutput = false;
    // With captureOutput: whether standard error joins the pipe; when not, it goes to
    // /dev/null (a dialog's answer is its standard output alone, without toolkit warnings).
    bool captureErrorOutput = true;
};

// The full path of the program to run for `name`: an absolute path as it is; a bare name
// ("xdg-open") as the first executable regular file of that name in an absolute folder of
// PATH. Empty when there is none. Empty and relative PATH entries are skipped, and a relative
// name with a '/' is refused: either would make the program depend on the host's working folder.
std::string findProgram(const std::string& name);

// A started child. The read end of its output pipe (when captured) is owned here and closed
// by the destructor; the process itself is not waited for by the destructor.
//
// Until it is reaped here, an exited child stays a zombie, so its pid and process group stay
// reserved for it. A host may take that away: one that ignores SIGCHLD has the kernel reap its
// children at exit, one with a reaper of its own may reap ours, and the number may then go to
// any new process. So the child is waited for and signalled through its process descriptor
// (pidfd), which names this process and no other; its group through the descriptor too where
// the kernel allows (Linux 6.9 and later), else by number only while the child is not reaped.
// The descriptor also gives the exit status of a child reaped elsewhere where the kernel keeps
// it (Linux 6.15 and later). Without process descriptors the child is watched by its number
// while it is not reaped, and left alone once something else has reaped it.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the program findProgram(argv[0]) with argv as its arguments. The child's standard
    // input is /dev/null, every descriptor from 3 up is closed, its signal mask and handlers
    // are the defaults, and its environment is the host's without the variables that would
    // load the host's libraries or plug-ins into it (see childEnvironment). Empty result when
    // it cannot start.
    static std::optional<ChildProcess> start(const std::vector<std::string>& argv, const ChildOptions& options);

    pid_t pid() const { return childPid; }
    // The read end of the output pipe, or -1 when output is not captured (or was closed).
    int outputFd() const { return outputRead; }
    void closeOutput();

    // Forgets the process without waiting for it (after it was reaped elsewhere).
    void release() { childPid = -1; }

    // Reading the captured output without blocking for long, so the reader can also watch
    // for a cancel request: waits at most `timeout` for output, then appends what is there
    // (at most maxBytes) to out.
    enum class ReadStatus { Data, Timeout, End, Failed };
    ReadStatus readOutput(std::string& out, size_t maxBytes, std::chrono::milliseconds timeout);

    // How collectOutput ended.
    enum class Collected {
        Exited,    // the child exited; out holds what it wrote
        TooLong,   // more than maxBytes arrived (out holds maxBytes + 1 of them)
        TimedOut,  // the child was still running when the time limit came
    };
    // Reads the output into out until the child has exited and the pipe has ended or stayed
    // open `afterExit` longer (something the child started may hold it for as long as it
    // lives), until more than maxBytes have come, or until `limit` has passed. The child is
    // not reaped.
    Collected collectOutput(std::string& out, size_t maxBytes, std::chrono::milliseconds afterExit,
                            std::chrono::milliseconds limit);

    // Whether the child has exited, waiting up to `wait`. It is not reaped, so its pid and
    // its process group stay reserved for it and may still be signalled. True as well once
    // something else has reaped it.
    bool hasExited(std::chrono::milliseconds wait);

    // Sends sig to the child's own process group (or to the child alone when it has none).
    // Refused once the child is reaped or released, for a group the child no longer vouches
    // for (reaped elsewhere, where the kernel cannot signal the group through the process
    // descriptor: logged once, and left alone), and for any pid <= 0, which would reach the
    // caller's own group or every process it may signal.
    bool signalGroup(int sig);

    // Ends the child and everything in its process group: TERM, up to `grace` for the child
    // and the rest of the group to end, then KILL for whatever ignored TERM. A child that
    // moved itself out of its group gets both signals too. Returns once the grace is over at
    // the latest; the child is not reaped. Used as well once the child has exited, for what
    // it left running (returning at once when it left nothing).
    void terminateGroup(std::chrono::milliseconds grace);

    // Waits for the child to exit and reaps it: its raw wait status (empty when the status
    // cannot be had: something else reaped it and the kernel kept no status). Never waits for
    // a child that something else has reaped. The pid is forgotten and the process descriptor
    // closed, so nothing signals it afterwards.
    std::optional<int> reap();

private:
    enum class State { Running, Exited, Gone };  // Exited: a zombie of ours; Gone: reaped elsewhere
    State state();
    bool signalChild(int sig);
    bool signalOwnGroup(int sig);
    bool anythingLeft();
    bool leftItsGroup();
    bool groupHasLiveMember(bool& known) const;
    void leaveAlone();
    void closePidfd();

    pid_t childPid = -1;
    int outputRead = -1;
    int pidfd = -1;  // the child's process descriptor, when the kernel has them
    bool ownGroup = false;               // the child leads a process group of its own
    bool reapedElsewhere = false;        // its pid no longer vouches for it or its group
    bool canSignalGroupByPidfd = true;   // until the kernel refuses it (before Linux 6.9)
    bool leftAloneLogged = false;
};

// The exit status in a raw wait status: the value of WEXITSTATUS, or 128 + the signal number
// when a signal ended the process (-1 for anything else).
int exitStatusOf(int waitStatus);

// Waits up to `wait` for the child to exit and returns its exit status (as exitStatusOf gives
// it). When it has not exited in time, it is reaped later on a thread of its own, which takes
// it over, and the result is empty; empty too when its status cannot be had. Either way the
// child's process descriptor is closed once it has been reaped.
std::optional<int> waitForExit(ChildProcess child, std::chrono::milliseconds wait);

// Waits for the child however long it takes; the same status as above.
std::optional<int> waitForExit(ChildProcess child);

// The environment a child gets: the current one without LD_LIBRARY_PATH, LD_PRELOAD,
// QT_PLUGIN_PATH and PYTHONPATH, which the host sets for itself and which would make a
// desktop program load the host's copies of its libraries.
std::vector<std::string> childEnvironment();
