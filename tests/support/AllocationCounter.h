// SPDX-License-Identifier: Apache-2.0
// Counts the calls of the global allocation functions made while a measured region is open.
// The replacements themselves (operator new and delete in every form, malloc, calloc, realloc,
// free and the aligned forms) live in AllocationCounter.cpp, which a test program links in; they
// forward to the C library's allocator and count only inside the region, so the test framework
// may allocate freely outside it.
#ifndef FSC_TESTS_SUPPORT_ALLOCATION_COUNTER_H
#define FSC_TESTS_SUPPORT_ALLOCATION_COUNTER_H

#include <stddef.h>

namespace fsc_test {

struct AllocationCounts {
    size_t allocations;  // new, new[], malloc, calloc, realloc, the aligned forms
    size_t releases;     // delete, delete[], free of a non-null pointer
};

// Opens the measured region with both counts at zero.
void beginAllocationCount();

// Closes the region and returns what was counted inside it.
AllocationCounts endAllocationCount();

}  // namespace fsc_test

#endif  // FSC_TESTS_SUPPORT_ALLOCATION_COUNTER_H
