// Test helper: how the process handles SIGCHLD, set for a scope, as a host sets it for itself
// (ignored, so the kernel reaps children at their exit, or a reaper of its own).
#pragma once

#include <signal.h>

namespace testenv {

class ScopedSigchld {
public:
    explicit ScopedSigchld(void (*handler)(int)) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        sigaction(SIGCHLD, &action, &saved);
    }
    ~ScopedSigchld() { sigaction(SIGCHLD, &saved, nullptr); }
    ScopedSigchld(const ScopedSigchld&) = delete;
    ScopedSigchld& operator=(const ScopedSigchld&) = delete;

private:
    struct sigaction saved {};
};

}  // namespace testenv
