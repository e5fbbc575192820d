// SPDX-License-Identifier: Apache-2.0
// Several cameras in one process: one instance per thread, all running at the same time.
//
// Each thread drives its own instance through the calls of a camera: FSCInit, lens moves and
// the get features frame after frame, and a new FSCInit now and then, which rewrites the five
// process-wide globals while the other instances read them. With the debug switch off the
// globals change no result, so each instance's results must equal those of the same calls run
// alone; the comparison is our code against itself on purpose. With the debug switch on every
// AF update reads and writes the shared calibration, so the results depend on the interleaving
// and only the result codes are checked. Built with ThreadSanitizer (make test-thread), any
// data race inside the library fails the run.
#include <gtest/gtest.h>
#include <stdint.h>

#include <atomic>
#include <thread>
#include <vector>

#include "PropertyKeys.h"
#include "fsc/NUVFSC.h"
#include "fsc_host/HostPlatform.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
// A ThreadSanitizer report ends the run at once, with a failing exit status.
extern "C" const char* __tsan_default_options() {
    return "halt_on_error=1";
}
#endif
#endif

namespace {

constexpr int kInstances = 4;
constexpr int kFrames = 120;
constexpr int kFramesPerInit = 40;  // a new FSCInit, and so new globals, every 40 frames
constexpr int kRuns = 3;            // the concurrent runs are repeated

// One calibration per camera: ratios in 1/10000, DAC codes, µs.
constexpr FSC_INIT_STRUCT kCalibrations[kInstances] = {
    {10500, 1500, 300, 700, 200, 800, 30000, 10000},
    {10300, 500, 250, 650, 100, 900, 33000, 8000},
    {11000, 2000, 400, 800, 300, 1000, 25000, 12000},
    {10800, 1000, 200, 600, 150, 750, 40000, 5000},
};

// Every result code and out record of one camera's calls, in call order.
struct Results {
    std::vector<FSC_RESULT> codes;
    std::vector<uint8_t> bytes;

    bool operator==(const Results& other) const {
        return codes == other.codes && bytes == other.bytes;
    }
};

void record(Results& results, FSC_RESULT code, const void* out, size_t size) {
    results.codes.push_back(code);
    const auto* outBytes = static_cast<const uint8_t*>(out);
    results.bytes.insert(results.bytes.end(), outBytes, outBytes + size);
}

// One camera's sequence of calls on its own instance.
Results runCamera(int camera) {
    Results results;
    NUVFSC* fsc = NUVFSC::createInstance();
    FSC_INIT_STRUCT init = kCalibrations[camera];
    const int rows = 3000 + 100 * camera;
    for (int frame = 0; frame < kFrames; ++frame) {
        if (frame % kFramesPerInit == 0) {
            record(results, fsc->FSCInit(&init), nullptr, 0);
            FSC_AF_UPDATE_STRUCT settled = {frame, 50, init.dac_Inf};
            record(results, fsc->FSCFeatureCtrl(FSC_FEATURE_SET_AF_UPDATE_INFO, &settled, nullptr),
                   nullptr, 0);
        }
        // A lens move in two of every three frames, sweeping the AF table.
        if (frame % 3 != 0) {
            FSC_AF_UPDATE_STRUCT move = {frame, 5 + 7 * (frame % 9),
                                         init.af_table_start + 13 * ((frame * 7 + camera) % 50)};
            record(results, fsc->FSCFeatureCtrl(FSC_FEATURE_SET_AF_UPDATE_INFO, &move, nullptr),
                   nullptr, 0);
        }
        FSC_FRAME_INFO_STRUCT info = {
            frame, 10000, 4000, rows, 0, 40 * camera, 4000, rows - 80 * camera, 1920, 1080};
        FSC_SCALE_LIST_STRUCT list = {};
        record(results, fsc->FSCFeatureCtrl(FSC_FEATURE_GET_WARPING_RESULT_INFO, &info, &list),
               &list, sizeof(list));
        FSC_SCALE_QUERY_STRUCT query = {frame, 10000, rows, 40 * camera, rows - 80 * camera};
        float scale = 0.0f;
        record(results, fsc->FSCFeatureCtrl(FSC_FEATURE_GET_IMAGE_SCALE_INFO, &query, &scale),
               &scale, sizeof(scale));
        float ratio = 0.0f;
        record(results, fsc->FSCFeatureCtrl(FSC_FEATURE_GET_CROP_REMAIN_SIZE_RATIO, &query, &ratio),
               &ratio, sizeof(ratio));
        FSC_CROP_GEOMETRY_STRUCT geometry = {4000, rows, 0, 0, 4000, rows, 1920, 1080};
        FSC_CROP_RESULT_STRUCT region = {};
        record(results, fsc->FSCFeatureCtrl(FSC_FEATURE_GET_MIN_CROP_INFO, &geometry, &region),
               &region, sizeof(region));
        float maxScale = 0.0f;
        record(results, fsc->FSCFeatureCtrl(FSC_FEATURE_GET_MAX_SCALE_INFO, nullptr, &maxScale),
               &maxScale, sizeof(maxScale));
    }
    fsc->destroyInstance();
    return results;
}

// The calls of every camera at the same time, one thread each, started together.
std::vector<Results> runConcurrently() {
    std::vector<Results> results(kInstances);
    std::atomic<int> waiting{kInstances};
    std::vector<std::thread> threads;
    for (int camera = 0; camera < kInstances; ++camera) {
        threads.emplace_back([camera, &results, &waiting] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) {
                std::this_thread::yield();
            }
            results[camera] = runCamera(camera);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return results;
}

// A whole sequence ran, every call with FSC_OK.
bool allOk(const Results& results) {
    for (FSC_RESULT code : results.codes) {
        if (code != FSC_OK) {
            return false;
        }
    }
    return !results.codes.empty();
}

class ConcurrentInstances : public ::testing::Test {
  protected:
    ConcurrentInstances() : stderrLogging_(fscHostSetStderrLogging(0)) { fscHostClearProperties(); }
    ~ConcurrentInstances() override {
        fscHostClearProperties();
        fscHostSetStderrLogging(stderrLogging_);
    }

  private:
    int stderrLogging_;
};

TEST_F(ConcurrentInstances, DebugOffEachInstanceGivesItsResultsAlone) {
    std::vector<Results> alone;
    for (int camera = 0; camera < kInstances; ++camera) {
        alone.push_back(runCamera(camera));
    }
    for (int run = 0; run < kRuns; ++run) {
        const std::vector<Results> together = runConcurrently();
        for (int camera = 0; camera < kInstances; ++camera) {
            EXPECT_TRUE(alone[camera] == together[camera])
                << "camera " << camera << ", run " << run;
        }
    }
}

TEST_F(ConcurrentInstances, DebugOnSharesTheCalibrationWithoutARace) {
    fscHostSetProperty(fsc::kDebugEnableKey, "1");
    // Overrides that write the shared globals at every AF update of every instance.
    fscHostSetProperty(fsc::kMaxCroppedRatioKey, "0.12");
    fscHostSetProperty(fsc::kDacInfKey, "280");
    for (int run = 0; run < kRuns; ++run) {
        const std::vector<Results> together = runConcurrently();
        for (int camera = 0; camera < kInstances; ++camera) {
            EXPECT_TRUE(allOk(together[camera])) << "camera " << camera << ", run " << run;
        }
    }
}

}  // namespace
