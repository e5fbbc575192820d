// SPDX-License-Identifier: Apache-2.0
// The benchmark argument that selects one of the four AF record rings of RingStates.h.
#ifndef FSC_BENCH_RING_ARGUMENTS_H
#define FSC_BENCH_RING_ARGUMENTS_H

#include <benchmark/benchmark.h>

#include "RingStates.h"

namespace fsc_bench {

// Registers one run per ring state; the argument is the index into kRingStates.
inline void applyRingStates(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("ring");
    for (int i = 0; i < kRingStateCount; ++i) {
        benchmark->Arg(i);
    }
}

inline const RingState& ringState(const benchmark::State& state) {
    return kRingStates[state.range(0)];
}

}  // namespace fsc_bench

#endif  // FSC_BENCH_RING_ARGUMENTS_H
