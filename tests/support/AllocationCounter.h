// SPDX-License-Identifier: Apache-2.0
// Counts the calls of the global allocation functions made on the calling thread while a
// measured region is open: the no-allocation test's region around every feature after FSCInit,
// and the fuzz target's region around each library call. The replacements themselves (every
// form of operator new and delete, and unless the target keeps the C allocator, malloc, calloc,
// realloc, free and the aligned forms) live in AllocationCounter.cpp, which a program links in.
// They count only inside the region and only on the thread that opened it, so the test
// framework, and the fuzzing engine's other threads, may allocate freely.
//
// A target built with FSC_ALLOCATION_COUNTER_KEEPS_C_ALLOCATOR leaves malloc and its siblings
// to the C library (or to the sanitizer that intercepts them, which then still checks every
// block) and counts the C++ forms alone.
#ifndef FSC_TESTS_SUPPORT_ALLOCATION_COUNTER_H
#define FSC_TESTS_SUPPORT_ALLOCATION_COUNTER_H

#include <stddef.h>

namespace fsc_test {

struct AllocationCounts {
    size_t allocations;  // new, new[], and with the C functions counted malloc, calloc, realloc
                         // and the aligned forms
    size_t releases;     // delete, delete[], and with the C functions counted free, of a
                         // non-null pointer
};

// Opens the measured region on the calling thread with both counts at zero.
void beginAllocationCount();

// Closes the calling thread's region and returns what was counted inside it.
AllocationCounts endAllocationCount();

}  // namespace fsc_test

#endif  // FSC_TESTS_SUPPORT_ALLOCATION_COUNTER_H
