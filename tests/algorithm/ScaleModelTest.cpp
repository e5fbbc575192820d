// SPDX-License-Identifier: Apache-2.0
// The scale model: lens-model maximum, crop cap, DAC-to-scale polynomial, setMaxScale, the
// process-wide globals and the debug switch. Expected bit patterns are those of the reference
// calibrations; decimal values without a pattern are checked to the precision they are given.
#include <gtest/gtest.h>

#include <cmath>

#include "algorithm/SharedGlobals.h"
#include "fsc/FSC_Algorithm.h"
#include "support/Calibrations.h"
#include "support/FloatBits.h"
#include "support/LogCapture.h"

namespace {

using fsc_test::floatFromBits;
using fsc_test::kCroppedA;
using fsc_test::kRatioA;

// Checks how a calibration becomes a straight line from DAC code to image scale. The constructor
// derives modelMaxScale from the lens ratio and DAC codes, limits it by the crop cap to get
// maxScale, and lays the line through 1.0 at af_table_start and maxScale at af_table_end;
// getDacScale evaluates that line. updateDacToScalePolynomial repeats the cap and the line for a
// new crop ratio, while setMaxScale changes only their inputs. Construction also writes
// process-wide globals, which the last model built determines, whereas each model keeps its own
// line.
constexpr uint32_t kModelMaxA = 0x3F89B8B4;   // 1.07594919
// The rise over the table's width: 0.07594919 / (800 - 200).
constexpr uint32_t kSlopeA = 0x3904BB18;      // 1.26581988e-4
// The line carried back to DAC 0: 1 - 200 * 1.26581988e-4 = 0.974684.
constexpr uint32_t kInterceptA = 0x3F7984DD;  // 0.974683583
constexpr uint32_t kCropCap015 = 0x3F969696;  // 1.17647052 = 1 / (1 - 0.15)

// The scope is a fixture member, so it exists before a test body builds its first model;
// construction reads the debug property.
class ScaleModelTest : public ::testing::Test {
  protected:
    fsc_test::PropertyScope properties_;  // debug switch off unless a test sets it
};

TEST_F(ScaleModelTest, CalibrationAGivesTheReferenceModel) {
    FSC_Algorithm model = fsc_test::makeModelA();
    EXPECT_FLOAT_BITS(floatFromBits(kModelMaxA), model.modelMaxScale);
    EXPECT_FLOAT_BITS(floatFromBits(kModelMaxA), model.maxScale);  // below the crop cap
    EXPECT_FLOAT_BITS(floatFromBits(kSlopeA), model.dacScaleSlope);
    EXPECT_FLOAT_BITS(floatFromBits(kInterceptA), model.dacScaleIntercept);
    EXPECT_FLOAT_BITS(30000.0f, model.readout_time_mus);
    EXPECT_FLOAT_BITS(10000.0f, model.af_time_mus);
    EXPECT_EQ(200, model.af_table_start);
    EXPECT_EQ(800, model.af_table_end);
    EXPECT_EQ(-1, model.afRecordIndex);
    // Frame number -1 marks a slot as unused. The target DAC still matters: when no record
    // qualifies, the frame-start selection stays on slot 0 and 300 becomes the start DAC.
    for (const FSC_Algorithm::AfRecord& record : model.afRecords) {
        EXPECT_EQ(-1, record.requestFrameNum);
        EXPECT_EQ(-1, record.rollingShutterPercentage);
        EXPECT_EQ(300, record.targetDAC);
    }
}

TEST_F(ScaleModelTest, DacScaleOfCalibrationA) {
    struct Case {
        const char* what;
        float dac;
        uint32_t expected;
    };
    // The first two rows are the line's end points, the others lie between them: at 500 the scale
    // is (1 + 1.07594919) / 2 = 1.0379746, at 300 it is 1 + 100 * 1.26581988e-4 = 1.0126582.
    const Case cases[] = {
        {"af_table_start has scale 1.0", 200.0f, 0x3F800000},
        {"af_table_end has maxScale", 800.0f, kModelMaxA},
        {"half-way", 500.0f, 0x3F84DC5A},
        {"dac_Inf, the DAC of the initial records", 300.0f, 0x3F819EC8},
    };
    FSC_Algorithm model = fsc_test::makeModelA();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FLOAT_BITS(floatFromBits(c.expected), model.getDacScale(c.dac));
    }
}

