// Test control of the CPU CUDA stand-in: reset, fault injection, call counters, kernel faults
// and the report of objects still alive. The stand-in is one shared library, so the test build
// of the plug-in and the test executable see the same state.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <cuda_runtime_api.h>

#define CUDACPU_CONTROL_API __attribute__((visibility("default")))

namespace cudacpu {

// Forgets every allocation, array, texture, surface, stream and event and drops queued work
// without running it; clears counters, armed failures, kernel faults, the sticky error and
// every thread's last error; restores one device and sticky faults. Handles from before stay
// unknown to the runtime.
CUDACPU_CONTROL_API void reset();

// Makes the n-th call (n >= 1, counted from now) of the named runtime function fail with
// `error` without doing anything. Kernel launches answer to "cudaLaunchKernel" (every launch)
// and to the kernel as written in TYRN_LAUNCH, e.g. "quorvelKernel" (a launch through a
// function-pointer variable carries that variable's name). Several can be armed at once.
CUDACPU_CONTROL_API void failNthCall(const char* function, int n, cudaError_t error);

// Makes the n-th launch (counted from now) of the named kernel, or of any kernel with
// "cudaLaunchKernel", fail when it runs: the launch itself succeeds, no thread runs, and the
// synchronisation that runs it reports `error` (a kernel fault).
CUDACPU_CONTROL_API void failNthLaunchExecution(const char* kernel, int n, cudaError_t error);

// Disarms everything armed by the two functions above.
CUDACPU_CONTROL_API void clearFailures();

// Calls of a runtime function (or launches of a kernel, by name) since the last reset.
CUDACPU_CONTROL_API long callCount(const char* function);

// Device allocations (linear memory and arrays) since the last reset, by their calls.
inline long deviceAllocationCalls() {
    return callCount("cudaMalloc") + callCount("cudaMallocPitch") + callCount("cudaMallocArray") +
           callCount("cudaMalloc3DArray");
}

// Bytes moved since the last reset, as a GPU moves them: a copy by its payload, under its
// direction; a texture fetch by the element it returns (a filtered fetch counts once, as the
// texture cache serves the neighbouring texels); a surface access by its size; a memset by the
// bytes it sets. Counted when the work runs, so queued work counts once synchronised.
struct ByteCounts {
    unsigned long long copyHostToDevice = 0;
    unsigned long long copyDeviceToHost = 0;
    unsigned long long copyDeviceToDevice = 0;
    unsigned long long copyHostToHost = 0;
    unsigned long long textureFetch = 0;
    unsigned long long surfaceRead = 0;
    unsigned long long surfaceWrite = 0;
    unsigned long long memset = 0;

    unsigned long long total() const {
        return copyHostToDevice + copyDeviceToHost + copyDeviceToDevice + copyHostToHost + textureFetch +
               surfaceRead + surfaceWrite + memset;
    }
};

CUDACPU_CONTROL_API ByteCounts byteCounts();

// Number of devices reported; 0 makes every runtime call that needs a device fail with
// cudaErrorNoDevice.
CUDACPU_CONTROL_API void setDeviceCount(int count);

// A kernel fault (out-of-bounds surface access, fetch from a missing texture, ...) stops its
// launch and is reported by the synchronisation that ran it. Sticky (the default, as on a GPU):
// the fault also ends the context, every later call returns it and queued work is dropped until
// reset(). Not sticky: only that synchronisation reports it.
CUDACPU_CONTROL_API void setStickyFaults(bool sticky);

// Kernel faults since the last reset, one readable line each.
CUDACPU_CONTROL_API std::vector<std::string> faults();

// Queued work that has not run yet (on any stream).
CUDACPU_CONTROL_API size_t pendingWork();

// Objects still alive, with one line per object in `details`.
struct LeakReport {
    size_t deviceAllocations = 0;
    size_t deviceBytes = 0;
    size_t pinnedAllocations = 0;
    size_t registeredRanges = 0;
    size_t arrays = 0;
    size_t arrayBytes = 0;
    size_t textures = 0;
    size_t surfaces = 0;
    size_t streams = 0;
    size_t events = 0;
    std::vector<std::string> details;

    bool empty() const { return details.empty(); }
    // Every detail line, newline separated.
    std::string describe() const {
        std::string text;
        for (const std::string& line : details) text += line + "\n";
        return text;
    }
};

CUDACPU_CONTROL_API LeakReport leakReport();

}  // namespace cudacpu
