// Test helper: the peak of the bytes allocated through operator new, for tests that bound what a
// hostile input may cost. Linking PeakMemory.cpp replaces the global operator new of the whole
// executable (a plug-in it loads included), so such a test is an executable of its own.
#pragma once

#include <cstddef>

namespace peak_memory {

// Bytes allocated and not yet given back.
size_t liveBytes();
// Starts a measurement: the peak restarts from the live bytes, which are returned.
size_t start();
// The most allocated at once since start, beyond what was live then.
size_t peakSince(size_t startBytes);
// While not 0, an allocation that would take the live bytes past limit fails, as in a process
// out of memory.
void failPast(size_t limit);
// Allocations made so far; failAllocation(n) makes the one that brings the count to n fail
// (0: none does).
size_t allocations();
void failAllocation(size_t n);

}  // namespace peak_memory
