// SPDX-License-Identifier: Apache-2.0
// Feature dispatch: the failure table, exact out-record bytes, in records read without
// over-read, the field order of the query record, and the interface's log lines.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fsc/AppFSC.h"
#include "support/Calibrations.h"
#include "support/FloatBits.h"
#include "support/LogCapture.h"

namespace {

// Drives FSCFeatureCtrl on an AppFSC instance that the fixture creates before each test and
// destroys after it. The kFeatures table pairs each feature ID with a valid in record, the record
// sizes and the expected result, and the tests of pointers, byte bounds and log lines loop over
// it. The value tests instead write model fields through provider->algo, which makes the answers
// easy to work out by hand. FSCInit has to run before a feature answers with anything but the
// not-initialized code, and features 1 and 2 change state that later queries in the same test
// read.
constexpr unsigned kNoFeature = 0;
constexpr unsigned kAfterLastFeature = 10;
constexpr unsigned char kCanary = 0xA5;
// The largest record in kFeatures takes 76 bytes, so at least 52 bytes of fill remain behind it.
// In records are copied into areas of this size too.
constexpr size_t kOutArea = 128;  // room for every out record, canaries around it

// Frame and geometry records for the queries: frame 40, exposure 10000 µs, sensor output
// 4000 x 3000 fully cropped, input 1920 x 1080.
const FSC_FRAME_INFO_STRUCT kFrame = {40, 10000, 4000, 3000, 0, 0, 4000, 3000, 1920, 1080};
// The field order is frame, exposure, sensor output height, crop top, crop height; the exposure is
// second here but last in the provider's own methods.
const FSC_SCALE_QUERY_STRUCT kQuery = {40, 10000, 3000, 0, 3000};
const FSC_CROP_GEOMETRY_STRUCT kGeometry = {4000, 3000, 0, 0, 4000, 3000, 1920, 1080};
const FSC_AF_UPDATE_STRUCT kUpdate = {40, 5, 700};
const FSC_DAC_TO_SCALE_STRUCT kRatio = {500};

// One row drives several tests: a null in or an outSize of 0 marks that pointer as not needed, and
// the failure table derives its expected codes from that.
struct FeatureCase {
    const char* what;
    unsigned featureId;
    const void* in;  // a valid in record, or null when the feature reads none
    size_t inSize;
    size_t outSize;  // bytes of the out record, 0 when the feature writes none
    FSC_RESULT okResult;
};

// Rows stay in feature ID order starting at 1. Feature 3 has both a 32-byte out record and an
// error as its normal result, because it fills the record and still reports itself unsupported.
const FeatureCase kFeatures[] = {
    {"1 set DAC to scale", 1, &kRatio, sizeof(kRatio), 0, FSC_OK},
    {"2 set AF update", 2, &kUpdate, sizeof(kUpdate), 0, FSC_OK},
    {"3 crop result (deprecated)", 3, &kFrame, sizeof(kFrame), 32, FSC_ERR_UNSUPPORTED_FEATURE},
    {"4 warping result", 4, &kFrame, sizeof(kFrame), 76, FSC_OK},
    {"5 image scale", 5, &kQuery, sizeof(kQuery), 4, FSC_OK},
    {"6 minimum crop", 6, &kGeometry, sizeof(kGeometry), 32, FSC_OK},
    {"7 maximum scale", 7, nullptr, 0, 4, FSC_OK},
    {"8 remaining size ratio", 8, &kQuery, sizeof(kQuery), 4, FSC_OK},
    {"9 version", 9, nullptr, 0, 15, FSC_OK},
};

class FeatureDispatchTest : public ::testing::Test {
  protected:
    void SetUp() override { create(); }
    void TearDown() override {
        if (fsc_ != nullptr) {
            fsc_->destroyInstance();
        }
    }

