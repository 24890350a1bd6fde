// The counting operator new behind PeakMemory.h.
#include "tests/support/PeakMemory.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<size_t> live{0};
std::atomic<size_t> peak{0};
std::atomic<size_t> limit{0};
std::atomic<size_t> count{0};
std::atomic<size_t> failing{0};

// Each block carries its size in front, so delete knows what it gives back.
constexpr size_t kHeader = alignof(std::max_align_t);

void* counted(size_t size) {
    const size_t most = limit.load();
    if (most && live.load() + size > most) throw std::bad_alloc();
    const size_t n = ++count;
    if (n == failing.load()) throw std::bad_alloc();
    void* block = std::malloc(size + kHeader);
    if (!block) throw std::bad_alloc();
    *static_cast<size_t*>(block) = size;
    const size_t now = live += size;
    size_t high = peak.load();
    while (now > high && !peak.compare_exchange_weak(high, now)) {
    }
    return static_cast<char*>(block) + kHeader;
}

void release(void* p) {
    if (!p) return;
    void* block = static_cast<char*>(p) - kHeader;
    live -= *static_cast<size_t*>(block);
    std::free(block);
}

}  // namespace

namespace peak_memory {

size_t liveBytes() { return live.load(); }

size_t start() {
    const size_t now = live.load();
    peak = now;
    return now;
}

size_t peakSince(size_t startBytes) { return peak.load() - startBytes; }

void failPast(size_t bytes) { limit = bytes; }

size_t allocations() { return count.load(); }

void failAllocation(size_t n) { failing = n; }

}  // namespace peak_memory

void* operator new(size_t size) { return counted(size); }
void* operator new[](size_t size) { return counted(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
