// SPDX-License-Identifier: Apache-2.0
// Cross-architecture consistency: a fixed set of captures driven through the public interface,
// every result code and every out record byte folded into one FNV-1a 64 digest.
//
// The committed digest is our own code compared with itself, on purpose: it was produced by
// this program on x86-64, and the same program must produce it on aarch64 (and under every
// compiler and sanitizer configuration the suite builds). A difference means that some result
// is not bit-identical across CPUs or builds, for instance a contracted a*b+c. The numbers
// themselves are checked against hand-worked values by the unit tests, not here.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "fsc/NUVFSC.h"
#include "platform/PropertyKeys.h"
#include "support/LogCapture.h"

namespace {

constexpr uint64_t kExpectedDigest = 0x92961fea97feda8aull;

constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x00000100000001b3ull;
constexpr unsigned char kUnwrittenByte = 0xA5;  // fills every out record before each call
constexpr size_t kOutBytes = sizeof(FSC_SCALE_LIST_STRUCT);  // the largest out record

class Digest {
  public:
    void add(const void* data, size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) {
            value_ = (value_ ^ bytes[i]) * kFnvPrime;
        }
    }
    void addWord(uint32_t word) {
        // Little-endian on both CPUs, so the bytes are taken as they lie in memory.
        add(&word, sizeof(word));
    }
    uint64_t value() const { return value_; }

  private:
    uint64_t value_ = kFnvOffsetBasis;
};

// One capture on one instance: every call's feature ID, result and whole out buffer go into
// the digest.
class Capture {
  public:
    explicit Capture(Digest& digest) : digest_(digest), fsc_(NUVFSC::createInstance()) {}
    ~Capture() { fsc_->destroyInstance(); }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    void init(FSC_INIT_STRUCT init) { digest_.addWord(fsc_->FSCInit(&init)); }

    void call(unsigned featureID, const void* in, bool withOut = true) {
        unsigned char out[kOutBytes];
        memset(out, kUnwrittenByte, sizeof(out));
        const FSC_RESULT result =
            fsc_->FSCFeatureCtrl(featureID, const_cast<void*>(in), withOut ? out : nullptr);
        digest_.addWord(featureID);
        digest_.addWord(result);
        digest_.add(out, sizeof(out));
    }

    void setMaxCroppedRatio(int ratio) {
        const FSC_DAC_TO_SCALE_STRUCT record = {ratio};
        call(FSC_FEATURE_SET_DAC_TO_SCALE_INFO, &record);
    }

    void move(int frame, int percent, int dac) {
        const FSC_AF_UPDATE_STRUCT record = {frame, percent, dac};
        call(FSC_FEATURE_SET_AF_UPDATE_INFO, &record);
    }

    // Every get feature for one frame with one geometry, then the frame-independent ones.
    void queryFrame(int frame, int exposure_mus, const FSC_CROP_GEOMETRY_STRUCT& g) {
        const FSC_FRAME_INFO_STRUCT info = {
            frame,           exposure_mus,    g.w_sensor_out,  g.h_sensor_out, g.x_sensor_crop,
            g.y_sensor_crop, g.w_sensor_crop, g.h_sensor_crop, g.w_input,      g.h_input};
        const FSC_SCALE_QUERY_STRUCT query = {frame, exposure_mus, g.h_sensor_out, g.y_sensor_crop,
                                              g.h_sensor_crop};
        call(FSC_FEATURE_GET_CROP_RESULT_INFO, &info);
        call(FSC_FEATURE_GET_WARPING_RESULT_INFO, &info);
        call(FSC_FEATURE_GET_IMAGE_SCALE_INFO, &query);
        call(FSC_FEATURE_GET_MIN_CROP_INFO, &g);
        call(FSC_FEATURE_GET_MAX_SCALE_INFO, nullptr);
        call(FSC_FEATURE_GET_CROP_REMAIN_SIZE_RATIO, &query);
    }

    // Pointer checks, unknown IDs and the version: no arithmetic, but part of the contract.
    void queryEdges() {
        const FSC_SCALE_QUERY_STRUCT query = {0, 0, 0, 0, 0};
        call(FSC_FEATURE_GET_VERSION, nullptr);
        call(FSC_FEATURE_GET_IMAGE_SCALE_INFO, nullptr);
        call(FSC_FEATURE_GET_CROP_REMAIN_SIZE_RATIO, &query, false);
        call(FSC_FEATURE_SET_AF_UPDATE_INFO, nullptr);
        call(0, &query);
        call(10, &query);
        call(0xFFFFFFFFu, nullptr);
    }

  private:
    Digest& digest_;
    NUVFSC* fsc_;
};

// Geometries: a 4:3 sensor with a centred crop scaled down to the input, a full-sensor crop
// with an odd input size, and a degenerate one of zero and negative sizes.
constexpr FSC_CROP_GEOMETRY_STRUCT kGeometries[] = {
    {4000, 3000, 200, 150, 3600, 2700, 1920, 1440},
    {4032, 3024, 0, 0, 4032, 3024, 4031, 3023},
    {0, -1, -7, 9, 0, -3000, 0, 1},
};

// Exposure times in µs: short, as long as the readout, none, and negative.
constexpr int kExposures[] = {1000, 33000, 0, -5000};

