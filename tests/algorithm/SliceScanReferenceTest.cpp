// SPDX-License-Identifier: Apache-2.0
// Consistency tests, our code against itself on purpose.
//
// The slice integration of getImageSlicesScale and getImageScale (one pass per sample, per-call
// window terms formed once, the scan resumed between samples; src/algorithm/SliceWindowScan.h)
// is compared with the plain path through the library's own exported operations, one step after
// another: getAfRecords, getDacEvents, then for every sample getDacEvents_1Slice, the trapezoid
// rule over its slice events and getDacScale. The exported steps have hand-worked cases of their
// own (SliceScaleIntegrationTest.cpp, ScaleModelTest.cpp); here they are the reference for the
// single pass, on many random rings, calibrations and frame geometries, degenerate ones
// included. Zero difference is allowed: every float is compared by its bit pattern.
//
// The AF record pick-out (the frame-start selection with its float mark and its step back, and
// the listing of the frame's records) is compared with a plain evaluation of its rule written
// out below, with the mark kept as an integer where the library keeps it as a float. The
// step-back test is the library's own choice (the previous record's frame equals the chosen
// record's frame, and is not negative); the reference repeats that choice.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "fsc/FSC_Algorithm.h"
#include "support/FloatBits.h"
#include "support/LogCapture.h"

