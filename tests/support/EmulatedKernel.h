// Test helper: a process that sees an older kernel as far as child processes go, by a seccomp
// filter that fails the calls such a kernel lacks as it fails them. Run it in a forked process:
// the filter stays for the process's life.
#pragma once

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace testenv {

// The kernels a host may run on, as far as child processes go.
enum class Kernel {
    Current,               // whatever runs the test
    WithoutGroupSignals,   // process descriptors, but no signal to a group through one (before 6.9)
    WithoutPidfds,         // no process descriptors at all (before 5.3)
};

// Makes this process see `kernel` from now on: the calls it lacks fail as they do there.
inline bool emulateKernel(Kernel kernel) {
    constexpr uint32_t kArgument4 = offsetof(struct seccomp_data, args) + 3 * sizeof(uint64_t);  // its low half
    // pidfd_open refused as unknown.
    struct sock_filter noPidfds[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_open, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    // pidfd_send_signal refuses every flag, as it did before flags were known.
    struct sock_filter noGroupSignals[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 5),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_send_signal, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArgument4),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program {};
    if (kernel == Kernel::WithoutPidfds) {
        program = {static_cast<unsigned short>(sizeof noPidfds / sizeof noPidfds[0]), noPidfds};
    } else if (kernel == Kernel::WithoutGroupSignals) {
        program = {static_cast<unsigned short>(sizeof noGroupSignals / sizeof noGroupSignals[0]), noGroupSignals};
    } else {
        return true;
    }
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace testenv
