// Test control of the CPU CUDA stand-in.
#include "tests/cuda_cpu/CudaCpuControl.h"

#include "tests/cuda_cpu/CudaCpuState.h"

using namespace cudacpu::internal;

namespace cudacpu {

void reset() {
    Lock lock(state().mutex);
    clearAll();
}

void failNthCall(const char* function, int n, cudaError_t error) {
    Lock lock(state().mutex);
    state().injections[function].push_back(Injection{n - 1, error});
}

void failNthLaunchExecution(const char* kernel, int n, cudaError_t error) {
    Lock lock(state().mutex);
    state().launchFaults[kernel].push_back(Injection{n - 1, error});
}

void clearFailures() {
    Lock lock(state().mutex);
    state().injections.clear();
    state().launchFaults.clear();
}

long callCount(const char* function) {
    Lock lock(state().mutex);
    auto it = state().counters.find(function);
    return it == state().counters.end() ? 0 : it->second;
}

ByteCounts byteCounts() {
    Lock lock(state().mutex);
    return state().bytes;
}

void setDeviceCount(int count) {
    Lock lock(state().mutex);
    state().deviceCount = count < 0 ? 0 : count;
}

void setStickyFaults(bool sticky) {
    Lock lock(state().mutex);
    state().stickyFaults = sticky;
}

std::vector<std::string> faults() {
    Lock lock(state().mutex);
    return state().faults;
}

size_t pendingWork() {
    Lock lock(state().mutex);
    return state().tasks.size();
}

LeakReport leakReport() {
    Lock lock(state().mutex);
    State& s = state();
    LeakReport r;
    for (const auto& [base, b] : s.memory) {
        switch (b.kind) {
            case MemoryKind::Device:
                ++r.deviceAllocations;
                r.deviceBytes += b.size;
                r.details.push_back(format("device allocation %p (%zu bytes)", static_cast<void*>(b.base), b.size));
                break;
            case MemoryKind::PinnedHost:
                ++r.pinnedAllocations;
                r.details.push_back(format("page-locked host allocation %p (%zu bytes)", static_cast<void*>(b.base), b.size));
                break;
            case MemoryKind::RegisteredHost:
                ++r.registeredRanges;
                r.details.push_back(format("registered host range %p (%zu bytes)", static_cast<void*>(b.base), b.size));
                break;
        }
    }
    for (const auto& [id, a] : s.arrays) {
        ++r.arrays;
        r.arrayBytes += a.rows() * a.rowBytes();
        r.details.push_back(format("array 0x%llx (%zu x %zu, %d channels)", (unsigned long long)id, a.width, a.height, a.channels));
    }
    for (const auto& [id, t] : s.textures) {
        ++r.textures;
        r.details.push_back(format("texture object %llu", (unsigned long long)id));
    }
    for (const auto& [id, t] : s.surfaces) {
        ++r.surfaces;
        r.details.push_back(format("surface object %llu", (unsigned long long)id));
    }
    for (const auto& [id, st] : s.streams) {
        if (st.destroyed) continue;
        ++r.streams;
        r.details.push_back(format("stream 0x%llx (%s)", (unsigned long long)id, st.blocking ? "blocking" : "non-blocking"));
    }
    for (const auto& [id, e] : s.events) {
        ++r.events;
        r.details.push_back(format("event 0x%llx", (unsigned long long)id));
    }
    return r;
}

}  // namespace cudacpu
