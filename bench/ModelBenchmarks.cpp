// SPDX-License-Identifier: Apache-2.0
// Benchmarks of the model operations behind the computing features, called on an FSC_Algorithm
// directly: the AF record pick-out and the slice integration with 18 boundary samples (the
// warping list) and with 16 centre samples (the frame's mean scale).
#include <benchmark/benchmark.h>

#include "RingArguments.h"

namespace {

using fsc_bench::ringState;
using fsc_bench::RingState;

constexpr int kBoundarySlices = 18;  // 19 samples at the slice boundaries
constexpr int kCentreSlices = 16;    // 16 samples at the slice centres

void BM_Model_GetAfRecords(benchmark::State& state) {
    fsc_bench::quietPlatform();
    FSC_Algorithm model = fsc_bench::makeModel();
    fsc_bench::recordUpdates(model, ringState(state));
    state.SetLabel(ringState(state).name);
    int startDac = 0;
    int recordCount = 0;
    int frameRecords[FSC_Algorithm::kMaxFrameRecords][2] = {};
    for (auto _ : state) {
        model.getAfRecords(fsc_bench::kFrame, &startDac, &recordCount, frameRecords);
        benchmark::DoNotOptimize(startDac);
        benchmark::DoNotOptimize(recordCount);
        benchmark::DoNotOptimize(frameRecords);
    }
}

void runSlices(benchmark::State& state, int sliceCount, bool boundarySampling) {
    fsc_bench::quietPlatform();
    FSC_Algorithm model = fsc_bench::makeModel();
    fsc_bench::recordUpdates(model, ringState(state));
    state.SetLabel(ringState(state).name);
    const FSC_SCALE_QUERY_STRUCT& query = fsc_bench::kScaleQuery;
    float sliceScales[FSC_SCALE_LIST_COUNT] = {};
    for (auto _ : state) {
        model.getImageSlicesScale(query.requestFrameNum, query.h_sensor_out, query.y_sensor_crop,
                                  query.h_sensor_crop, sliceCount, boundarySampling,
                                  static_cast<float>(query.exposureTime_mus), sliceScales);
        benchmark::DoNotOptimize(sliceScales);
    }
}

void BM_Model_SlicesScale_18Boundaries(benchmark::State& state) {
    runSlices(state, kBoundarySlices, true);
}

void BM_Model_SlicesScale_16Centres(benchmark::State& state) {
    runSlices(state, kCentreSlices, false);
}

}  // namespace

BENCHMARK(BM_Model_GetAfRecords)->Apply(fsc_bench::applyRingStates);
BENCHMARK(BM_Model_SlicesScale_18Boundaries)->Apply(fsc_bench::applyRingStates);
BENCHMARK(BM_Model_SlicesScale_16Centres)->Apply(fsc_bench::applyRingStates);
