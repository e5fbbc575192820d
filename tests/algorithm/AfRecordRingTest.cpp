// SPDX-License-Identifier: Apache-2.0
// The AF record ring: clamping and rotation of updateDAC, the frame-start selection with its
// step-back, getAfRecords with its 4-record cap, and the debug overrides. Rings are written as
// their slots' records {requestFrameNum, rollingShutterPercentage, targetDAC}; the model is
// calibration A (dac_Inf 300, AF table 200 to 800).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "algorithm/SharedGlobals.h"
#include "fsc/FSC_Algorithm.h"
#include "platform/PropertyKeys.h"
#include "support/Calibrations.h"
#include "support/FloatBits.h"
#include "support/LogCapture.h"

namespace {

using fsc_test::floatFromBits;
using Record = FSC_Algorithm::AfRecord;

// Matched against the captured log to see that the cap was reported, so it has to follow the
// model's wording exactly.
const char* const kCapLine = "[AlgoFSC] getAfRecords() AF record > 4";

// One slot to overwrite in a ring. Slots that a case does not name keep the initial record from
// the model's construction.
struct SlotRecord {
    int slot;
    Record record;
};

// What getAfRecords reports for one frame: the DAC at the frame's start, then the moves within the
// frame as (percentage, target DAC).
struct FrameRecords {
    int startDac = 0;
    int recordCount = -1;
    std::vector<std::pair<int, int>> pairs;
};

FrameRecords readFrame(FSC_Algorithm& model, int frame) {
    // The -7 filler is a value that no ring in these tests holds, so a pair that still reads -7
    // was left alone by the model.
    int pairs[FSC_Algorithm::kMaxFrameRecords][2] = {{-7, -7}, {-7, -7}, {-7, -7}, {-7, -7}};
    FrameRecords result;
    model.getAfRecords(frame, &result.startDac, &result.recordCount, pairs);
    // Bounded by the array size as well as by the reported count, so a count that is too large
    // cannot read past the four pairs.
    for (int i = 0; i < result.recordCount && i < FSC_Algorithm::kMaxFrameRecords; ++i) {
        result.pairs.emplace_back(pairs[i][0], pairs[i][1]);
    }
    // Pairs from recordCount on are not written.
    for (int i = result.recordCount; i < FSC_Algorithm::kMaxFrameRecords; ++i) {
        EXPECT_EQ(-7, pairs[i][0]) << "pair " << i << " written";
    }
    return result;
}

class AfRecordRingTest : public ::testing::Test {
  protected:
    fsc_test::PropertyScope properties_;
    // Built after properties_ but before a test body runs. The debug switch is taken up when a
    // model is built, so tests that turn it on set the property first and then make a model of
    // their own instead of using this one.
    FSC_Algorithm model_ = fsc_test::makeModelA();