    // Tests that set a property call this a second time, so that the instance under test is
    // created with the property already in place.
    void create() {
        if (fsc_ != nullptr) {
            fsc_->destroyInstance();
        }
        fsc_ = AppFSC::getInstance();
    }
    void init() {
        FSC_INIT_STRUCT calibration = fsc_test::kCalibrationA;
        ASSERT_EQ(FSC_OK, fsc_->FSCInit(&calibration));
    }

    // Declared outside the instance's lifetime: TearDown destroys the instance before the
    // fixture's members go, so the properties are still in scope at that point.
    fsc_test::PropertyScope properties_;
    AppFSC* fsc_ = nullptr;
};

TEST_F(FeatureDispatchTest, BeforeInitEveryFeatureIsNotInitialized) {
    // Logging is switched on so that the empty log expected at the end shows an early return, not
    // just a log level of 0.
    properties_.set(fsc_test::kLogLevelKey, "1");
    create();
    fsc_test::LogCapture log;
    unsigned char out[kOutArea];
    memset(out, kCanary, sizeof(out));
    unsigned char in[kOutArea] = {};
    // IDs 0, 10 and 0xFFFFFFFF are included because the initialization check must win over the
    // unknown-ID check: before FSCInit they give 0x80000003, afterwards 0x80000004. Null pointers
    // do not change the code either.
    for (unsigned id : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 0xFFFFFFFFu}) {
        EXPECT_EQ(0x80000003u, fsc_->FSCFeatureCtrl(id, in, out)) << id;
        EXPECT_EQ(0x80000003u, fsc_->FSCFeatureCtrl(id, nullptr, nullptr)) << id;
    }
    for (unsigned char byte : out) {
        ASSERT_EQ(kCanary, byte);
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(FeatureDispatchTest, FailureTable) {
    init();
    unsigned char out[kOutArea];
    for (const FeatureCase& c : kFeatures) {
        SCOPED_TRACE(c.what);
        // Zeroed and never null, so features that read no in record still get a valid pointer in
        // the calls below.
        unsigned char in[kOutArea] = {};
        if (c.in != nullptr) {
            memcpy(in, c.in, c.inSize);
        }
        const bool needsIn = c.in != nullptr;
        const bool needsOut = c.outSize != 0;
        // Feature 3 answers unsupported for a null pointer too.
        const FSC_RESULT nullResult =
            c.featureId == 3 ? FSC_ERR_UNSUPPORTED_FEATURE : FSC_ERR_INVALID_PARAM;

        memset(out, kCanary, sizeof(out));
        // With a null in, feature 4 reports an invalid parameter, while feature 7, which reads
        // nothing, still succeeds.
        EXPECT_EQ(needsIn ? nullResult : c.okResult,
                  fsc_->FSCFeatureCtrl(c.featureId, nullptr, out));
        // Limited to features that need an in record, since 7 and 9 rightly write their results in
        // this call.
        if (needsIn) {
            for (unsigned char byte : out) {
                ASSERT_EQ(kCanary, byte) << "out written although in is null";
            }
        }
        // Features 1 and 2 write nothing, so a null out is no error for them.
        EXPECT_EQ(needsOut ? nullResult : c.okResult,
                  fsc_->FSCFeatureCtrl(c.featureId, in, nullptr));
        EXPECT_EQ(c.okResult, fsc_->FSCFeatureCtrl(c.featureId, in, out));
    }
    for (unsigned id : {kNoFeature, kAfterLastFeature, 0xFFFFFFFFu}) {
        // Both pointers are null, yet the answer is unsupported rather than invalid parameter: an
        // unknown ID is reported as such whatever the pointers are.
        EXPECT_EQ(0x80000004u, fsc_->FSCFeatureCtrl(id, nullptr, nullptr)) << id;
    }
}

TEST_F(FeatureDispatchTest, EachOutRecordGetsExactlyItsBytes) {
    init();
    for (const FeatureCase& c : kFeatures) {
        if (c.outSize == 0) {
            continue;
        }
        SCOPED_TRACE(c.what);
        // 160 bytes: 16 guard bytes, then the out area of 128, then 16 more guard bytes.
        unsigned char area[kOutArea + 32];
        memset(area, kCanary, sizeof(area));
        unsigned char* out = area + 16;
        fsc_->FSCFeatureCtrl(c.featureId, const_cast<void*>(c.in), out);
        for (size_t i = 0; i < 16; ++i) {
            ASSERT_EQ(kCanary, area[i]) << "byte before the record written";
        }
        // out begins at area + 16, so its index 143 is the last byte of the area. For the 4-byte
        // record of feature 5, indexes 4 to 143 must keep their fill.
        for (size_t i = c.outSize; i < kOutArea + 16; ++i) {
            ASSERT_EQ(kCanary, out[i]) << "byte " << i << " behind the record written";
        }
        // Every byte of the record is written: a second run over another fill agrees.
        unsigned char second[kOutArea];
        // The fill has to differ from kCanary: a byte the feature skips would be 0xA5 in one copy
        // and 0 in the other, and the comparison would fail.
        memset(second, 0x00, sizeof(second));
        fsc_->FSCFeatureCtrl(c.featureId, const_cast<void*>(c.in), second);
        EXPECT_EQ(0, memcmp(out, second, c.outSize));
    }
}

TEST_F(FeatureDispatchTest, InRecordsAreReadWithinTheirBytes) {
    // Each in record ends at a page that cannot be read.
    init();
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* mapping =
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, mapping);
    unsigned char* pages = static_cast<unsigned char*>(mapping);
    // The second page loses all access, so a read that crosses into it faults at once instead of
    // returning stray bytes.
    ASSERT_EQ(0, mprotect(pages + page, page, PROT_NONE));
    unsigned char out[kOutArea];
    for (const FeatureCase& c : kFeatures) {
        if (c.in == nullptr) {
            continue;
        }
        SCOPED_TRACE(c.what);
        // Places the record's last byte directly before the protected page, so that reading even
        // one byte too many faults.
        unsigned char* in = pages + page - c.inSize;
        memcpy(in, c.in, c.inSize);
        EXPECT_EQ(c.okResult, fsc_->FSCFeatureCtrl(c.featureId, in, out));
    }
    munmap(mapping, 2 * page);
}

TEST_F(FeatureDispatchTest, VersionRecordBytes) {
    init();
    // One byte larger than the 15-byte record, so out[15] shows whether the write stops in time.
    unsigned char out[16];
    memset(out, kCanary, sizeof(out));
    ASSERT_EQ(FSC_OK, fsc_->FSCFeatureCtrl(FSC_FEATURE_GET_VERSION, nullptr, out));
    const unsigned char expected[15] = {0x31, 0, 0, 0, 0, 0x30, 0, 0, 0, 0, 0x33, 0, 0, 0, 0};
    EXPECT_EQ(0, memcmp(expected, out, sizeof(expected)));
    EXPECT_EQ(kCanary, out[15]);
}

TEST_F(FeatureDispatchTest, ScalarResults) {
    init();
    float maxScale = -1.0f;
    ASSERT_EQ(FSC_OK, fsc_->FSCFeatureCtrl(FSC_FEATURE_GET_MAX_SCALE_INFO, nullptr, &maxScale));
    EXPECT_FLOAT_BITS(fsc_test::floatFromBits(0x3F89B8B4), maxScale);

    FSC_DAC_TO_SCALE_STRUCT ratio = {500};
    // Feature 1 changes the model, so the same query to feature 7 must now give a different
    // maximum than the one read above.
    ASSERT_EQ(FSC_OK, fsc_->FSCFeatureCtrl(FSC_FEATURE_SET_DAC_TO_SCALE_INFO, &ratio, nullptr));
    ASSERT_EQ(FSC_OK, fsc_->FSCFeatureCtrl(FSC_FEATURE_GET_MAX_SCALE_INFO, nullptr, &maxScale));
    EXPECT_FLOAT_BITS(fsc_test::floatFromBits(0x3F86BCA2), maxScale);

    // A ratio of 950000 millionths is stored as the float 950000.0.
    fsc_->provider->algo->maxScale = 1.25f;
    // With slope 0 the scale equals the intercept for every DAC code, here 1.1875. Divided by the
    // maxScale of 1.25 that is 0.95, or 950000 millionths.
    fsc_->provider->algo->dacScaleSlope = 0.0f;
    fsc_->provider->algo->dacScaleIntercept = 1.1875f;
    FSC_SCALE_QUERY_STRUCT query = kQuery;
    float ratioOut = 0.0f;
    ASSERT_EQ(FSC_OK,
              fsc_->FSCFeatureCtrl(FSC_FEATURE_GET_CROP_REMAIN_SIZE_RATIO, &query, &ratioOut));
    // The provider computes the ratio as an int but the out record is a float; 950000 is below
    // 2^24, so the conversion is exact.
    EXPECT_EQ(0x4967EF00u, fsc_test::bitsOf(ratioOut));

    float scale = 0.0f;
    ASSERT_EQ(FSC_OK, fsc_->FSCFeatureCtrl(FSC_FEATURE_GET_IMAGE_SCALE_INFO, &query, &scale));
    EXPECT_FLOAT_BITS(1.1875f, scale);
}

TEST_F(FeatureDispatchTest, NotANumberGoesOutAsOnePattern) {
    // An all-zero calibration gives the line through (0, 1.0) and (0, 1.0): slope 0 / 0, so
    // every scale is a NaN that the CPU creates, with a CPU-chosen sign.
    FSC_INIT_STRUCT zero = {0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(FSC_OK, fsc_->FSCInit(&zero));
    FSC_SCALE_QUERY_STRUCT query = kQuery;
    // Received as an integer, because a NaN compares unequal even to itself and only its bits can
    // be checked.
    uint32_t scale = 0;
    ASSERT_EQ(FSC_OK, fsc_->FSCFeatureCtrl(FSC_FEATURE_GET_IMAGE_SCALE_INFO, &query, &scale));
    EXPECT_EQ(0x7FC00000u, scale);

    // A NaN of the other sign in the model goes out the same way.
    fsc_->provider->algo->maxScale = fsc_test::floatFromBits(0xFFC00000u);
    uint32_t maxScale = 0;
    ASSERT_EQ(FSC_OK, fsc_->FSCFeatureCtrl(FSC_FEATURE_GET_MAX_SCALE_INFO, nullptr, &maxScale));
    // The stored NaN has its sign bit set, the delivered one does not, so the pattern is unified
    // on the way out and not only when the model is built.
    EXPECT_EQ(0x7FC00000u, maxScale);
}

TEST_F(FeatureDispatchTest, QueryRecordHoldsTheExposureSecond) {
    init();
    // A move from DAC 300 to 700 in the queried frame makes the scale depend on timing. Without
    // it, swapping the exposure with another field might go unnoticed.
    FSC_AF_UPDATE_STRUCT before = {39, 50, 300};
    FSC_AF_UPDATE_STRUCT move = {40, 5, 700};
    fsc_->FSCFeatureCtrl(FSC_FEATURE_SET_AF_UPDATE_INFO, &before, nullptr);
    fsc_->FSCFeatureCtrl(FSC_FEATURE_SET_AF_UPDATE_INFO, &move, nullptr);
    // Distinct values in every field, so a swapped pair changes the answer.
    FSC_SCALE_QUERY_STRUCT query = {40, 10000, 3000, 250, 2500};
    float viaFeature = 0.0f;
    int ratio = 0;
    ASSERT_EQ(FSC_OK, fsc_->FSCFeatureCtrl(FSC_FEATURE_GET_IMAGE_SCALE_INFO, &query, &viaFeature));
    float ratioViaFeature = 0.0f;
    ASSERT_EQ(FSC_OK, fsc_->FSCFeatureCtrl(FSC_FEATURE_GET_CROP_REMAIN_SIZE_RATIO, &query,
                                           &ratioViaFeature));
    EXPECT_FLOAT_BITS(fsc_->provider->getImageScale(40, 3000, 250, 2500, 10000), viaFeature);
    ratio = fsc_->provider->getCropRemainSizeRatio(40, 3000, 250, 2500, 10000);
    EXPECT_FLOAT_BITS(static_cast<float>(ratio), ratioViaFeature);
    // Proves the inputs can tell the orders apart: with exposure 10000 and sensor height 3000
    // exchanged, the scale differs.
    EXPECT_NE(fsc_->provider->getImageScale(40, 10000, 250, 2500, 3000), viaFeature);
}

TEST_F(FeatureDispatchTest, CropFeaturesDeliverTheRectangles) {
    init();
    fsc_->provider->algo->maxScale = 1.05f;
    fsc_->provider->algo->dacScaleSlope = 0.0f;
    fsc_->provider->algo->dacScaleIntercept = 1.0f;
    // Sensor rectangle, then input rectangle, each as x, y, width, height in 1/256 pixel. The crop
    // keeps 1 / 1.05 of each side: 4000 becomes 3809.52, times 256 is 975238, and the left margin
    // of 95.24 gives 24381. The input width of 1920 likewise becomes 1828.57, or 468114.
    const int expected[8] = {24381, 18286, 975238, 731429, 11703, 6583, 468114, 263314};

    FSC_CROP_RESULT_STRUCT minimum;
    FSC_CROP_GEOMETRY_STRUCT geometry = kGeometry;
    ASSERT_EQ(FSC_OK, fsc_->FSCFeatureCtrl(FSC_FEATURE_GET_MIN_CROP_INFO, &geometry, &minimum));
    EXPECT_EQ(0, memcmp(expected, &minimum, sizeof(expected)));

    // Deprecated, yet filled: the frame's mean scale is 1.0 here.
    FSC_CROP_RESULT_STRUCT deprecated;
    FSC_FRAME_INFO_STRUCT frame = kFrame;
    fsc_test::LogCapture log;
    EXPECT_EQ(0x80000004u,
              fsc_->FSCFeatureCtrl(FSC_FEATURE_GET_CROP_RESULT_INFO, &frame, &deprecated));
    EXPECT_EQ(0, memcmp(expected, &deprecated, sizeof(expected)));
    ASSERT_EQ(1u, log.lines().size());  // written although logLevel is 0
    EXPECT_EQ('E', log.lines()[0].level);
    EXPECT_EQ("[AppFSC] FSCFeatureCtrl(FSC_FEATURE_GET_CROP_RESULT_INFO) is deprecated.\n",
              log.lines()[0].message);
}

TEST_F(FeatureDispatchTest, UnknownFeatureIdsWriteOneErrorLine) {
    init();
    struct Case {
        unsigned id;
        const char* line;
    };
    // The ID is unsigned but printed as a signed number, hence -1 for 0xFFFFFFFF.
    const Case cases[] = {
        {0, "[AppFSC] FSCFeatureCtrl Unknown featureID: 0\n"},
        {10, "[AppFSC] FSCFeatureCtrl Unknown featureID: 10\n"},
        {0xFFFFFFFFu, "[AppFSC] FSCFeatureCtrl Unknown featureID: -1\n"},
    };
    for (const Case& c : cases) {
        fsc_test::LogCapture log;
        EXPECT_EQ(0x80000004u, fsc_->FSCFeatureCtrl(c.id, nullptr, nullptr));
        ASSERT_EQ(1u, log.lines().size());
        EXPECT_EQ('E', log.lines()[0].level);
        EXPECT_EQ("AppFSC", log.lines()[0].tag);
        EXPECT_EQ(c.line, log.lines()[0].message);
    }
}

TEST_F(FeatureDispatchTest, DebugLinesOfEveryFeature) {
    properties_.set(fsc_test::kLogLevelKey, "1");
    create();
    init();
    // Indexed by featureId - 1 below, so the order must follow the feature IDs.
    const char* const entries[] = {
        "[AppFSC] FSCFeatureCtrl(FSC_FEATURE_SET_DAC_TO_SCALE_INFO)\n",
        "[AppFSC] FSCFeatureCtrl(FSC_FEATURE_SET_AF_UPDATE_INFO)\n",
        "[AppFSC] FSCFeatureCtrl(FSC_FEATURE_GET_CROP_RESULT_INFO) is deprecated.\n",
        "[AppFSC] FSCFeatureCtrl(FSC_FEATURE_GET_WARPING_RESULT_INFO)\n",
        "[AppFSC] FSCFeatureCtrl(FSC_FEATURE_GET_IMAGE_SCALE_INFO)\n",
        "[AppFSC] FSCFeatureCtrl(FSC_FEATURE_GET_MIN_CROP_INFO)\n",
        "[AppFSC] FSCFeatureCtrl(FSC_FEATURE_GET_MAX_SCALE_INFO)\n",
        "[AppFSC] FSCFeatureCtrl(FSC_FEATURE_GET_CROP_REMAIN_SIZE_RATIO)\n",
        "[AppFSC] FSCFeatureCtrl(FSC_FEATURE_GET_VERSION): Version = 1,0,3\n",
    };
    unsigned char out[kOutArea];
    for (const FeatureCase& c : kFeatures) {
        SCOPED_TRACE(c.what);
        for (bool nullOut : {false, true}) {
            fsc_test::LogCapture log;
            fsc_->FSCFeatureCtrl(c.featureId, const_cast<void*>(c.in), nullOut ? nullptr : out);
            std::vector<std::string> messages = log.messages();
            ASSERT_FALSE(messages.empty());
            // Entry line first (feature 9 has none; its version line needs an out record)...
            const bool versionLine = c.featureId != 9 || !nullOut;
            if (versionLine) {
                EXPECT_EQ(entries[c.featureId - 1], messages.front());
            }
            // ...and the closing line last, whatever the result.
            EXPECT_EQ(0u, messages.back().rfind("[AppFSC] process time ", 0)) << messages.back();
            // Counts only lines with the interface's own prefix, as other lines may lie between
            // them. Normally that is the entry line and the closing line; feature 9 with a null
            // out leaves just the closing one.
            EXPECT_EQ(versionLine ? 2u : 1u,
                      std::count_if(messages.begin(), messages.end(), [](const std::string& m) {
                          return m.rfind("[AppFSC] ", 0) == 0;
                      }));
        }
    }
    fsc_test::LogCapture log;
    fsc_->FSCFeatureCtrl(kAfterLastFeature, nullptr, nullptr);
    // At log level 1 the closing line joins the error line; at level 0 the error line stands
    // alone.
    ASSERT_EQ(2u, log.lines().size());
    EXPECT_EQ("[AppFSC] FSCFeatureCtrl Unknown featureID: 10\n", log.lines()[0].message);
    EXPECT_EQ(0u, log.lines()[1].message.rfind("[AppFSC] process time ", 0));
}

TEST_F(FeatureDispatchTest, NoInterfaceDebugLinesWithLogLevelZero) {
    init();
    fsc_test::LogCapture log;
    unsigned char out[kOutArea];
    for (const FeatureCase& c : kFeatures) {
        // Feature 3 is left out because its deprecation line is written even at log level 0.
        if (c.featureId != 3) {
            fsc_->FSCFeatureCtrl(c.featureId, const_cast<void*>(c.in), out);
        }
    }
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