namespace {

using fsc_test::bitsOf;

constexpr int kRing = FSC_Algorithm::kAfRingSize;
constexpr int kMaxEvents = FSC_Algorithm::kMaxDacEvents;

// ---- The plain evaluation of the AF record pick-out -------------------------------------------

int wrapAdd(int a, int b) {
    return static_cast<int>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int truncateSaturated(float value) {
    if (value != value) {
        return 0;
    }
    if (value >= 2147483648.0f) {
        return INT32_MAX;
    }
    if (value <= -2147483648.0f) {
        return INT32_MIN;
    }
    return static_cast<int>(value);
}

int referenceFrameStartSlot(const FSC_Algorithm& m, int frame) {
    const float f = static_cast<float>(frame);
    int c = 0;
    int b = 0;
    for (int i = 0; i < kRing; ++i) {
        const FSC_Algorithm::AfRecord& r = m.afRecords[i];
        if (r.requestFrameNum < 0) {
            continue;
        }
        const float t = (static_cast<float>(r.rollingShutterPercentage) / 100.0f) +
                        static_cast<float>(r.requestFrameNum);
        if (t <= f && t > static_cast<float>(b)) {
            c = i;
            b = truncateSaturated(t);
        }
    }
    const FSC_Algorithm::AfRecord& chosen = m.afRecords[c];
    const FSC_Algorithm::AfRecord& next = m.afRecords[(c + 1) % kRing];
    const FSC_Algorithm::AfRecord& previous = m.afRecords[(c + kRing - 1) % kRing];
    if (next.requestFrameNum == wrapAdd(chosen.requestFrameNum, 1) &&
        next.targetDAC == chosen.targetDAC && previous.requestFrameNum >= 0 &&
        previous.requestFrameNum == chosen.requestFrameNum) {
        c = (c + kRing - 1) % kRing;
    }
    return c;
}

struct FrameRecords {
    int startDac;
    int count;
    int pairs[4][2];
};

FrameRecords referenceAfRecords(const FSC_Algorithm& m, int frame) {
    FrameRecords out = {};
    const int c = referenceFrameStartSlot(m, frame);
    out.startDac = m.afRecords[c].targetDAC;
    for (int k = 1; k < kRing; ++k) {
        const FSC_Algorithm::AfRecord& r = m.afRecords[(c + k) % kRing];
        if (r.requestFrameNum == frame) {
            out.pairs[out.count][0] = r.rollingShutterPercentage;
            out.pairs[out.count][1] = r.targetDAC;
            if (++out.count == 4) {
                break;
            }
        } else if (r.requestFrameNum > frame) {
            break;
        }
    }
    return out;
}

// ---- The plain path of the slice integration -------------------------------------------------

// Mean DAC of a slice event list by the trapezoid rule: area = area + (((x_j - x_j-1) *
// (y_j + y_j-1)) * 0.5) for j from 1, divided by x_m - x_0; a window of no length takes y_0.
float trapezoidMeanDac(const float (*events)[2], int count) {
    float area = 0.0f;
    for (int j = 1; j < count; ++j) {
        area =
            area + (((events[j][0] - events[j - 1][0]) * (events[j][1] + events[j - 1][1])) * 0.5f);
    }
    const float x0 = events[0][0];
    const float xm = events[count - 1][0];
    return xm == x0 ? events[0][1] : area / (xm - x0);
}

// Sample i: boundary i, or centre i + 0.5 formed in double and rounded to single.
float samplePosition(int i, bool boundary) {
    return boundary ? static_cast<float>(static_cast<double>(i))
                    : static_cast<float>(static_cast<double>(i) + 0.5);
}

// The frame's records and event list through the exported operations.
struct PlainFrame {
    int eventCount = 0;
    float events[kMaxEvents][2] = {};
};

PlainFrame plainFrame(FSC_Algorithm& m, int frame, float exposure) {
    int startDac = 0;
    int recordCount = 0;
    int pairs[FSC_Algorithm::kMaxFrameRecords][2] = {};
    m.getAfRecords(frame, &startDac, &recordCount, pairs);
    PlainFrame out;
    m.getDacEvents(startDac, recordCount, pairs, exposure, &out.eventCount, out.events);
    return out;
}

// The scale of one sample through the exported operations.
float plainSampleScale(FSC_Algorithm& m, PlainFrame& frame, int hOut, int yCrop, int hCrop,
                       int sliceCount, float position, float exposure) {
    float sliceEvents[kMaxEvents][2] = {};
    int sliceEventCount = 0;
    m.getDacEvents_1Slice(hOut, yCrop, hCrop, sliceCount, position, exposure, frame.eventCount,
                          frame.events, &sliceEventCount, sliceEvents);
    return m.getDacScale(trapezoidMeanDac(sliceEvents, sliceEventCount));
}

// ---- Random inputs --------------------------------------------------------------------------

class Inputs {
  public:
    explicit Inputs(uint32_t seed) : random_(seed) {}

    int uniform(int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random_);
    }
    bool oneIn(int n) { return uniform(1, n) == 1; }

    // Mostly camera-like values, now and then a degenerate or extreme one.
    int pick(int low, int high, std::initializer_list<int> corners) {
        if (oneIn(8)) {
            return *(corners.begin() + uniform(0, static_cast<int>(corners.size()) - 1));
        }
        return uniform(low, high);
    }

  private:
    std::mt19937 random_;
};

struct Scenario {
    int readout;
    int afTime;
    int frame;
    int hOut;
    int yCrop;
    int hCrop;
    int exposure;
};

// A model with a random calibration and ring; updates cluster around the asked frame, out of
// time order at times, percentages from before 0 to past 100.
FSC_Algorithm makeRandomModel(Inputs& in, Scenario* s) {
    s->readout = in.pick(1000, 60000, {0, -30000, 1, INT32_MAX});
    s->afTime = in.pick(0, 40000, {0, 1, 1000000});
    const int start = in.pick(0, 400, {0, 1023, -50});
    const int end = in.pick(500, 1023, {start, 0, 2000});
    FSC_Algorithm m(1.05f, 0.15f, 300, 700, start, end, s->readout, s->afTime);
    s->frame = in.pick(0, 1000, {0, -1, -5, INT32_MAX, 16777217});
    const int updates = in.uniform(0, 24);
    for (int k = 0; k < updates; ++k) {
        const int frame = in.oneIn(10) ? in.pick(-3, 3, {INT32_MIN, INT32_MAX})
                                       : wrapAdd(s->frame, in.uniform(-3, 2));
        const int percentage = in.pick(0, 99, {0, 100, -20, 150, 50, INT32_MAX, INT32_MIN});
        const int dac = in.oneIn(6) ? 700 : in.pick(0, 1023, {300, -100, 5000});
        m.updateDAC(frame, percentage, dac);
    }
    s->hOut = in.pick(1, 5000, {0, -3000, 1, 3000, 4000});
    s->yCrop = in.pick(0, 1500, {0, -200, 3000});
    s->hCrop = in.pick(0, 5000, {0, 3000, 4000, -1000});
    s->exposure = in.pick(0, 60000, {0, 1, 10000, 2000000000});
    return m;
}

std::string describe(const Scenario& s) {
    char text[200];
    snprintf(text, sizeof(text),
             "readout %d, af time %d, frame %d, h_sensor_out %d, y_sensor_crop %d, "
             "h_sensor_crop %d, exposure %d",
             s.readout, s.afTime, s.frame, s.hOut, s.yCrop, s.hCrop, s.exposure);
    return text;
}

class SliceScanReference : public ::testing::Test {
  protected:
    fsc_test::PropertyScope properties_;  // debug switch off: no overrides, no debug lines
};

TEST_F(SliceScanReference, SliceScalesAndMeanScaleMatchThePlainPathToTheBit) {
    constexpr int kScenarios = 20000;
    constexpr int kCanarySlots = 32;
    constexpr float kCanary = -7.0f;  // entries past the samples stay as they are
    Inputs in(20261231u);
    fsc_test::LogCapture log;
    int mismatches = 0;
    for (int n = 0; n < kScenarios && mismatches < 5; ++n) {
        Scenario s;
        FSC_Algorithm m = makeRandomModel(in, &s);
        const float exposure = static_cast<float>(s.exposure);
        PlainFrame frame = plainFrame(m, s.frame, exposure);
        int recordCount = 0;
        {
            int startDac = 0;
            int pairs[FSC_Algorithm::kMaxFrameRecords][2] = {};
            m.getAfRecords(s.frame, &startDac, &recordCount, pairs);
        }

        // The two samplings the provider uses, and one random slice count.
        struct Sampling {
            int sliceCount;
            bool boundary;
        };
        const Sampling samplings[] = {{18, true}, {16, false}, {in.uniform(0, 30), in.oneIn(2)}};
        float expected[3][kCanarySlots];
        for (int k = 0; k < 3; ++k) {
            const Sampling& sampling = samplings[k];
            const int samples = sampling.boundary ? sampling.sliceCount + 1 : sampling.sliceCount;
            for (int i = 0; i < kCanarySlots; ++i) {
                expected[k][i] =
                    i < samples
                        ? plainSampleScale(m, frame, s.hOut, s.yCrop, s.hCrop, sampling.sliceCount,
                                           samplePosition(i, sampling.boundary), exposure)
                        : kCanary;
            }
        }
        // The frame's mean scale: s_0 + s_1, then s_2 to s_15 added in index order, times 1/16.
        float centres[16];
        for (int i = 0; i < 16; ++i) {
            centres[i] = plainSampleScale(m, frame, s.hOut, s.yCrop, s.hCrop, 16,
                                          samplePosition(i, false), exposure);
        }
        float sum = centres[0] + centres[1];
        for (int i = 2; i < 16; ++i) {
            sum = sum + centres[i];
        }
        const float expectedMean = sum * 0.0625f;
        log.clear();

        for (int k = 0; k < 3; ++k) {
            const Sampling& sampling = samplings[k];
            float scales[kCanarySlots];
            for (float& value : scales) {
                value = kCanary;
            }
            m.getImageSlicesScale(s.frame, s.hOut, s.yCrop, s.hCrop, sampling.sliceCount,
                                  sampling.boundary, exposure, scales);
            for (int i = 0; i < kCanarySlots; ++i) {
                if (bitsOf(expected[k][i]) != bitsOf(scales[i])) {
                    ++mismatches;
                    ADD_FAILURE() << describe(s) << "; " << sampling.sliceCount
                                  << (sampling.boundary ? " boundaries" : " centres") << ", sample "
                                  << i << ": " << fsc_test::describeFloat(scales[i])
                                  << ", plain path " << fsc_test::describeFloat(expected[k][i]);
                    break;
                }
            }
        }
        const float mean = m.getImageScale(s.frame, s.hOut, s.yCrop, s.hCrop, s.exposure);
        if (bitsOf(expectedMean) != bitsOf(mean)) {
            ++mismatches;
            ADD_FAILURE() << describe(s) << "; mean scale " << fsc_test::describeFloat(mean)
                          << ", plain path " << fsc_test::describeFloat(expectedMean);
        }

        // Four records of the frame write the capacity line at each of the four calls above;
        // nothing else is logged.
        const size_t expectedLines = recordCount == 4 ? 4 : 0;
        if (log.lines().size() != expectedLines ||
            log.count("[AlgoFSC] getAfRecords() AF record > 4") != expectedLines) {
            ++mismatches;
            ADD_FAILURE() << describe(s) << ": " << log.lines().size() << " log lines, expected "
                          << expectedLines;
        }
        log.clear();
    }
}

TEST_F(SliceScanReference, RecordPickOutMatchesThePlainEvaluation) {
    constexpr int kScenarios = 20000;
    Inputs in(7u);
    fsc_test::LogCapture log;
    int mismatches = 0;
    for (int n = 0; n < kScenarios && mismatches < 5; ++n) {
        Scenario s;
        FSC_Algorithm m = makeRandomModel(in, &s);
        const FrameRecords expected = referenceAfRecords(m, s.frame);
        FrameRecords actual = {-1, -1, {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}}};
        m.getAfRecords(s.frame, &actual.startDac, &actual.count, actual.pairs);
        bool same = expected.startDac == actual.startDac && expected.count == actual.count &&
                    referenceFrameStartSlot(m, s.frame) == m.getBufferIndex_FrameInit(s.frame);
        for (int i = 0; same && i < expected.count; ++i) {
            same = expected.pairs[i][0] == actual.pairs[i][0] &&
                   expected.pairs[i][1] == actual.pairs[i][1];
        }
        // Pairs from the count on are not written.
        for (int i = expected.count; same && i < 4; ++i) {
            same = actual.pairs[i][0] == -1 && actual.pairs[i][1] == -1;
        }
        if (!same) {
            ++mismatches;
            ADD_FAILURE() << describe(s) << ": start DAC " << actual.startDac << " count "
                          << actual.count << ", reference " << expected.startDac << " count "
                          << expected.count;
        }
    }
}

