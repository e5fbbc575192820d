// SPDX-License-Identifier: Apache-2.0
// The calibration, the four AF record rings and the frame queries that the benchmarks and the
// instruction-count driver measure. Every ring is asked about frame 40:
//   - no record: the lens settled in frame 39, nothing moves during frame 40;
//   - one move: one lens move inside frame 40;
//   - four moves: four moves inside frame 40, the most a frame reports (the budget scenario);
//   - full ring: 16 updates, every slot written, the last four of them frame 40's moves.
// Queries use a 4000 x 3000 sensor output read whole, an exposure of 10000 µs and an input of
// 1920 x 1080.
#ifndef FSC_BENCH_RING_STATES_H
#define FSC_BENCH_RING_STATES_H

#include <fsc/FSC_Algorithm.h>
#include <fsc/NUVFSC.h>
#include <fsc_host/HostPlatform.h>
#include <string.h>

#include "support/Calibrations.h"

namespace fsc_bench {

// Calibration A of the tests: {10500, 1500, 300, 700, 200, 800, 30000, 10000}.
constexpr FSC_INIT_STRUCT kCalibration = fsc_test::kCalibrationA;

// The frame every ring is asked about.
constexpr int kFrame = 40;

struct RingState {
    const char* name;
    int updateCount;
    FSC_AF_UPDATE_STRUCT updates[FSC_Algorithm::kAfRingSize];
};

constexpr int kRingStateCount = 4;

constexpr RingState kRingStates[kRingStateCount] = {
    // The move of frame 39 is complete before frame 40 starts.
    {"no_record", 1, {{39, 50, 400}}},
    // One move in the first half of frame 40.
    {"one_move", 2, {{39, 50, 400}, {40, 25, 520}}},
    // The budget scenario: four moves of frame 40, the later ones overtaking the earlier.
    {"four_moves", 5, {{39, 50, 400}, {40, 5, 450}, {40, 25, 520}, {40, 45, 610}, {40, 70, 700}}},
    // Six earlier frames with two moves each, then frame 40's four moves: no slot unwritten.
    {"full_ring",
     16,
     {{34, 20, 300},
      {34, 60, 320},
      {35, 20, 340},
      {35, 60, 360},
      {36, 20, 380},
      {36, 60, 400},
      {37, 20, 420},
      {37, 60, 440},
      {38, 20, 460},
      {38, 60, 480},
      {39, 20, 420},
      {39, 50, 400},
      {40, 5, 450},
      {40, 25, 520},
      {40, 45, 610},
      {40, 70, 700}}},
};

// Feature 4: the whole 4000 x 3000 sensor output is the crop window.
constexpr FSC_FRAME_INFO_STRUCT kFrameInfo = {kFrame, 10000, 4000, 3000, 0,
                                              0,      4000,  3000, 1920, 1080};
// Features 5 and 8: exposure second, as the record holds it.
constexpr FSC_SCALE_QUERY_STRUCT kScaleQuery = {kFrame, 10000, 3000, 0, 3000};
// Feature 6.
constexpr FSC_CROP_GEOMETRY_STRUCT kCropGeometry = {4000, 3000, 0, 0, 4000, 3000, 1920, 1080};

// Removes every property, so the instance's log level and the debug switch are off, and turns
// the host stand-in's stderr copy of log lines off: a frame with four moves writes the
// capacity line of getAfRecords at every call, and the terminal must not be what is measured.
// The stand-in still formats the line into its buffer.
inline void quietPlatform() {
    fscHostClearProperties();
    fscHostSetStderrLogging(0);
}

// An initialised instance with the ring state's updates recorded.
inline NUVFSC* createInstance(const RingState& state) {
    NUVFSC* fsc = NUVFSC::createInstance();
    FSC_INIT_STRUCT init = kCalibration;
    fsc->FSCInit(&init);
    for (int i = 0; i < state.updateCount; ++i) {
        FSC_AF_UPDATE_STRUCT update = state.updates[i];
        fsc->FSCFeatureCtrl(FSC_FEATURE_SET_AF_UPDATE_INFO, &update, nullptr);
    }
    return fsc;
}

// Records the ring state's updates in a model.
inline void recordUpdates(FSC_Algorithm& model, const RingState& state) {
    for (int i = 0; i < state.updateCount; ++i) {
        const FSC_AF_UPDATE_STRUCT& update = state.updates[i];
        model.updateDAC(update.requestFrameNum, update.rollingShutterPercentage, update.targetDAC);
    }
}

// The model the provider builds from kCalibration.
inline FSC_Algorithm makeModel() {
    return fsc_test::makeModelA();
}

// Looks a ring state up by name; null when there is none.
inline const RingState* findRingState(const char* name) {
    for (const RingState& state : kRingStates) {
        if (strcmp(state.name, name) == 0) {
            return &state;
        }
    }
    return nullptr;
}

}  // namespace fsc_bench

#endif  // FSC_BENCH_RING_STATES_H
