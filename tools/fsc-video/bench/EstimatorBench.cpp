// SPDX-License-Identifier: Apache-2.0
// fsc-video-estimator-bench: the cost of one frame's registration on a 1920 x 1080 frame in the
// three row bands and the whole frame that `measure` takes, against the library's 18 slices as
// row bands that `calibrate` takes to fit the lens's timing, on the same machine in the same
// run, on one thread. A benchmark, not a test: it prints.
#include <stdio.h>

#include <chrono>
#include <vector>

#include "estimator/MagnificationEstimator.h"
#include "pool/WorkerPool.h"
#include "simulate/render/Chart.h"
#include "simulate/render/Renderer.h"

namespace {

constexpr int kWidth = 1920;  // pixels
constexpr int kHeight = 1080;
constexpr int kSlices = 18;  // the library's slices between its 19 boundary scales
constexpr int kRepeats = 10;
constexpr double kZoom = 1.01;
constexpr double kNoiseSigma = 1.0;  // grey levels
constexpr double kMsPerSecond = 1000.0;

template <typename Estimate>
double millisecondsPerFrame(Estimate estimate) {
    estimate();  // warm-up: first-touch allocations
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRepeats; ++i) {
        estimate();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() * kMsPerSecond / kRepeats;
}

}  // namespace

int main() {
    const fsc_video::OneOpenCvThread oneThread;  // one registration per core, as the pool runs them
    const fsc_video::Scene scene = fsc_video::makeChart(cv::Size(kWidth, kHeight));
    const cv::Mat reference = fsc_video::renderStill(scene, 1.0, kNoiseSigma, 1);
    const cv::Mat frame = fsc_video::renderStill(scene, kZoom, kNoiseSigma, 2);
    const fsc_video::MagnificationEstimator estimator(reference);
    const std::vector<fsc_video::BandRows> slices = fsc_video::sliceBands(kSlices, kHeight);
    const double three = millisecondsPerFrame([&] { estimator.estimate(frame); });
    const double eighteen =
        millisecondsPerFrame([&] { estimator.estimateRowBands(frame, slices); });
    printf("estimator on a %dx%d frame, one thread, mean of %d:\n", kWidth, kHeight, kRepeats);
    printf("  top, middle, bottom and whole frame: %8.1f ms\n", three);
    printf("  %d slice bands:                      %8.1f ms (%.2f times)\n", kSlices, eighteen,
           eighteen / three);
    return 0;
}