// Calibration A with af_table_start 250 (w = 550): the intercept's grouping shows in the last
// bit. Worked by hand in single precision, one rounding per step:
//   maxScale = modelMaxScale = 1.06918228 (0x3F88DAF7), m = maxScale - 1 = 0.0691822767 (exact);
//   m * -250 = -17.2955691..., rounded -17.2955685 (0xC18A5D53);
//   / 550   = -0.0314464881..., rounded -0.0314464867 (0xBD00CE08);
//   + 1     =  0.9685535133..., rounded  0.968553543 (0x3F77F320).
// Grouped m * (-250 / 550) + 1 instead: -250 / 550 = -0.454545468 (0xBEE8BA2F), times m
// -0.0314464904 (0xBD00CE09), plus 1 gives 0.968553483 (0x3F77F31F); the slope times -250 plus
// 1 gives the same 0x3F77F31F.
TEST_F(ScaleModelTest, InterceptIsProductThenQuotientThenSum) {
    FSC_Algorithm model(kRatioA, kCroppedA, 300, 700, 250, 800, 30000, 10000);
    // The lens line is 1.0 at DAC 300 and 1.05 at 700, a rise of 0.000125 per code. That gives
    // 1.0625 at 800 and 0.99375 at 250, and their quotient is 1.0691824.
    EXPECT_FLOAT_BITS(floatFromBits(0x3F88DAF7), model.maxScale);
    EXPECT_FLOAT_BITS(floatFromBits(0x3903E569), model.dacScaleSlope);  // 1.25785955e-4
    EXPECT_FLOAT_BITS(floatFromBits(0x3F77F320), model.dacScaleIntercept);
    // updateDacToScalePolynomial forms the same line.
    model.updateDacToScalePolynomial(kCroppedA);
    EXPECT_FLOAT_BITS(floatFromBits(0x3F77F320), model.dacScaleIntercept);
}

// A crop ratio of 0.05 allows a scale of at most 1 / (1 - 0.05) = 1.0526316, less than the lens
// model's 1.0759492, so the cap becomes maxScale.
TEST_F(ScaleModelTest, CropCapBelowTheLensModelLimitsMaxScale) {
    const float cropped = 500.0f / 10000.0f;  // 0.05
    FSC_Algorithm built(kRatioA, cropped, 300, 700, 200, 800, 30000, 10000);
    FSC_Algorithm updated = fsc_test::makeModelA();
    updated.updateDacToScalePolynomial(cropped);
    // Both routes must agree to the bit: a model built with the ratio, and one built with another
    // ratio and then updated, which may keep nothing of its earlier line.
    for (FSC_Algorithm* model : {&built, &updated}) {
        EXPECT_FLOAT_BITS(floatFromBits(0x3F86BCA2), model->maxScale);  // 1.05263162
        EXPECT_FLOAT_BITS(floatFromBits(0x38B7F5F9), model->dacScaleSlope);
        EXPECT_FLOAT_BITS(floatFromBits(0x3F7B823F), model->dacScaleIntercept);
        EXPECT_FLOAT_BITS(model->maxScale, model->getDacScale(800.0f));
        // The cap limits maxScale only. modelMaxScale keeps the lens value, so a later update with
        // a larger crop ratio can raise maxScale again.
        EXPECT_FLOAT_BITS(floatFromBits(kModelMaxA), model->modelMaxScale);
    }
}

