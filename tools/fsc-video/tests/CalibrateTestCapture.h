// SPDX-License-Identifier: Apache-2.0
// Captures for the calibrate tests, recorded from the library itself while a test drives it
// like a camera pipeline with the debug switch on: FSCInit, then per frame its AF updates and
// a warping and a crop query with the whole-sensor geometry.
#ifndef FSC_VIDEO_TESTS_CALIBRATE_TEST_CAPTURE_H
#define FSC_VIDEO_TESTS_CALIBRATE_TEST_CAPTURE_H

#include <fsc/NUVFSC.h>
#include <fsc_host/HostPlatform.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "calibrate/RestingFrames.h"
#include "capture/Capture.h"
#include "capture/LibraryLog.h"
#include "capture/Simulation.h"

namespace fsc_video_test {

constexpr FSC_INIT_STRUCT kCalibrationA = {10500, 1500, 300, 700, 200, 800, 30000, 10000};
constexpr int kExposure_mus = 10000;

struct Frame {
    int requestFrameNum;
    std::vector<FSC_AF_UPDATE_STRUCT> updates;  // reported before the frame's queries
};

inline std::string recordCapture(const FSC_INIT_STRUCT& calibration,
                                 const std::vector<Frame>& frames, int width = 320,
                                 int height = 240,
                                 fsc_capture::LineForm form = fsc_capture::LineForm::kHostStderr) {
    fscHostClearProperties();
    fscHostSetProperty(fsc_capture::kDebugEnableKey, "1");
    std::string text;
    {
        fsc_capture::CaptureRecorder recorder(form);
        NUVFSC* fsc = NUVFSC::createInstance();
        FSC_INIT_STRUCT init = calibration;
        fsc->FSCInit(&init);
        for (const Frame& frame : frames) {
            for (FSC_AF_UPDATE_STRUCT update : frame.updates) {
                fsc->FSCFeatureCtrl(FSC_FEATURE_SET_AF_UPDATE_INFO, &update, nullptr);
            }
            FSC_FRAME_INFO_STRUCT info = {frame.requestFrameNum,
                                          kExposure_mus,
                                          width,
                                          height,
                                          0,
                                          0,
                                          width,
                                          height,
                                          width,
                                          height};
            FSC_SCALE_LIST_STRUCT list;
            fsc->FSCFeatureCtrl(FSC_FEATURE_GET_WARPING_RESULT_INFO, &info, &list);
            FSC_CROP_RESULT_STRUCT crop;
            fsc->FSCFeatureCtrl(FSC_FEATURE_GET_CROP_RESULT_INFO, &info, &crop);
        }
        fsc->destroyInstance();
        text = recorder.text();
    }
    fscHostClearProperties();
    return text;
}

inline fsc_capture::Capture readText(const std::string& text) {
    std::istringstream stream(text);
    return fsc_capture::readCapture(stream);
}

// The resting frames of a capture given as text, through a file as calibrate reads it.
inline fsc_video::RestingSelection selectResting(const std::string& text) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("fsc_video_calibrate_capture_" + std::to_string(getpid()) + ".log"))
                                 .string();
    {
        std::ofstream file(path, std::ios::binary);
        file << text;
    }
    fsc_video::RestingSelection selection;
    std::string error;
    const fsc_video::CaptureLoad load =
        fsc_video::selectRestingFramesAt(path, readText(text), selection, error);
    std::filesystem::remove(path);
    EXPECT_EQ(load, fsc_video::CaptureLoad::kOk) << error;
    return selection;
}

}  // namespace fsc_video_test

#endif  // FSC_VIDEO_TESTS_CALIBRATE_TEST_CAPTURE_H
