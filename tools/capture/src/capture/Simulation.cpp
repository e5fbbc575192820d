// SPDX-License-Identifier: Apache-2.0
// The focus pull as a camera pipeline would drive it: FSCInit, then for every frame the lens
// moves the AF reports for it, followed by the frame's warping, remaining-size and (now and
// then, as an older pipeline still does) deprecated crop-result queries.
#include "capture/Simulation.h"

#include <fsc/NUVFSC.h>
#include <fsc_host/HostPlatform.h>
#include <stdio.h>

#include <cmath>
#include <string>
#include <vector>

#include "capture/ExampleCalibration.h"
#include "common/Format.h"
#include "common/Units.h"

namespace fsc_capture {
namespace {

constexpr long long kMusPerMs = 1000;
constexpr long long kMsPerSecond = 1000;
constexpr long long kSecondsPerMinute = 60;
constexpr long long kMinutesPerHour = 60;

// Synthetic logcat envelope: the clock reads 09:00:00.000 on 01-01 when the capture starts.
constexpr int kLogMonth = 1;
constexpr int kLogDay = 1;
constexpr long long kLogStartHour = 9;
constexpr int kLogPid = 2841;
constexpr int kLogTid = 2907;

constexpr FSC_INIT_STRUCT kCalibration = kExampleCalibration;

constexpr int kFrameCount = 30;               // one second at 30 fps
constexpr long long kFramePeriodMus = 33333;  // 30 fps
constexpr int kExposureMus = 10000;
constexpr int kSweepFirstFrame = 3;  // the lens leaves infinity focus in this frame
constexpr int kSweepLastFrame = 24;  // and reaches macro focus in this one
constexpr int kCropQueryEvery = 10;  // frames between deprecated crop-result queries

// Sensor output, crop window inside it and input-domain image, in pixels.
constexpr FSC_FRAME_INFO_STRUCT kGeometry = {0, 0, 4032, 3024, 16, 12, 4000, 3000, 1920, 1080};

// Moves start at these percents of the frame time span: two moves in every third frame.
const std::vector<int> kOneMove = {35};
const std::vector<int> kTwoMoves = {15, 55};

// Times of the calls within a frame, after the frame starts.
constexpr long long kAfUpdateOffsetMus = 2 * kMusPerMs;
constexpr long long kQueryOffsetMus = 20 * kMusPerMs;
constexpr long long kCallSpacingMus = 300;

// Lens position along the pull, eased in and out, at a time in frames.
int lensTarget(double timeInFrames) {
    const double sweepFrames = kSweepLastFrame - kSweepFirstFrame;
    double x = (timeInFrames - kSweepFirstFrame) / sweepFrames;
    x = x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
    const double eased = x * x * (3.0 - 2.0 * x);
    return static_cast<int>(std::lround(kCalibration.dac_Inf +
                                        eased * (kCalibration.dac_Macro - kCalibration.dac_Inf)));
}

}  // namespace

bool parseLineForm(const std::string& name, LineForm& form) {
    if (name == "stderr") {
        form = LineForm::kHostStderr;
    } else if (name == "threadtime") {
        form = LineForm::kThreadtime;
    } else if (name == "brief") {
        form = LineForm::kBrief;
    } else {
        return false;
    }
    return true;
}

std::string formatCaptureLine(LineForm form, const LibraryLine& line, long long timeMus) {
    std::string text;
    switch (form) {
        case LineForm::kHostStderr:
            text = fsc_common::formatted("%c/%s: %s\n", line.level, line.tag.c_str(),
                                         line.message.c_str());
            break;
        case LineForm::kThreadtime: {
            const long long ms = timeMus / kMusPerMs;
            const long long seconds = ms / kMsPerSecond;
            const long long minutes = seconds / kSecondsPerMinute;
            const long long hours = kLogStartHour + minutes / kMinutesPerHour;
            text = fsc_common::formatted(
                "%02d-%02d %02lld:%02lld:%02lld.%03lld %5d %5d %c %-8s: %s\n", kLogMonth, kLogDay,
                hours, minutes % kMinutesPerHour, seconds % kSecondsPerMinute, ms % kMsPerSecond,
                kLogPid, kLogTid, line.level, line.tag.c_str(), line.message.c_str());
            break;
        }
        case LineForm::kBrief:
            text = fsc_common::formatted("%c/%-8s(%5d): %s\n", line.level, line.tag.c_str(),
                                         kLogPid, line.message.c_str());
            break;
    }
    return text;
}

CaptureRecorder::CaptureRecorder(LineForm form) : form_(form) {
    log_.setObserver(&CaptureRecorder::observe, this);
}

void CaptureRecorder::observe(void* context, const LibraryLine& line) {
    CaptureRecorder& recorder = *static_cast<CaptureRecorder*>(context);
    recorder.text_ += formatCaptureLine(recorder.form_, line, recorder.timeMus_);
}

std::string simulateFocusPull(LineForm form) {
    fscHostClearProperties();
    fscHostSetProperty(kDebugEnableKey, "1");
    CaptureRecorder recorder(form);

    NUVFSC* fsc = NUVFSC::createInstance();
    FSC_INIT_STRUCT init = kCalibration;
    fsc->FSCInit(&init);

    const double span = kCalibration.readout_time_mus + kExposureMus;
    const double moveFrames = kCalibration.af_time_mus / span;  // a move's length, in frames
    for (int frame = 0; frame < kFrameCount; ++frame) {
        long long time = frame * kFramePeriodMus + kAfUpdateOffsetMus;
        if (frame >= kSweepFirstFrame && frame <= kSweepLastFrame) {
            const std::vector<int>& percents = frame % 3 == 0 ? kTwoMoves : kOneMove;
            for (int percent : percents) {
                recorder.setTime(time);
                time += kCallSpacingMus;
                // Each move aims where the pull should be once the move is over.
                FSC_AF_UPDATE_STRUCT move = {
                    frame, percent,
                    lensTarget(frame + percent / fsc_common::kPercent + moveFrames)};
                fsc->FSCFeatureCtrl(FSC_FEATURE_SET_AF_UPDATE_INFO, &move, nullptr);
            }
        }

        time = frame * kFramePeriodMus + kQueryOffsetMus;
        FSC_FRAME_INFO_STRUCT info = kGeometry;
        info.requestFrameNum = frame;
        info.exposureTime_mus = kExposureMus;
        recorder.setTime(time);
        FSC_SCALE_LIST_STRUCT scales;
        fsc->FSCFeatureCtrl(FSC_FEATURE_GET_WARPING_RESULT_INFO, &info, &scales);
        recorder.setTime(time + kCallSpacingMus);
        FSC_SCALE_QUERY_STRUCT query = {frame, kExposureMus, info.h_sensor_out, info.y_sensor_crop,
                                        info.h_sensor_crop};
        float ratio = 0.0f;
        fsc->FSCFeatureCtrl(FSC_FEATURE_GET_CROP_REMAIN_SIZE_RATIO, &query, &ratio);
        if (frame % kCropQueryEvery == 0) {
            recorder.setTime(time + 2 * kCallSpacingMus);
            FSC_CROP_RESULT_STRUCT crop;
            fsc->FSCFeatureCtrl(FSC_FEATURE_GET_CROP_RESULT_INFO, &info, &crop);
        }
    }
    recorder.setTime(kFrameCount * kFramePeriodMus);
    fsc->destroyInstance();
    fscHostClearProperties();
    return recorder.text();
}

}  // namespace fsc_capture
