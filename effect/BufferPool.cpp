// The pool of ping-pong sets an instance keeps.
#include "effect/BufferPool.h"

#include <atomic>

#include "core/Logger.h"
#include "effect/RenderRules.h"

namespace {

Logger& logger() { return *Logger::getInstance(); }

// The capacity line is written once per process.
std::atomic<bool> capacityLogged{false};

}  // namespace

size_t BufferPool::capacityFor(int width, int height, size_t pipelineBuffers, bool matteInjectionExpected) {
    const PoolCapacity c = poolCapacity(width, height, pipelineBuffers, matteInjectionExpected);
    if (!capacityLogged.exchange(true)) {
        logger().logMessage(LogLevel::INFO,
                            "💾 Pool capacity: %zu entries (entry=%zuMB: ping-pong=%zuMB + %zu×pipeline=%zuMB + "
                            "matte-inject=%zuMB, budget=%zuMB, resolution=%dx%d)",
                            c.capacity, c.entryMiB, c.frameMiB, pipelineBuffers, c.pipelineMiB, c.matteMiB,
                            kPoolBudgetMiB, width, height);
    }
    return c.capacity;
}

RenderBufferManager* BufferPool::acquire(const void* destination, size_t capacity) {
    std::lock_guard<std::mutex> lock(mutex);
    ++useCounter;
    auto hit = entries.find(destination);
    if (hit != entries.end()) {
        hit->second.lastUse = useCounter;
        ++counts.hits;
        logger().logMessage(LogLevel::DEBUG, "Buffer pool HIT for dstImgBuffer=%p (pool size=%zu)", destination,
                            entries.size());
        return hit->second.manager.get();
    }
    ++counts.misses;
    if (!entries.empty() && entries.size() >= capacity) {
        // One entry per miss: the least recently used, the first in key order on ties.
        auto victim = entries.begin();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (it->second.lastUse < victim->second.lastUse) victim = it;
        }
        logger().logMessage(LogLevel::INFO, "Pool at cap (%zu) - LRU evicting entry last used frame %d (age=%d frames)",
                            capacity, victim->second.lastUse, useCounter - victim->second.lastUse);
        victim->second.manager->cleanup();
        entries.erase(victim);
        ++counts.evictions;
    }
    Entry& entry = entries[destination];
    entry.manager = std::make_unique<RenderBufferManager>();
    entry.lastUse = useCounter;
    logger().logMessage(LogLevel::INFO, "Buffer pool MISS - created RenderBufferManager for dstImgBuffer=%p (pool size now=%zu, cap=%zu)",
                        destination, entries.size(), capacity);
    return entry.manager.get();
}

void BufferPool::flushExcept(const RenderBufferManager* active) {
    std::lock_guard<std::mutex> lock(mutex);
    int evicted = 0;
    for (auto it = entries.begin(); it != entries.end();) {
        if (it->second.manager.get() == active) {
            ++it;
            continue;
        }
        it->second.manager->cleanup();
        it = entries.erase(it);
        ++evicted;
    }
    ++counts.flushes;
    counts.flushedEntries += static_cast<size_t>(evicted);
    logger().logMessage(LogLevel::INFO, "Pool flush: evicted %d entries (pool size now=%zu, kept active manager=%p)", evicted,
                        entries.size(), static_cast<const void*>(active));
}

BufferPool::Stats BufferPool::stats() const {
    std::lock_guard<std::mutex> lock(mutex);
    Stats s = counts;
    s.entries = entries.size();
    return s;
}

std::vector<const void*> BufferPool::destinations() const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<const void*> keys;
    for (const auto& entry : entries) keys.push_back(entry.first);
    return keys;
}

RenderBufferManager* BufferPool::find(const void* destination) const {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = entries.find(destination);
    return it == entries.end() ? nullptr : it->second.manager.get();
}