    void place(std::initializer_list<SlotRecord> records) {
        for (const SlotRecord& r : records) {
            model_.afRecords[r.slot] = r.record;
        }
    }
};

// An untouched slot holds frame -1, percentage -1 and dac_Inf as its target. Frames from 0 on
// therefore start at 300 from slot 0, and no record matches them as a move.
TEST_F(AfRecordRingTest, FreshRingAnswersWithTheInitialRecords) {
    for (int frame : {0, 1, 5, 1000}) {
        SCOPED_TRACE(frame);
        const FrameRecords got = readFrame(model_, frame);
        EXPECT_EQ(300, got.startDac);
        EXPECT_EQ(0, got.recordCount);
        EXPECT_EQ(0, model_.getBufferIndex_FrameInit(frame));
    }
}

// Asking for frame -1 matches the untouched slots themselves. Sixteen records match, yet four are
// reported, and the cap is logged once rather than once per dropped record.
TEST_F(AfRecordRingTest, FrameMinusOneOnAFreshRingListsFourInitialRecords) {
    fsc_test::LogCapture log;
    const FrameRecords got = readFrame(model_, -1);
    EXPECT_EQ(300, got.startDac);
    EXPECT_EQ(4, got.recordCount);
    const std::vector<std::pair<int, int>> expected(4, {-1, 300});
    EXPECT_EQ(expected, got.pairs);
    EXPECT_EQ(1u, log.count(kCapLine));
    EXPECT_EQ(1u, log.lines().size());
}

// With the table at 200 to 800, 900 is cut to 800, 100 is raised to 200 and 450 is kept. Only the
// target is clamped, so the percentage of -20 survives.
TEST_F(AfRecordRingTest, UpdatesAreClampedIntoTheAfTable) {
    model_.updateDAC(5, 30, 900);
    model_.updateDAC(6, 30, 100);
    model_.updateDAC(7, -20, 450);
    EXPECT_EQ((std::vector<int>{800, 200, 450}),
              (std::vector<int>{model_.afRecords[0].targetDAC, model_.afRecords[1].targetDAC,
                                model_.afRecords[2].targetDAC}));
    // Frame numbers and percentages are stored unchanged.
    EXPECT_EQ(7, model_.afRecords[2].requestFrameNum);
    EXPECT_EQ(-20, model_.afRecords[2].rollingShutterPercentage);

    // With af_table_start above af_table_end the upper bound goes first: always the start.
    FSC_Algorithm inverted(fsc_test::kRatioA, fsc_test::kCroppedA, 300, 700, 800, 200, 30000,
                           10000);
    // The order of the two bounds shows here: 500 is first cut to the end, 200, and then raised to
    // the start, 800. Clamping in the other order would give 200.
    for (int target : {100, 500, 900}) {
        inverted.updateDAC(1, 0, target);
        EXPECT_EQ(800, inverted.afRecords[inverted.afRecordIndex].targetDAC) << target;
    }
}

TEST_F(AfRecordRingTest, SeventeenthUpdateOverwritesTheFirstSlot) {
    for (int i = 0; i < 17; ++i) {
        model_.updateDAC(i, 10, 300 + i);
        // afRecordIndex names the slot just written, not the next free one, so it reads 0 after
        // the first update and 0 again after the seventeenth.
        EXPECT_EQ(i % 16, model_.afRecordIndex);
    }
    EXPECT_EQ(16, model_.afRecords[0].requestFrameNum);
    EXPECT_EQ(316, model_.afRecords[0].targetDAC);
    EXPECT_EQ(1, model_.afRecords[1].requestFrameNum);
}

TEST_F(AfRecordRingTest, TwentyUpdatesOfConsecutiveFrames) {
    // Frames 116 to 119 land in slots 0 to 3, frames 104 to 115 in slots 4 to 15.
    for (int i = 0; i < 20; ++i) {
        // Update i goes to slot i % 16 with DAC 300 + 10 * i. Frame 110 is i = 10, so its own move
        // is 400 in slot 10 and its start is 390 from frame 109 in slot 9.
        model_.updateDAC(100 + i, 30, 300 + 10 * i);
    }
    struct Case {
        const char* what;
        int frame;
        int slot;
        int startDac;
        std::vector<std::pair<int, int>> pairs;
    };
    // A record's time is its frame number plus its percentage as a fraction, so frame 115 at 30
    // percent is 115.3. For frame 116 that is the last move before the frame, found in slot 15,
    // while the frame's own move has wrapped to slot 0. Frame 103 has no earlier record and falls
    // back to slot 0, which by then holds frame 116 with DAC 460.
    const Case cases[] = {
        {"middle of the ring", 110, 9, 390, {{30, 400}}},
        {"newest frame", 119, 2, 480, {{30, 490}}},
        {"across the wrap", 116, 15, 450, {{30, 460}}},
        {"after every record", 125, 3, 490, {}},
        {"before every record: slot 0, scan stops at a later frame", 103, 0, 460, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.slot, model_.getBufferIndex_FrameInit(c.frame));
        const FrameRecords got = readFrame(model_, c.frame);
        EXPECT_EQ(c.startDac, got.startDac);
        EXPECT_EQ(c.pairs, got.pairs);
    }
}

TEST_F(AfRecordRingTest, AtMostFourRecordsOfAFrameAreReported) {
    // The updates fill slots 0 to 6 in order. Frame 50 has six records: the one at 0 percent
    // becomes its start, four are listed, and the one at 80 percent is dropped.
    const Record records[] = {{50, 0, 300},  {50, 10, 310}, {50, 20, 320}, {50, 40, 330},
                              {50, 60, 340}, {50, 80, 350}, {51, 10, 360}};
    for (const Record& r : records) {
        model_.updateDAC(r.requestFrameNum, r.rollingShutterPercentage, r.targetDAC);
    }
    fsc_test::LogCapture log;
    const FrameRecords frame50 = readFrame(model_, 50);
    EXPECT_EQ(0, model_.getBufferIndex_FrameInit(50));  // time 50.0
    EXPECT_EQ(300, frame50.startDac);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{10, 310}, {20, 320}, {40, 330}, {60, 340}}),
              frame50.pairs);
    EXPECT_EQ(1u, log.count(kCapLine));

    log.clear();
    const FrameRecords frame51 = readFrame(model_, 51);
    EXPECT_EQ(5, model_.getBufferIndex_FrameInit(51));  // time 50.8
    // The move that the cap dropped from frame 50's list is still in the ring and supplies the
    // start of frame 51. The cap limits the report, not what is stored.
    EXPECT_EQ(350, frame51.startDac);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{10, 360}}), frame51.pairs);
    EXPECT_EQ(0u, log.count(kCapLine));
}

