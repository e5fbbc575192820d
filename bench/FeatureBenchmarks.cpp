// SPDX-License-Identifier: Apache-2.0
// One benchmark per computing feature, called through FSCFeatureCtrl as a camera pipeline calls
// it, over each of the four AF record rings of RingStates.h. Log level and debug switch off.
#include <benchmark/benchmark.h>

#include "RingArguments.h"

namespace {

using fsc_bench::ringState;
using fsc_bench::RingState;

// An initialised instance in one ring state for the length of a benchmark.
class Instance {
  public:
    explicit Instance(const RingState& state) {
        fsc_bench::quietPlatform();
        fsc_ = fsc_bench::createInstance(state);
    }
    ~Instance() { fsc_->destroyInstance(); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    NUVFSC* operator->() const { return fsc_; }

  private:
    NUVFSC* fsc_;
};

// Runs one feature call per iteration and checks its result once.
template <typename In, typename Out>
void runFeature(benchmark::State& state, unsigned int feature, In in, Out out) {
    Instance fsc(ringState(state));
    state.SetLabel(ringState(state).name);
    FSC_RESULT result = FSC_OK;
    for (auto _ : state) {
        result = fsc->FSCFeatureCtrl(feature, &in, &out);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(out);
    }
    if (result != FSC_OK) {
        state.SkipWithError("feature call failed");
    }
}

// Feature 2: the cost of recording does not depend on the ring; each iteration records the next
// update of the state's own sequence, over and over.
void BM_Feature2_AfUpdate(benchmark::State& state) {
    const RingState& ring = ringState(state);
    Instance fsc(ring);
    state.SetLabel(ring.name);
    int next = 0;
    for (auto _ : state) {
        FSC_AF_UPDATE_STRUCT update = ring.updates[next];
        benchmark::DoNotOptimize(
            fsc->FSCFeatureCtrl(FSC_FEATURE_SET_AF_UPDATE_INFO, &update, nullptr));
        next = next + 1 == ring.updateCount ? 0 : next + 1;
    }
}

void BM_Feature4_WarpingScaleList(benchmark::State& state) {
    runFeature(state, FSC_FEATURE_GET_WARPING_RESULT_INFO, fsc_bench::kFrameInfo,
               FSC_SCALE_LIST_STRUCT{});
}

void BM_Feature5_ImageScale(benchmark::State& state) {
    runFeature(state, FSC_FEATURE_GET_IMAGE_SCALE_INFO, fsc_bench::kScaleQuery, 0.0f);
}

void BM_Feature6_MinCrop(benchmark::State& state) {
    runFeature(state, FSC_FEATURE_GET_MIN_CROP_INFO, fsc_bench::kCropGeometry,
               FSC_CROP_RESULT_STRUCT{});
}

void BM_Feature7_MaxScale(benchmark::State& state) {
    Instance fsc(ringState(state));
    state.SetLabel(ringState(state).name);
    float maxScale = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            fsc->FSCFeatureCtrl(FSC_FEATURE_GET_MAX_SCALE_INFO, nullptr, &maxScale));
        benchmark::DoNotOptimize(maxScale);
    }
}

void BM_Feature8_CropRemainSizeRatio(benchmark::State& state) {
    runFeature(state, FSC_FEATURE_GET_CROP_REMAIN_SIZE_RATIO, fsc_bench::kScaleQuery, 0.0f);
}

}  // namespace

BENCHMARK(BM_Feature2_AfUpdate)->Apply(fsc_bench::applyRingStates);
BENCHMARK(BM_Feature4_WarpingScaleList)->Apply(fsc_bench::applyRingStates);
BENCHMARK(BM_Feature5_ImageScale)->Apply(fsc_bench::applyRingStates);
BENCHMARK(BM_Feature6_MinCrop)->Apply(fsc_bench::applyRingStates);
BENCHMARK(BM_Feature7_MaxScale)->Apply(fsc_bench::applyRingStates);
BENCHMARK(BM_Feature8_CropRemainSizeRatio)->Apply(fsc_bench::applyRingStates);
