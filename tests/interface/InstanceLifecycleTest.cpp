// SPDX-License-Identifier: Apache-2.0
// Instance lifecycle: creation and its log level, FSCInit and its lines, re-initialisation,
// destruction, and the abstract interface's own operations.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "fsc/AppFSC.h"
#include "support/Calibrations.h"
#include "support/LogCapture.h"

namespace {

// Expected lines go through the same %p conversion as a printf-style log line, so the tests do not
// depend on how the C library spells an address, a null one included. Text past 159 characters is
// cut.
std::string withPointer(const char* format, const char* tag, const void* pointer) {
    char text[160];
    snprintf(text, sizeof(text), format, tag, pointer);
    return text;
}

class InstanceLifecycleTest : public ::testing::Test {
  protected:
    // gtest builds a new fixture for each test, so this scope is constructed before the test body
    // and destroyed after it.
    fsc_test::PropertyScope properties_;
};

TEST_F(InstanceLifecycleTest, CreationWritesTheVersionOnce) {
    fsc_test::LogCapture log;
    NUVFSC* fsc = NUVFSC::createInstance();
    // The whole list is compared, so a second line of any kind fails as well as a missing one. The
    // capture has to exist before createInstance, which writes the line.
    EXPECT_EQ((std::vector<std::string>{"Version (1.0.3)\n"}), log.messages());
    EXPECT_EQ("AppFSC", log.lines()[0].tag);
    EXPECT_EQ(0x10006004, log.lines()[0].module);
    fsc->destroyInstance();
}

TEST_F(InstanceLifecycleTest, LogLevelProperty) {
    struct Case {
        const char* what;
        const char* value;  // null: unset
        int logLevel;
    };
    // Text that is not a number gives 0, the same as an unset property, while -1 is kept as it is.
    const Case cases[] = {
        {"unset", nullptr, 0}, {"zero", "0", 0},        {"not a number", "abc", 0},
        {"two", "2", 2},       {"minus one", "-1", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fsc_test::PropertyScope properties;
        if (c.value != nullptr) {
            // The property must be set before getInstance, because the level is already expected
            // in the new instance.
            properties.set(fsc_test::kLogLevelKey, c.value);
        }
        fsc_test::LogCapture log;
        AppFSC* fsc = AppFSC::getInstance();
        EXPECT_EQ(c.logLevel, fsc->logLevel);
        EXPECT_EQ(nullptr, fsc->provider);
        std::vector<std::string> expected;
        // Any level other than 0 turns the constructor line on, so the case "-1" expects two lines
        // and the case "abc" only the version.
        if (c.logLevel != 0) {
            expected.push_back("[AppFSC] constructor\n");
        }
        expected.push_back("Version (1.0.3)\n");
        EXPECT_EQ(expected, log.messages());
        fsc->destroyInstance();
    }
}

TEST_F(InstanceLifecycleTest, InitAndReinitLogInOrderAndStartOver) {
    properties_.set(fsc_test::kLogLevelKey, "1");
    AppFSC* fsc = AppFSC::getInstance();
    FSC_INIT_STRUCT calibration = fsc_test::kCalibrationA;

    // Starting the capture after getInstance keeps the constructor and version lines out of the
    // expected list.
    fsc_test::LogCapture log;
    ASSERT_EQ(FSC_OK, fsc->FSCInit(&calibration));
    // Both addresses are kept only to be compared as text; the second FSCInit frees this model, so
    // it must not be dereferenced later.
    const void* firstModel = fsc->provider->algo;
    const void* firstProvider = fsc->provider;
    const std::vector<std::string> calibrationLines = {
        "dac_Inf(300) dac_Macro(700) af_table_start(200) af_table_end(800)",
        "readout_time_mus(30000) af_time_mus(10000)",
    };
    std::vector<std::string> expected = {
        "[AppFSC] FSCInit \n",
        withPointer("[%s] new FSC algo %p", "AlgoFSC", firstModel),
        withPointer("algo (%p) macro_to_inf_ratio(%d) max_cropped_ratio(%d)", nullptr,
                    firstProvider),
    };
    // The first line carries the provider's address and the two ratios.
    char first[160];
    snprintf(first, sizeof(first), "algo (%p) macro_to_inf_ratio(10500) max_cropped_ratio(1500)",
             firstProvider);
    expected[2] = first;
    expected.insert(expected.end(), calibrationLines.begin(), calibrationLines.end());
    EXPECT_EQ(expected, log.messages());

    // A lens move of frame 40, then a new FSCInit: the move no longer counts.
    FSC_AF_UPDATE_STRUCT before = {39, 50, 300};
    FSC_AF_UPDATE_STRUCT move = {40, 5, 700};
    fsc->FSCFeatureCtrl(FSC_FEATURE_SET_AF_UPDATE_INFO, &before, nullptr);
    fsc->FSCFeatureCtrl(FSC_FEATURE_SET_AF_UPDATE_INFO, &move, nullptr);
    FSC_SCALE_QUERY_STRUCT query = {40, 10000, 3000, 0, 3000};
    float moved = 0.0f;
    fsc->FSCFeatureCtrl(FSC_FEATURE_GET_IMAGE_SCALE_INFO, &query, &moved);

    log.clear();
    ASSERT_EQ(FSC_OK, fsc->FSCInit(&calibration));
    const std::vector<std::string> messages = log.messages();
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ("[AppFSC] FSCInit \n", messages[0]);
    // The old model is freed before the new one is made, so the allocator may hand out the same
    // address again; the test therefore never requires the two to differ.
    EXPECT_EQ(withPointer("[%s] free FSC algo %p", "AlgoFSC", firstModel), messages[1]);
    EXPECT_EQ(withPointer("[%s] new FSC algo %p", "AlgoFSC", fsc->provider->algo), messages[2]);
    // The five lines of a first FSCInit plus the line for the freed model.
    EXPECT_EQ(6u, messages.size());

    float fresh = 0.0f;
    fsc->FSCFeatureCtrl(FSC_FEATURE_GET_IMAGE_SCALE_INFO, &query, &fresh);
    // The query is unchanged, so the difference comes from the second FSCInit, and it also proves
    // that the move had an effect before.
    EXPECT_NE(moved, fresh);
    // A fresh ring: every sample at dac_Inf 300, scale 0x3F819EC8 up to rounding.
    EXPECT_NEAR(1.01265812, fresh, 1e-6);
    fsc->destroyInstance();
}

TEST_F(InstanceLifecycleTest, CalibrationLinesAreWrittenWithLogLevelZero) {
    AppFSC* fsc = AppFSC::getInstance();
    // All eight values differ, so two fields swapped on their way into the lines would show.
    FSC_INIT_STRUCT calibration = {-1, 0, 2, 3, 4, 5, 6, 7};
    fsc_test::LogCapture log;
    fsc->FSCInit(&calibration);
    const std::vector<std::string> messages = log.messages();
    // With no level set, the "[AppFSC] FSCInit" line is absent and the line for the new model
    // comes first, which puts the ratios at index 1.
    ASSERT_EQ(4u, messages.size());
    // The search text begins at the closing parenthesis to leave out the provider's address, which
    // changes from run to run.
    EXPECT_NE(std::string::npos, messages[1].find(") macro_to_inf_ratio(-1) max_cropped_ratio(0)"));
    EXPECT_EQ("dac_Inf(2) dac_Macro(3) af_table_start(4) af_table_end(5)", messages[2]);
    EXPECT_EQ("readout_time_mus(6) af_time_mus(7)", messages[3]);
    fsc->destroyInstance();
}

TEST_F(InstanceLifecycleTest, NullInitIsRefusedAndKeepsTheProvider) {
    AppFSC* fsc = AppFSC::getInstance();
    EXPECT_EQ(FSC_ERR_INVALID_PARAM, fsc->FSCInit(nullptr));
    EXPECT_EQ(nullptr, fsc->provider);
    FSC_INIT_STRUCT calibration = fsc_test::kCalibrationA;
    ASSERT_EQ(FSC_OK, fsc->FSCInit(&calibration));
    FocalScalingProvider* provider = fsc->provider;
    EXPECT_EQ(FSC_ERR_INVALID_PARAM, fsc->FSCInit(nullptr));
    // The same pointer shows that a null argument is refused before the existing provider is
    // replaced.
    EXPECT_EQ(provider, fsc->provider);
    fsc->destroyInstance();
}

TEST_F(InstanceLifecycleTest, DestructionLines) {
    fsc_test::LogCapture log;
    AppFSC* never = AppFSC::getInstance();
    log.clear();
    never->destroyInstance();
    // The destructor line prints the provider's address, which is null here because FSCInit never
    // ran.
    EXPECT_EQ((std::vector<std::string>{withPointer("[%s] destructor %p\n", "AppFSC", nullptr)}),
              log.messages());

    AppFSC* initialised = AppFSC::getInstance();
    FSC_INIT_STRUCT calibration = fsc_test::kCalibrationA;
    initialised->FSCInit(&calibration);
    // Both addresses must be read before destroyInstance, since the instance cannot be used
    // afterwards.
    const void* provider = initialised->provider;
    const void* model = initialised->provider->algo;
    log.clear();
    // The call goes through the interface pointer, and virtual dispatch still reaches AppFSC: its
    // own line comes first, then the one for the freed model.
    static_cast<NUVFSC*>(initialised)->destroyInstance();
    EXPECT_EQ((std::vector<std::string>{withPointer("[%s] destructor %p\n", "AppFSC", provider),
                                        withPointer("[%s] free FSC algo %p", "AlgoFSC", model)}),
              log.messages());
}

// The interface's own operations, seen through a class that overrides only what it must.
class BareInterface : public NUVFSC {
  public:
    explicit BareInterface(bool* destroyed) : destroyed_(destroyed) {}
    ~BareInterface() override { *destroyed_ = true; }
    // The qualified name calls the base definition directly; an unqualified call would dispatch
    // back here and recurse without end.
    void destroyInstance() override { NUVFSC::destroyInstance(); }

  private:
    // Not owned: the flag belongs to the caller and must outlive the object, whose destructor
    // writes to it.
    bool* destroyed_;
};

TEST_F(InstanceLifecycleTest, InterfaceDefaultsAreNotImplemented) {
    bool destroyed = false;
    NUVFSC* bare = new BareInterface(&destroyed);
    FSC_INIT_STRUCT calibration = fsc_test::kCalibrationA;
    // BareInterface overrides neither operation, so both calls run the interface's own
    // definitions, which return this code even for a valid calibration.
    EXPECT_EQ(0x80000001u, bare->FSCInit(&calibration));
    EXPECT_EQ(0x80000001u, bare->FSCFeatureCtrl(FSC_FEATURE_GET_VERSION, nullptr, nullptr));
    bare->destroyInstance();  // the base definition deletes through the virtual destructor
    EXPECT_TRUE(destroyed);
}

}  // namespace
