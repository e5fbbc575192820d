// SPDX-License-Identifier: Apache-2.0
// fsc-video-bench: frames per second of `compensate --mode warp` on 1920 x 1080 frames (the
// per-frame maps built from the warping scale list, then cv::remap), next to one plain
// cv::warpAffine of the same frame (one magnification for the whole frame, the same bilinear
// interpolation), on the same machine in the same run. A benchmark, not a test: it prints.
//
// The frame's scale list comes from the library: a session with two lens moves, the second
// inside the frame's readout, asked for the frame's warping list and maximum scale.
#include <fsc/NUVFSC.h>
#include <stdio.h>

#include <chrono>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "capture/ExampleCalibration.h"
#include "capture/LibraryLog.h"
#include "compensate/FrameCompensation.h"
#include "pairing/QueriedFrames.h"
#include "simulate/render/Chart.h"
#include "simulate/render/Renderer.h"

namespace {

constexpr int kWidth = 1920;  // pixels
constexpr int kHeight = 1080;
constexpr int kFrame = 40;
constexpr int kExposureMus = 10000;  // µs
constexpr int kRepeats = 200;
constexpr int kWarmUp = 10;
constexpr double kNoiseSigma = 1.0;  // grey levels
constexpr uint64_t kNoiseSeed = 7;

fsc_video::QueriedFrame libraryFrame() {
    fsc_capture::LibraryLog quiet;  // the library's lines stay off the terminal
    NUVFSC* fsc = NUVFSC::createInstance();
    FSC_INIT_STRUCT init = fsc_capture::kExampleCalibration;
    fsc->FSCInit(&init);
    FSC_AF_UPDATE_STRUCT moves[] = {{kFrame - 1, 50, 400}, {kFrame, 30, 600}};
    for (FSC_AF_UPDATE_STRUCT& move : moves) {
        fsc->FSCFeatureCtrl(FSC_FEATURE_SET_AF_UPDATE_INFO, &move, nullptr);
    }
    fsc_video::QueriedFrame q;
    q.frame = {kFrame, kExposureMus, kWidth, kHeight, 0, 0, kWidth, kHeight, kWidth, kHeight};
    q.hasGeometry = true;
    fsc->FSCFeatureCtrl(FSC_FEATURE_GET_WARPING_RESULT_INFO, &q.frame, &q.scaleList);
    fsc->FSCFeatureCtrl(FSC_FEATURE_GET_MAX_SCALE_INFO, nullptr, &q.maxScale);
    FSC_SCALE_QUERY_STRUCT scale = {kFrame, kExposureMus, kHeight, 0, kHeight};
    fsc->FSCFeatureCtrl(FSC_FEATURE_GET_IMAGE_SCALE_INFO, &scale, &q.meanScale);
    fsc->destroyInstance();
    return q;
}

template <typename Work>
double framesPerSecond(Work work) {
    for (int i = 0; i < kWarmUp; ++i) {
        work();
    }
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRepeats; ++i) {
        work();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return kRepeats / seconds;
}

}  // namespace

int main() {
    const cv::Size size(kWidth, kHeight);
    const cv::Mat frame =
        fsc_video::renderStill(fsc_video::makeChart(size), 1.0, kNoiseSigma, kNoiseSeed);
    const fsc_video::QueriedFrame q = libraryFrame();
    cv::Mat warped;
    const double warpFps = framesPerSecond([&] { fsc_video::warpFrame(frame, q, warped); });

    const double m = q.maxScale / q.meanScale;
    const double cx = (kWidth - 1) * 0.5;
    const double cy = (kHeight - 1) * 0.5;
    const cv::Matx23d affine(m, 0.0, cx * (1.0 - m), 0.0, m, cy * (1.0 - m));
    cv::Mat plain;
    const double affineFps = framesPerSecond([&] {
        cv::warpAffine(frame, plain, affine, size, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    });
    printf(
        "compensate --mode warp, %dx%d 8-bit grey, %d threads: %.1f frames/s (maps from the "
        "scale list + cv::remap)\n",
        kWidth, kHeight, cv::getNumThreads(), warpFps);
    printf("one plain cv::warpAffine of the same frame:            %.1f frames/s\n", affineFps);
    printf("warp takes %.2f times as long as cv::warpAffine\n", affineFps / warpFps);
    return 0;
}