TEST_F(AfRecordRingTest, FrameStartSelection) {
    struct Case {
        const char* what;
        std::vector<SlotRecord> ring;
        int frame;
        int slot;
        int startDac;
        std::vector<std::pair<int, int>> pairs;
    };
    // Selection is not simply by latest time. In the second case both records precede frame 11, at
    // 10.5 and 10.2, and the earlier time wins because it sits in the higher slot. In the frame 0
    // case no written record qualifies as the start, so slot 0's initial 300 is used and the
    // record at 0 percent is listed as a move instead. Untouched slots between the written ones,
    // such as slot 3 there, do not end the listing.
    const Case cases[] = {
        {"a record of the frame at 0 percent is chosen, not listed",
         {{0, {29, 50, 400}}, {1, {30, 0, 450}}, {2, {30, 40, 500}}, {3, {31, 10, 550}}},
         30,
         1,
         450,
         {{40, 500}}},
        {"the higher slot of one frame wins although its time is earlier",
         {{0, {10, 50, 400}}, {1, {10, 20, 500}}},
         11,
         1,
         500,
         {}},
        {"equal times of one frame: the higher slot beats the mark",
         {{3, {20, 50, 400}}, {7, {20, 50, 500}}},
         21,
         7,
         500,
         {}},
        {"equal times at 0 percent: the lower slot stays chosen",
         {{9, {20, 0, 600}}, {11, {20, 0, 700}}},
         21,
         9,
         600,
         {}},
        {"frame 0 at 0 percent never passes",
         {{2, {0, 0, 600}}, {4, {0, 30, 700}}},
         0,
         0,
         300,
         {{0, 600}, {30, 700}}},
        {"the next frame chooses the record at 30 percent",
         {{2, {0, 0, 600}}, {4, {0, 30, 700}}},
         1,
         4,
         700,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new model for every case, so records from the previous ring cannot remain in slots
        // that this case leaves out.
        FSC_Algorithm model = fsc_test::makeModelA();
        for (const SlotRecord& r : c.ring) {
            // Written straight into the slot, past updateDAC: no clamping takes place,
            // afRecordIndex does not move, and a case can leave gaps.
            model.afRecords[r.slot] = r.record;
        }
        EXPECT_EQ(c.slot, model.getBufferIndex_FrameInit(c.frame));
        const FrameRecords got = readFrame(model, c.frame);
        EXPECT_EQ(c.startDac, got.startDac);
        EXPECT_EQ(c.pairs, got.pairs);
    }
}

TEST_F(AfRecordRingTest, StepBackToAnEarlierMoveOfTheSameFrame) {
    // The chosen record (slot 1) is repeated by the next frame with the same target: the move
    // takes effect with that repeat, so frame 41 starts from the move before it.
    struct Case {
        const char* what;
        std::vector<SlotRecord> ring;
        int slot;
        int startDac;
    };
    // In the first case slot 2 is at 41.1, after the start of frame 41, so slot 1 at 40.6 is
    // chosen. Slot 2 repeats its target of 520 and slot 0 is also of frame 40, so the start moves
    // back to slot 0 and its 450. Each later case breaks one of these conditions and keeps 520.
    const Case cases[] = {
        {"previous record of the same frame: step back",
         {{0, {40, 20, 450}}, {1, {40, 60, 520}}, {2, {41, 10, 520}}},
         0,
         450},
        {"previous record of an earlier frame: no step back",
         {{0, {39, 50, 450}}, {1, {40, 60, 520}}, {2, {41, 10, 520}}},
         1,
         520},
        {"next frame moves elsewhere: no step back",
         {{0, {40, 20, 450}}, {1, {40, 60, 520}}, {2, {41, 10, 530}}},
         1,
         520},
        {"previous slot never written: no step back",
         {{0, {40, 60, 520}}, {1, {41, 10, 520}}},
         0,
         520},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FSC_Algorithm model = fsc_test::makeModelA();
        for (const SlotRecord& r : c.ring) {
            model.afRecords[r.slot] = r.record;
        }
        EXPECT_EQ(c.slot, model.getBufferIndex_FrameInit(41));
        const FrameRecords got = readFrame(model, 41);
        EXPECT_EQ(c.startDac, got.startDac);
        // The record of frame 40 is passed over either way; frame 41's own move is listed.
        ASSERT_EQ(1, got.recordCount);
        EXPECT_EQ(10, got.pairs[0].first);
    }
}

TEST_F(AfRecordRingTest, OverridesApplyOnlyWhileTheDebugSwitchIsOn) {
    properties_.set(fsc::kAfTableStartKey, "250");
    fsc_test::LogCapture log;
    // A target of 220 tells the two table starts apart: it is stored unchanged with the built-in
    // 200 but would be raised to 250 if the property were read.
    model_.updateDAC(10, 30, 220);  // switch off: no property read, no line
    EXPECT_EQ(200, model_.af_table_start);
    EXPECT_EQ(220, model_.afRecords[0].targetDAC);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(AfRecordRingTest, OverriddenTableStartRebuildsTheModel) {
    properties_.set(fsc_test::kDebugEnableKey, "1").set(fsc::kAfTableStartKey, "250");
    FSC_Algorithm model = fsc_test::makeModelA();
    ASSERT_EQ(1, fsc::loadShared(g_enable_debug));
    fsc_test::LogCapture log;
    // The overrides are applied before the target is clamped, so this same call already stores 250
    // for a target of 220.
    model.updateDAC(10, 30, 220);

    EXPECT_EQ((std::vector<std::string>{
                  "fsc.debug: macro_to_inf_ratio(1.0500) max_cropped_ratio(0.1500) dac_inf(300) "
                  "dac_macro(700)",
                  "fsc.debug: af_table_start(250) af_table_end(800) af_time_mus(10000.000000).",
              }),
              log.messages());
    EXPECT_EQ(250, model.af_table_start);
    // The expected line gives scale 1 at the table start and makes the scale at dac_macro 1.05
    // times the one at dac_inf. With the start at 250, 1 + 450k = 1.05 * (1 + 50k) gives the slope
    // k = 0.05 / 397.5, about 1.2579e-4. At the table end of 800 the scale is 1 + 550k, about
    // 1.0692, which is below the crop limit, so maxScale equals modelMaxScale.
    EXPECT_NEAR(1.06918228, model.modelMaxScale, 6e-8);
    EXPECT_FLOAT_BITS(model.modelMaxScale, model.maxScale);
    EXPECT_NEAR(1.25785955e-4, model.dacScaleSlope, 1e-12);
    EXPECT_NEAR(0.968553543, model.dacScaleIntercept, 6e-8);
    EXPECT_EQ(250, model.afRecords[0].targetDAC);  // clamped to the overridden bound
}

TEST_F(AfRecordRingTest, OverridesReadAllSevenProperties) {
    properties_.set(fsc_test::kDebugEnableKey, "1")
        .set(fsc::kMacroToInfRatioKey, "1.1")
        .set(fsc::kMaxCroppedRatioKey, "0.05")
        .set(fsc::kDacInfKey, "310")
        .set(fsc::kDacMacroKey, "710")
        .set(fsc::kAfTableStartKey, "210")
        .set(fsc::kAfTableEndKey, "790")
        .set(fsc::kAfTimeMusKey, "2500.5");
    FSC_Algorithm model = fsc_test::makeModelA();
    model.updateDAC(1, 0, 1000);
    // The ratios and the two lens DAC codes are held in shared globals, while the table bounds and
    // the AF time are fields of the model, so the checks look in both places.
    EXPECT_FLOAT_BITS(1.1f, fsc::loadShared(g_macro_to_inf_ratio));
    EXPECT_FLOAT_BITS(0.05f, fsc::loadShared(g_max_cropped_ratio));
    EXPECT_EQ(310, fsc::loadShared(g_dac_inf));
    EXPECT_EQ(710, fsc::loadShared(g_dac_macro));
    EXPECT_EQ(210, model.af_table_start);
    EXPECT_EQ(790, model.af_table_end);
    EXPECT_FLOAT_BITS(2500.5f, model.af_time_mus);
    EXPECT_EQ(790, model.afRecords[0].targetDAC);
    // Crop cap of 0.05 is below the new lens model's maximum.
    EXPECT_FLOAT_BITS(floatFromBits(0x3F86BCA2), model.maxScale);

    // A text with no leading number stores 0; an unset property keeps the overridden value.
    properties_.set(fsc::kDacInfKey, "abc");
    fscHostClearProperty(fsc::kAfTableEndKey);
    model.updateDAC(2, 0, 1000);
    EXPECT_EQ(0, fsc::loadShared(g_dac_inf));
    // 790 comes from the first update's override. The value the model was built with, 800, does
    // not return when the property is cleared.
    EXPECT_EQ(790, model.af_table_end);
}

TEST_F(AfRecordRingTest, OverridesReplaceAPolynomialUpdateWithTheGlobalRatio) {
    properties_.set(fsc_test::kDebugEnableKey, "1");
    FSC_Algorithm model = fsc_test::makeModelA();
    // Changes the limit for this model's maximum but not the global ratio, which still holds 0.15.
    // The next updateDAC with the switch on rebuilds from that global, so this change lasts only
    // until then.
    model.updateDacToScalePolynomial(500.0f / 10000.0f);
    EXPECT_FLOAT_BITS(floatFromBits(0x3F86BCA2), model.maxScale);
    fsc_test::LogCapture log;
    model.updateDAC(1, 0, 500);
    // About 1.07595, the lens line's own maximum for the table 200 to 800. The restored limit of
    // 0.15 allows about 1.176 and so no longer cuts it.
    EXPECT_FLOAT_BITS(floatFromBits(0x3F89B8B4), model.maxScale);
    EXPECT_EQ(2u, log.lines().size());  // no property set: still the two lines
}

}  // namespace