// A lens-move sequence: a sweep over several frames with up to five moves in one frame (more
// than the four a frame can hold), moves at 0 % and past 100 %, a negative percentage, a repeat
// of the previous target in the next frame, DAC codes outside the table, and more than 16
// updates so the ring wraps.
struct Move {
    int frame;
    int percent;
    int dac;
};
constexpr Move kMoves[] = {
    {10, 0, 300},   {10, 40, 450},  {11, 20, 600},   {11, 60, 650}, {11, 80, 700},
    {11, 90, 720},  {11, 95, 760},  {12, 0, 760},    {12, 50, 500}, {13, 150, 900},
    {13, -20, 100}, {14, 30, -400}, {14, 30, 99999}, {15, 10, 350}, {16, 100, 350},
    {17, 50, 800},  {17, 50, 800},  {18, 5, 420},    {19, 70, 610}, {20, 25, 200},
};

void runSweep(Capture& capture, int firstFrame, int lastFrame) {
    for (const Move& move : kMoves) {
        capture.move(move.frame, move.percent, move.dac);
    }
    for (int frame = firstFrame; frame <= lastFrame; ++frame) {
        const FSC_CROP_GEOMETRY_STRUCT& g = kGeometries[frame % 3];
        capture.queryFrame(frame, kExposures[frame % 4], g);
    }
}

struct Calibration {
    const char* what;
    FSC_INIT_STRUCT init;
};
const Calibration kCalibrations[] = {
    // A typical lens: 1.05 magnification ratio, 15 % crop, DAC range inside the calibration.
    {"typical", {10500, 1500, 300, 700, 200, 800, 30000, 10000}},
    // No lens move time: every move is a step.
    {"instant moves", {10800, 2000, 250, 750, 100, 900, 33000, 0}},
    // dac_Inf equal to dac_Macro: the lens model divides by zero.
    {"equal DAC codes", {10500, 1500, 500, 500, 200, 800, 30000, 10000}},
    // af_table_start above af_table_end: every move is held to the start.
    {"inverted table", {10500, 1500, 300, 700, 800, 200, 30000, 10000}},
    // All zero.
    {"zero", {0, 0, 0, 0, 0, 0, 0, 0}},
    // Extremes of the int32 range.
    {"extremes", {-10000, 20000, INT32_MIN, INT32_MAX, -5, 5, INT32_MAX, -1}},
    // Ratio 1.0 and a crop of 100 %: the crop cap falls back to 1.0.
    {"unit ratio", {10000, 10000, 300, 700, 200, 800, 33000, 8000}},
};

uint64_t runAllCaptures() {
    Digest digest;
    fsc_test::PropertyScope properties;

    for (const Calibration& calibration : kCalibrations) {
        Capture capture(digest);
        capture.call(FSC_FEATURE_GET_MAX_SCALE_INFO, nullptr);  // before FSCInit
        capture.init(calibration.init);
        capture.queryEdges();
        capture.queryFrame(9, 20000, kGeometries[0]);  // no AF history yet
        runSweep(capture, 9, 21);
        // A new crop ratio, a degenerate one, and back.
        capture.setMaxCroppedRatio(500);
        capture.queryFrame(12, 20000, kGeometries[0]);
        capture.setMaxCroppedRatio(-1);
        capture.queryFrame(12, 20000, kGeometries[0]);
        // A second FSCInit starts over with an empty AF history.
        capture.init(calibration.init);
        capture.queryFrame(12, 20000, kGeometries[0]);
    }

    // Debug overrides: calibration properties re-read at every AF update.
    struct Override {
        const char* what;
        const char* values[fsc::kOverrideKeyCount];  // in fsc::kOverrideKeys order; null: unset
    };
    const Override overrides[] = {
        // A plausible recalibration.
        {"recalibrated", {"1.08", "0.2", "250", "750", "100", "900", "5000"}},
        // None set: the model is rebuilt from the globals alone.
        {"unset", {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
        // Texts that are not numbers, an overflowing float, NaN and an inverted table.
        {"odd texts", {"abc", "1e40", "nan", "-2147483649", "900", "100", "-0"}},
    };
    for (const Override& override : overrides) {
        fscHostClearProperties();
        fscHostSetProperty(fsc_test::kDebugEnableKey, "1");
        fscHostSetProperty(fsc_test::kLogLevelKey, "1");
        for (int i = 0; i < fsc::kOverrideKeyCount; ++i) {
            if (override.values[i] != nullptr) {
                fscHostSetProperty(fsc::kOverrideKeys[i], override.values[i]);
            }
        }
        Capture capture(digest);
        capture.init(kCalibrations[0].init);
        runSweep(capture, 9, 21);
        capture.setMaxCroppedRatio(1000);
        capture.queryFrame(15, 20000, kGeometries[1]);
    }

    // Two instances side by side share the process-wide calibration globals.
    fscHostClearProperties();
    fscHostSetProperty(fsc_test::kDebugEnableKey, "1");
    {
        Capture first(digest);
        Capture second(digest);
        first.init(kCalibrations[0].init);
        second.init(kCalibrations[1].init);
        first.move(5, 0, 400);
        second.move(5, 50, 600);
        first.queryFrame(5, 10000, kGeometries[0]);
        second.queryFrame(5, 10000, kGeometries[0]);
    }
    return digest.value();
}

TEST(CaptureDigest, EqualsTheCommittedDigest) {
    fsc_test::LogCapture quiet;  // thousands of lines; none is part of the digest
    const uint64_t digest = runAllCaptures();
    EXPECT_EQ(digest, kExpectedDigest)
        << "capture digest 0x" << std::hex << digest << ", committed 0x" << kExpectedDigest;
}

TEST(CaptureDigest, IsTheSameOnASecondRun) {
    fsc_test::LogCapture quiet;
    EXPECT_EQ(runAllCaptures(), runAllCaptures());
}

}  // namespace