// Rings at the corners of the frame-start selection, beside the random ones: frame numbers where
// single precision no longer tells neighbours apart, the largest frame, records at 0 percent,
// the step back, a ring written all round.
TEST_F(SliceScanReference, RecordPickOutAtTheCornersMatchesThePlainEvaluation) {
    struct Update {
        int frame;
        int percentage;
        int dac;
    };
    struct Case {
        const char* what;
        int frame;
        std::vector<Update> updates;
    };
    const Case cases[] = {
        // 2^24 + 1 and 2^24 convert to the same float.
        {"frames above 2^24",
         16777217,
         {{16777216, 0, 400}, {16777217, 0, 500}, {16777217, 50, 600}}},
        // Record time 2^31 at or before a frame start of 2^31: the mark saturates there.
        {"the largest frame",
         INT32_MAX,
         {{INT32_MAX - 1, 99, 400}, {INT32_MAX, 0, 500}, {INT32_MAX, 10, 600}}},
        // Of two records at 0 percent of one frame the lower slot stays chosen.
        {"two records at 0 percent", 12, {{11, 0, 400}, {11, 0, 500}, {12, 30, 600}}},
        // The next record repeats the chosen DAC one frame later: step back to the previous slot.
        {"step back", 21, {{20, 10, 400}, {20, 50, 500}, {21, 30, 500}, {21, 40, 600}}},
        // Negative percentages place a record of a later frame before the frame start.
        {"negative percentage", 30, {{29, 20, 400}, {31, -150, 500}, {30, 20, 600}}},
        // Seventeen updates: slot 0 rewritten, every slot holding a record.
        {"ring written all round",
         40,
         {{33, 10, 300},
          {33, 60, 310},
          {34, 10, 320},
          {34, 60, 330},
          {35, 10, 340},
          {35, 60, 350},
          {36, 10, 360},
          {36, 60, 370},
          {37, 10, 380},
          {37, 60, 390},
          {38, 10, 400},
          {38, 60, 410},
          {39, 10, 420},
          {39, 60, 430},
          {40, 5, 440},
          {40, 25, 450},
          {40, 45, 460}}},
    };
    fsc_test::LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FSC_Algorithm m(1.05f, 0.15f, 300, 700, 200, 800, 30000, 10000);
        for (const Update& u : c.updates) {
            m.updateDAC(u.frame, u.percentage, u.dac);
        }
        const FrameRecords expected = referenceAfRecords(m, c.frame);
        FrameRecords actual = {};
        m.getAfRecords(c.frame, &actual.startDac, &actual.count, actual.pairs);
        EXPECT_EQ(referenceFrameStartSlot(m, c.frame), m.getBufferIndex_FrameInit(c.frame));
        if (strcmp(c.what, "step back") == 0) {
            // The case does reach the step back: slot 1 is chosen, slot 0 taken.
            EXPECT_EQ(0, m.getBufferIndex_FrameInit(c.frame));
        }
        EXPECT_EQ(expected.startDac, actual.startDac);
        ASSERT_EQ(expected.count, actual.count);
        for (int i = 0; i < expected.count; ++i) {
            EXPECT_EQ(expected.pairs[i][0], actual.pairs[i][0]) << "pair " << i;
            EXPECT_EQ(expected.pairs[i][1], actual.pairs[i][1]) << "pair " << i;
        }
        // And the scales of the frame, the single pass against the plain path.
        const float exposure = 10000.0f;
        PlainFrame frame = plainFrame(m, c.frame, exposure);
        float scales[19];
        m.getImageSlicesScale(c.frame, 3000, 0, 3000, 18, true, exposure, scales);
        for (int i = 0; i < 19; ++i) {
            const float plain =
                plainSampleScale(m, frame, 3000, 0, 3000, 18, samplePosition(i, true), exposure);
            EXPECT_FLOAT_BITS(plain, scales[i]) << "sample " << i;
        }
    }
}

}  // namespace
