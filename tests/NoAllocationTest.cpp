// SPDX-License-Identifier: Apache-2.0
// No allocation after FSCInit: every feature, with valid and null records, runs on an
// initialised instance inside a measured region of the counting allocation functions
// (support/AllocationCounter.cpp), for every combination of the instance's log level and the
// debug switch, and the counts must stay at zero. The log lines go to a counting sink and to
// stderr (pointed at /dev/null for the region), so the host stand-in's own paths are measured
// too. Instance creation and FSCInit allocate by design and stay outside the region.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "algorithm/SharedGlobals.h"
#include "common/StderrCapture.h"
#include "fsc/FSC_Algorithm.h"
#include "fsc/NUVFSC.h"
#include "fsc_host/HostPlatform.h"
#include "platform/PropertyKeys.h"
#include "support/AllocationCounter.h"
#include "support/LogCapture.h"

namespace {

using fsc_common::StderrCapture;
using fsc_test::AllocationCounts;
using fsc_test::beginAllocationCount;
using fsc_test::endAllocationCount;

// Ratios in 1/10000, DAC codes, times in µs.
constexpr FSC_INIT_STRUCT kCalibration = {10500, 1500, 300, 700, 200, 800, 30000, 10000};

// Lens moves recorded before the region: frame 40 gets four, so getAfRecords writes its
// capacity line for it.
constexpr FSC_AF_UPDATE_STRUCT kUpdates[] = {
    {39, 50, 400}, {40, 5, 450}, {40, 25, 520}, {40, 45, 610}, {40, 70, 700}};

// Counts log lines without storing them: the sink itself must not allocate.
struct LineCounter {
    int lines = 0;
    static void receive(void* context, char, int, const char*, const char*) {
        ++static_cast<LineCounter*>(context)->lines;
    }
};

// Result codes of the region's calls, checked after it closes.
struct Results {
    static constexpr int kMax = 64;
    FSC_RESULT codes[kMax];
    int count = 0;
    void add(FSC_RESULT code) {
        if (count < kMax) {
            codes[count] = code;
        }
        ++count;
    }
};

// Every feature once with valid records and once per null record it tests, the ring asked
// about frames with no, one and four moves and about frame -1 (all 16 slots then match), AF
// updates in and out of the table, and unknown feature IDs. Nothing here may allocate.
void runEveryFeature(NUVFSC* fsc, Results* results) {
    FSC_DAC_TO_SCALE_STRUCT dacToScale = {1500};
    FSC_AF_UPDATE_STRUCT update = {41, 30, 900};
    FSC_FRAME_INFO_STRUCT frames[] = {
        {40, 10000, 4000, 3000, 0, 0, 4000, 3000, 1920, 1080},  // four moves
        {39, 10000, 4000, 3000, 0, 0, 4000, 3000, 1920, 1080},  // one move
        {10, 10000, 4000, 3000, 0, 0, 4000, 3000, 1920, 1080},  // no record
        {-1, 0, 4000, 0, 0, 0, 4000, 0, 1920, 1080},            // initial records, empty window
    };
    FSC_SCALE_QUERY_STRUCT queries[] = {
        {40, 10000, 3000, 0, 3000},
        {39, 10000, 3000, 0, 3000},
        {10, 10000, 3000, 0, 3000},
        {-1, 0, 0, 0, 0},
    };
    FSC_CROP_GEOMETRY_STRUCT geometry = {4000, 3000, 0, 0, 4000, 3000, 1920, 1080};
    FSC_SCALE_LIST_STRUCT scaleList = {};
    FSC_CROP_RESULT_STRUCT crop = {};
    FSC_VERSION_STRUCT version = {};
    float scalar = 0.0f;

    results->add(fsc->FSCFeatureCtrl(FSC_FEATURE_SET_DAC_TO_SCALE_INFO, &dacToScale, nullptr));
    results->add(fsc->FSCFeatureCtrl(FSC_FEATURE_SET_DAC_TO_SCALE_INFO, nullptr, nullptr));
    for (FSC_FRAME_INFO_STRUCT& frame : frames) {
        results->add(fsc->FSCFeatureCtrl(FSC_FEATURE_GET_CROP_RESULT_INFO, &frame, &crop));
        results->add(fsc->FSCFeatureCtrl(FSC_FEATURE_GET_WARPING_RESULT_INFO, &frame, &scaleList));
    }
    for (FSC_SCALE_QUERY_STRUCT& query : queries) {
        results->add(fsc->FSCFeatureCtrl(FSC_FEATURE_GET_IMAGE_SCALE_INFO, &query, &scalar));
        results->add(fsc->FSCFeatureCtrl(FSC_FEATURE_GET_CROP_REMAIN_SIZE_RATIO, &query, &scalar));
    }
    results->add(fsc->FSCFeatureCtrl(FSC_FEATURE_GET_MIN_CROP_INFO, &geometry, &crop));
    results->add(fsc->FSCFeatureCtrl(FSC_FEATURE_GET_MAX_SCALE_INFO, nullptr, &scalar));
    results->add(fsc->FSCFeatureCtrl(FSC_FEATURE_GET_VERSION, nullptr, &version));
    // AF updates last, so that the queries above see the ring as it was set up.
    results->add(fsc->FSCFeatureCtrl(FSC_FEATURE_SET_AF_UPDATE_INFO, &update, nullptr));
    results->add(fsc->FSCFeatureCtrl(FSC_FEATURE_SET_AF_UPDATE_INFO, nullptr, nullptr));

    // Null records, each feature that tests one.
    for (unsigned int feature = FSC_FEATURE_GET_CROP_RESULT_INFO;
         feature <= FSC_FEATURE_GET_VERSION; ++feature) {
        results->add(fsc->FSCFeatureCtrl(feature, nullptr, &scaleList));
        results->add(fsc->FSCFeatureCtrl(feature, &frames[0], nullptr));
    }
    // Unknown feature IDs.
    results->add(fsc->FSCFeatureCtrl(0, &frames[0], &scaleList));
    results->add(fsc->FSCFeatureCtrl(10, &frames[0], &scaleList));
    results->add(fsc->FSCFeatureCtrl(0xFFFFFFFFu, nullptr, nullptr));
}

// The expected result codes of runEveryFeature, in its order.
constexpr FSC_RESULT kExpected[] = {
    FSC_OK,
    FSC_ERR_INVALID_PARAM,
    // crop result (deprecated) and warping, four frames
    FSC_ERR_UNSUPPORTED_FEATURE,
    FSC_OK,
    FSC_ERR_UNSUPPORTED_FEATURE,
    FSC_OK,
    FSC_ERR_UNSUPPORTED_FEATURE,
    FSC_OK,
    FSC_ERR_UNSUPPORTED_FEATURE,
    FSC_OK,
    // image scale and remaining size ratio, four queries
    FSC_OK,
    FSC_OK,
    FSC_OK,
    FSC_OK,
    FSC_OK,
    FSC_OK,
    FSC_OK,
    FSC_OK,
    // minimum crop, maximum scale, version, AF update valid and null
    FSC_OK,
    FSC_OK,
    FSC_OK,
    FSC_OK,
    FSC_ERR_INVALID_PARAM,
    // features 3 to 9 with a null in, then a null out
    FSC_ERR_UNSUPPORTED_FEATURE,
    FSC_ERR_UNSUPPORTED_FEATURE,  // 3
    FSC_ERR_INVALID_PARAM,
    FSC_ERR_INVALID_PARAM,  // 4
    FSC_ERR_INVALID_PARAM,
    FSC_ERR_INVALID_PARAM,  // 5
    FSC_ERR_INVALID_PARAM,
    FSC_ERR_INVALID_PARAM,  // 6
    FSC_OK,
    FSC_ERR_INVALID_PARAM,  // 7: in is not tested
    FSC_ERR_INVALID_PARAM,
    FSC_ERR_INVALID_PARAM,  // 8
    FSC_OK,
    FSC_ERR_INVALID_PARAM,  // 9: in is not tested
    // unknown IDs
    FSC_ERR_UNSUPPORTED_FEATURE,
    FSC_ERR_UNSUPPORTED_FEATURE,
    FSC_ERR_UNSUPPORTED_FEATURE,
};
constexpr int kExpectedCount = sizeof(kExpected) / sizeof(kExpected[0]);

struct Case {
    const char* what;
    const char* logLevel;     // value of fsc::kLogLevelKey, null for unset
    const char* debugEnable;  // value of fsc::kDebugEnableKey, null for unset
};

const Case kCases[] = {
    // Both switches off: only the lines written whatever the switches say.
    {"quiet", nullptr, nullptr},
    // The interface's debug lines and the process-time clock.
    {"log_level", "1", nullptr},
    // The provider's and the model's debug lines, and the debug overrides at each AF update,
    // which read seven properties.
    {"debug_enable", nullptr, "1"},
    // Everything on.
    {"both", "1", "1"},
};

// Names the case in test output instead of its bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.what;
}

