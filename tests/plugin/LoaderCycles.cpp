// Loads, describes, instantiates and unloads a plug-in binary a given number of times, closing
// the binary (dlclose) after each unload as hosts that rescan their plug-ins do. Run under
// valgrind by loader-leaks.sh: whatever a cycle loses shows as more lost bytes for more cycles.
//
//   quorvel_loader_cycles BINARY CYCLES
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "tests/host/TestHost.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s BINARY CYCLES\n", argv[0]);
        return 2;
    }
    const int cycles = std::atoi(argv[2]);
    try {
        for (int i = 0; i < cycles; ++i) {
            testhost::Host host(testhost::HostIdentity::generic());
            host.setCloseAtUnload(true);
            host.load(argv[1]);
            if (host.describe() != kOfxStatOK || host.describeInContext(kOfxImageEffectContextFilter) != kOfxStatOK) {
                std::fprintf(stderr, "cycle %d: describing failed\n", i + 1);
                return 1;
            }
            if (!host.createInstance(kOfxImageEffectContextFilter)) {
                std::fprintf(stderr, "cycle %d: CreateInstance returned %d\n", i + 1, host.lastStatus());
                return 1;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("%d cycles\n", cycles);
    return 0;
}
