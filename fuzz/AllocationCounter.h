// SPDX-License-Identifier: Apache-2.0
// Counts the heap allocations of the calling thread, so the fuzzer can check that the library
// allocates nothing outside instance creation and FSCInit. The counter is fed by the
// replacements of the global operator new in AllocationCounter.cpp, which the library's own
// new and delete resolve to when it is loaded into the fuzzer.
#ifndef FSC_FUZZ_ALLOCATION_COUNTER_H
#define FSC_FUZZ_ALLOCATION_COUNTER_H

#include <stdint.h>

namespace fsc_fuzz {

// Number of operator new calls made on this thread so far.
uint64_t allocationCount();

}  // namespace fsc_fuzz

#endif  // FSC_FUZZ_ALLOCATION_COUNTER_H
