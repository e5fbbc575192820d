// SPDX-License-Identifier: Apache-2.0
// The allocation counter of tests/support, which the no-allocation test and the fuzz target
// both measure with, built once with the C allocator replaced (the no-allocation test's form)
// and once keeping it (the fuzz target's form): a region counts the C++ forms, the C functions
// only where they are replaced, nothing outside it, and nothing another thread does meanwhile.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <new>
#include <thread>

#include "support/AllocationCounter.h"

namespace {

using fsc_test::AllocationCounts;
using fsc_test::beginAllocationCount;
using fsc_test::endAllocationCount;

// The two builds' cases are told apart by their suite's name.
#ifdef FSC_ALLOCATION_COUNTER_KEEPS_C_ALLOCATOR
#define FSC_COUNTER_SUITE AllocationCounterKeepingTheCAllocator
constexpr size_t kCountedCFunctions = 0;  // malloc and free are the sanitizer's, not counted
#else
#define FSC_COUNTER_SUITE AllocationCounterReplacingTheCAllocator
constexpr size_t kCountedCFunctions = 1;
#endif

// Each form of operator new and delete, once each inside the region: new, new[], the aligned
// and the nothrow forms, so 4 allocations and 4 releases; one malloc and free besides.
TEST(FSC_COUNTER_SUITE, CountsEveryFormOfNewAndTheCFunctionsWhereReplaced) {
    void* outside = malloc(16);
    int* outsideNew = new int(1);
    beginAllocationCount();
    int* volatile single = new int(7);
    int* volatile array = new int[3];
    struct alignas(64) Wide {
        char bytes[64];
    };
    Wide* volatile wide = new Wide;
    int* volatile nothrow = new (std::nothrow) int(2);
    void* volatile fromMalloc = malloc(32);
    delete single;
    delete[] array;
    delete wide;
    delete nothrow;
    free(fromMalloc);
    const AllocationCounts counts = endAllocationCount();
    free(outside);
    delete outsideNew;

    EXPECT_EQ(4u + kCountedCFunctions, counts.allocations);
    EXPECT_EQ(4u + kCountedCFunctions, counts.releases);
}

// Another thread allocating while the region is open is not counted: the fuzzing engine's
// workers allocate while a library call is measured on the fuzzing thread. The thread exists
// before the region opens (starting it allocates) and waits for the region.
TEST(FSC_COUNTER_SUITE, CountsTheRegionsThreadOnly) {
    std::atomic<int> phase{0};  // 0: waiting, 1: the region is open, 2: the thread allocated
    std::thread other([&phase] {
        while (phase.load() != 1) {
        }
        int* volatile value = new int(3);
        void* volatile block = malloc(8);
        delete value;
        free(block);
        phase.store(2);
    });
    beginAllocationCount();
    phase.store(1);
    while (phase.load() != 2) {
    }
    const AllocationCounts counts = endAllocationCount();
    other.join();

    EXPECT_EQ(0u, counts.allocations);
    EXPECT_EQ(0u, counts.releases);
}

}  // namespace