// The cap 1 / (1 - ratio) is infinite at 1 and negative above it, so these ratios give a flat line
// of 1.0 instead. NaN needs care: it fails both ratio <= 0 and ratio >= 1, so a check made of
// those two comparisons alone would let it through.
TEST_F(ScaleModelTest, RatiosOutsideTheOpenUnitIntervalMeanNoCompensation) {
    struct Case {
        const char* what;
        float cropped;
    };
    const Case cases[] = {
        {"zero", 0.0f},        {"exactly one", 1.0f},
        {"above one", 1.5f},   {"negative", -500.0f / 10000.0f},
        {"not a number", NAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FSC_Algorithm model(kRatioA, c.cropped, 300, 700, 200, 800, 30000, 10000);
        EXPECT_FLOAT_BITS(1.0f, model.maxScale);
        EXPECT_FLOAT_BITS(0.0f, model.dacScaleSlope);
        EXPECT_FLOAT_BITS(1.0f, model.dacScaleIntercept);
        EXPECT_FLOAT_BITS(1.0f, model.getDacScale(650.0f));
    }
}

TEST_F(ScaleModelTest, DegenerateLensCalibrations) {
    // A ratio of exactly 1.0 gives k = 0: no breathing, whatever the crop cap.
    FSC_Algorithm flat(1.0f, kCroppedA, 300, 700, 200, 800, 30000, 10000);
    EXPECT_FLOAT_BITS(1.0f, flat.modelMaxScale);
    EXPECT_FLOAT_BITS(1.0f, flat.maxScale);

    // Equal DAC codes: k is infinite, modelMaxScale NaN, and maxScale takes the crop cap.
    FSC_Algorithm equalDacs(kRatioA, kCroppedA, 500, 500, 200, 800, 30000, 10000);
    // With an infinite k the scales at DAC 800 and 200 are +infinity and -infinity, and their
    // quotient is NaN.
    EXPECT_TRUE(std::isnan(equalDacs.modelMaxScale));
    // Every ordered comparison with NaN is false, so the choice of the smaller value has to fall
    // to the cap when the comparison fails. Written the other way round, NaN would reach the slope
    // and every scale.
    EXPECT_FLOAT_BITS(floatFromBits(kCropCap015), equalDacs.maxScale);
    EXPECT_FLOAT_BITS(floatFromBits(0x399A33C9), equalDacs.dacScaleSlope);
    EXPECT_FLOAT_BITS(floatFromBits(0x3F70F0F1), equalDacs.dacScaleIntercept);
}

TEST_F(ScaleModelTest, IntegerDifferencesWrapInsteadOfOverflowing) {
    // af_table_end - af_table_start overflows int32; it wraps to -2, a defined slope.
    FSC_Algorithm model(kRatioA, kCroppedA, 300, 700, INT32_MIN + 1, INT32_MAX, 30000, 10000);
    // INT32_MAX - (INT32_MIN + 1) is 2^32 - 2, which is -2 modulo 2^32.
    const float w = -2.0f;
    // Taken from the model itself, so this test checks how the line is formed and leaves the value
    // of maxScale open.
    const float m = model.maxScale - 1.0f;
    EXPECT_FLOAT_BITS(m / w, model.dacScaleSlope);
    // -af_table_start = INT32_MAX, converted to 2^31.
    EXPECT_FLOAT_BITS(((m * 2147483648.0f) / w) + 1.0f, model.dacScaleIntercept);
}

TEST_F(ScaleModelTest, SetMaxScaleWaitsForTheNextRecomputation) {
    FSC_Algorithm model = fsc_test::makeModelA();
    model.setMaxScale(1.1f, 300, 700, 100, 900);
    // The lens line rises 0.1 over 400 codes, giving 1.15 at DAC 900 and 0.95 at 100; 1.15 / 0.95
    // = 1.2105263. The tolerance is about half the float spacing of 1.19e-7 in this range.
    EXPECT_NEAR(1.21052647, model.modelMaxScale, 6e-8);
    EXPECT_EQ(100, model.af_table_start);
    EXPECT_EQ(900, model.af_table_end);
    // Until the next update, getDacScale still uses the old line although the table limits have
    // already changed.
    EXPECT_FLOAT_BITS(floatFromBits(kModelMaxA), model.maxScale);
    EXPECT_FLOAT_BITS(floatFromBits(kSlopeA), model.dacScaleSlope);
    EXPECT_FLOAT_BITS(floatFromBits(kInterceptA), model.dacScaleIntercept);

    // The new lens maximum 1.2105 exceeds the cap for 0.15, so maxScale becomes 1.1764705 and the
    // slope 0.1764705 / 800 = 2.2058813e-4.
    model.updateDacToScalePolynomial(kCroppedA);
    EXPECT_FLOAT_BITS(floatFromBits(kCropCap015), model.maxScale);
    EXPECT_FLOAT_BITS(floatFromBits(0x39674DAE), model.dacScaleSlope);
    EXPECT_FLOAT_BITS(floatFromBits(0x3F7A5A5A), model.dacScaleIntercept);
}

TEST_F(ScaleModelTest, ConstructionWritesTheGlobalsAndLeavesOtherModelsAlone) {
    FSC_Algorithm first = fsc_test::makeModelA();
    EXPECT_FLOAT_BITS(kRatioA, fsc::loadShared(g_macro_to_inf_ratio));
    EXPECT_FLOAT_BITS(kCroppedA, fsc::loadShared(g_max_cropped_ratio));
    EXPECT_EQ(300, fsc::loadShared(g_dac_inf));
    EXPECT_EQ(700, fsc::loadShared(g_dac_macro));

    const float secondCropped = 500.0f / 10000.0f;
    // Every calibration argument that feeds a global differs from the first model's, so a global
    // left unwritten would show its old value.
    FSC_Algorithm second(1.1f, secondCropped, 310, 720, 200, 800, 30000, 10000);
    EXPECT_FLOAT_BITS(1.1f, fsc::loadShared(g_macro_to_inf_ratio));
    EXPECT_FLOAT_BITS(secondCropped, fsc::loadShared(g_max_cropped_ratio));
    EXPECT_EQ(310, fsc::loadShared(g_dac_inf));
    EXPECT_EQ(720, fsc::loadShared(g_dac_macro));
    EXPECT_FLOAT_BITS(floatFromBits(kModelMaxA), first.maxScale);
    EXPECT_FLOAT_BITS(floatFromBits(kSlopeA), first.dacScaleSlope);

    // updateDacToScalePolynomial stores its ratio nowhere.
    second.updateDacToScalePolynomial(0.25f);
    EXPECT_FLOAT_BITS(secondCropped, fsc::loadShared(g_max_cropped_ratio));
}

// The property is read as an integer and reduced to 0 or 1: 7 and -2 both give 1, while text
// without a number gives 0.
TEST_F(ScaleModelTest, DebugSwitchProperty) {
    struct Case {
        const char* what;
        const char* value;  // null: unset
        unsigned char expected;
    };
    const Case cases[] = {
        {"one", "1", 1},       {"leading blank", " 7", 1}, {"negative", "-2", 1},
        {"zero", "0", 0},      {"not a number", "abc", 0}, {"empty", "", 0},
        {"unset", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new scope for each case keeps one row's value from reaching the next; the unset row
        // depends on this.
        fsc_test::PropertyScope properties;
        if (c.value != nullptr) {
            properties.set(fsc_test::kDebugEnableKey, c.value);
        }
        // The property has to be set before this line, because construction is what stores the
        // switch in g_enable_debug.
        FSC_Algorithm model = fsc_test::makeModelA();
        EXPECT_EQ(c.expected, fsc::loadShared(g_enable_debug));
    }
}

TEST_F(ScaleModelTest, ConstructionLogsNothing) {
    // Capture starts before the model exists, so lines written by the constructor would be caught
    // too.
    fsc_test::LogCapture log;
    FSC_Algorithm model = fsc_test::makeModelA();
    model.updateDacToScalePolynomial(kCroppedA);
    model.setMaxScale(kRatioA, 300, 700, 200, 800);
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