class NoAllocationAfterInit : public ::testing::TestWithParam<Case> {};

TEST_P(NoAllocationAfterInit, EveryFeatureLeavesTheAllocationCountAtZero) {
    const Case& c = GetParam();
    fsc_test::PropertyScope properties;
    if (c.logLevel != nullptr) {
        properties.set(fsc_test::kLogLevelKey, c.logLevel);
    }
    if (c.debugEnable != nullptr) {
        properties.set(fsc_test::kDebugEnableKey, c.debugEnable);
        // Some overrides set (their text is converted), the others unset (kept).
        properties.set(fsc::kMacroToInfRatioKey, "1.05")
            .set(fsc::kDacInfKey, "300")
            .set(fsc::kAfTimeMusKey, "10000");
    }

    // Creation reads the log level, FSCInit the debug switch: both allocate, before the region.
    NUVFSC* fsc = NUVFSC::createInstance();
    FSC_INIT_STRUCT init = kCalibration;
    ASSERT_EQ(FSC_OK, fsc->FSCInit(&init));
    for (const FSC_AF_UPDATE_STRUCT& recorded : kUpdates) {
        FSC_AF_UPDATE_STRUCT update = recorded;
        ASSERT_EQ(FSC_OK, fsc->FSCFeatureCtrl(FSC_FEATURE_SET_AF_UPDATE_INFO, &update, nullptr));
    }
    ASSERT_EQ(c.debugEnable != nullptr ? 1 : 0, fsc::loadShared(g_enable_debug));

    LineCounter counter;
    Results results;
    AllocationCounts counts{};
    {
        // The stand-in's stderr copy runs inside the region; what it writes is not looked at.
        // The capture's file is opened before the region.
        StderrCapture quiet;
        fscHostSetLogSink(&LineCounter::receive, &counter);
        const int previousStderrLogging = fscHostSetStderrLogging(1);
        beginAllocationCount();
        runEveryFeature(fsc, &results);
        counts = endAllocationCount();
        fscHostSetStderrLogging(previousStderrLogging);
        fscHostSetLogSink(nullptr, nullptr);
    }
    fsc->destroyInstance();

    EXPECT_EQ(0u, counts.allocations) << c.what;
    EXPECT_EQ(0u, counts.releases) << c.what;
    // The region did the work it claims: every call answered as the feature table says, and
    // the stand-in received lines (the deprecated feature's error line is always written).
    ASSERT_EQ(kExpectedCount, results.count);
    for (int i = 0; i < kExpectedCount; ++i) {
        EXPECT_EQ(kExpected[i], results.codes[i]) << c.what << ", call " << i;
    }
    EXPECT_GT(counter.lines, 0) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Switches, NoAllocationAfterInit, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.what);
                         });

// The counters see what they must: without this, a replacement that the linker did not pick
// would let the test above pass on nothing.
TEST(AllocationCounter, CountsNewAndMallocInsideTheRegionOnly) {
    void* outside = malloc(16);
    beginAllocationCount();
    int* volatile fromNew = new int(7);
    void* volatile fromMalloc = malloc(32);
    delete fromNew;
    free(fromMalloc);
    const AllocationCounts counts = endAllocationCount();
    free(outside);

    EXPECT_EQ(2u, counts.allocations);
    EXPECT_EQ(2u, counts.releases);
}

}  // namespace
