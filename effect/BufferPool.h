// The pool of ping-pong sets an instance keeps: one render buffer manager per host
// destination buffer, bounded by a GPU memory budget.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "effect/RenderBufferManager.h"

// Hosts render into a few destination buffers in turn (a frame cache, a viewer and a
// render queue); keeping one set per destination avoids reallocating each time the host
// switches. Lookups, evictions and flushes take the pool's own lock, so the processor's
// recovery flush may run while a render holds its manager.
class BufferPool {
public:
    // What the pool has done since it was made, and what it holds now.
    struct Stats {
        size_t hits = 0;
        size_t misses = 0;
        size_t evictions = 0;      // entries dropped to stay within the capacity
        size_t flushes = 0;        // flushExcept calls
        size_t flushedEntries = 0; // entries those calls dropped
        size_t entries = 0;        // held now
    };

    BufferPool() = default;
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;

    // How many sets fit the budget at this frame size, counting the instance's pipeline
    // buffers and an expected matte-injection copy against each; 2 to 4. The estimate is
    // logged once per process.
    static size_t capacityFor(int width, int height, size_t pipelineBuffers, bool matteInjectionExpected);

    // The set of a destination, made on a miss; when the pool already holds `capacity`
    // entries, the least recently used one is dropped first (one per miss). Never null.
    RenderBufferManager* acquire(const void* destination, size_t capacity);
    // Cleans up and drops every set but `active` (the recovery of a failed allocation).
    void flushExcept(const RenderBufferManager* active);

    Stats stats() const;
    // The destinations held, in key order.
    std::vector<const void*> destinations() const;
    // The set of a destination, or null when the pool holds none.
    RenderBufferManager* find(const void* destination) const;

private:
    struct Entry {
        std::unique_ptr<RenderBufferManager> manager;
        int lastUse = 0;  // useCounter at the entry's last lookup
    };

    mutable std::mutex mutex;
    std::map<const void*, Entry> entries;
    int useCounter = 0;
    Stats counts;
};
