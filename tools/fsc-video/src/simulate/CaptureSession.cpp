// SPDX-License-Identifier: Apache-2.0
// The capture session, driven through the public interface only, as a device drives it.
// The recorder stamps each call with the time at which a pipeline would make it (an AF update
// when its move starts, the queries once the frame is read out), though the host stand-in's
// line form shows no time.
#include "simulate/CaptureSession.h"

#include <fsc_host/HostPlatform.h>
#include <stdio.h>

#include <cmath>

#include "capture/LibraryLog.h"
#include "capture/Simulation.h"
#include "common/Format.h"
#include "simulate/render/RollingShutter.h"

namespace fsc_video {
namespace {

constexpr const char* kDebugOn = "1";

long long wholeMus(double timeMus) {
    return std::llround(timeMus);
}

class Session {
  public:
    explicit Session(std::string& error) : error_(error) {}

    bool check(FSC_RESULT result, FSC_RESULT expected, const char* what, int frame) {
        if (result == expected) {
            return true;
        }
        const std::string text = fsc_common::formatted(
            "the library returned 0x%08X for %s of frame %d", result, what, frame);
        error_ = text;
        return false;
    }

  private:
    std::string& error_;
};

}  // namespace

FSC_FRAME_INFO_STRUCT simulatedFrameInfo(const SimulateOptions& options, int frame) {
    const int w = options.width;
    const int h = options.height;
    return FSC_FRAME_INFO_STRUCT{frame, options.exposureTime_mus, w, h, 0, 0, w, h, w, h};
}

FSC_AF_UPDATE_STRUCT streamStartUpdate(const SimulateOptions& options) {
    return FSC_AF_UPDATE_STRUCT{0, 0, options.calibration.dac_Inf};
}

bool recordCaptureSession(const SimulateOptions& options, const std::vector<LensMove>& moves,
                          std::string& capture, std::string& error) {
    const FrameClock clock = frameClockFor(options);
    fscHostClearProperties();
    fscHostSetProperty(fsc_capture::kDebugEnableKey, kDebugOn);
    bool ok = true;
    {
        fsc_capture::CaptureRecorder recorder(fsc_capture::LineForm::kHostStderr);
        Session session(error);
        NUVFSC* fsc = NUVFSC::createInstance();
        FSC_INIT_STRUCT init = initStructOf(options.calibration);
        ok = session.check(fsc->FSCInit(&init), FSC_OK, "FSCInit", 0);
        FSC_AF_UPDATE_STRUCT start = streamStartUpdate(options);
        ok = ok &&
             session.check(fsc->FSCFeatureCtrl(FSC_FEATURE_SET_AF_UPDATE_INFO, &start, nullptr),
                           FSC_OK, "the stream-start AF update", 0);
        size_t nextMove = 0;
        for (int frame = 0; ok && frame < options.frames; ++frame) {
            // The moves come in time order; those of this frame are reported now.
            while (ok && nextMove < moves.size() && moves[nextMove].frame == frame) {
                const LensMove& move = moves[nextMove++];
                recorder.setTime(wholeMus(clock.percentMus(move.frame, move.percent)));
                FSC_AF_UPDATE_STRUCT update = {move.frame, move.percent, move.targetDac};
                ok = session.check(
                    fsc->FSCFeatureCtrl(FSC_FEATURE_SET_AF_UPDATE_INFO, &update, nullptr), FSC_OK,
                    "an AF update", frame);
            }
            recorder.setTime(wholeMus(clock.frameEndMus(frame)));
            FSC_FRAME_INFO_STRUCT info = simulatedFrameInfo(options, frame);
            FSC_SCALE_LIST_STRUCT scales;
            ok = ok && session.check(
                           fsc->FSCFeatureCtrl(FSC_FEATURE_GET_WARPING_RESULT_INFO, &info, &scales),
                           FSC_OK, "the warping query", frame);
            // The crop-result feature is deprecated: it fills its record and still answers
            // that it is unsupported.
            FSC_CROP_RESULT_STRUCT crop;
            ok = ok &&
                 session.check(fsc->FSCFeatureCtrl(FSC_FEATURE_GET_CROP_RESULT_INFO, &info, &crop),
                               FSC_ERR_UNSUPPORTED_FEATURE, "the crop-result query", frame);
            FSC_SCALE_QUERY_STRUCT query = {frame, info.exposureTime_mus, info.h_sensor_out,
                                            info.y_sensor_crop, info.h_sensor_crop};
            float ratio = 0.0f;
            ok = ok && session.check(fsc->FSCFeatureCtrl(FSC_FEATURE_GET_CROP_REMAIN_SIZE_RATIO,
                                                         &query, &ratio),
                                     FSC_OK, "the remaining-size query", frame);
        }
        recorder.setTime(wholeMus(clock.frameEndMus(options.frames)));
        fsc->destroyInstance();
        capture = recorder.text();
    }
    fscHostClearProperties();
    return ok;
}

}  // namespace fsc_video
