// SPDX-License-Identifier: Apache-2.0
// Recordings made from a simulated focus pull by rewriting its PNG frames, as a phone records
// one (a late start, dropped or repeated frames), the pull they are made from with its frames
// compensated as rendered, and the largest breathing peak measured on a video: shared by the
// pairing and the report tests.
#ifndef FSC_VIDEO_TESTS_REWRITTEN_RECORDING_H
#define FSC_VIDEO_TESTS_REWRITTEN_RECORDING_H

#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "ExitStatus.h"
#include "VideoTestSupport.h"
#include "measure/MeasureCommand.h"

namespace fsc_video_test {

// The frames from `from` to `to`, both included.
inline std::vector<long> frameRun(long from, long to) {
    std::vector<long> frames;
    for (long j = from; j <= to; ++j) {
        frames.push_back(j);
    }
    return frames;
}

inline std::vector<long> joinRuns(std::vector<std::vector<long>> parts) {
    std::vector<long> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// DIR holding frames[k] of SOURCE (a directory of PNG frames) as its k-th frame.
inline std::string rewriteFrames(const std::string& source, const std::string& dir,
                                 const std::vector<long>& frames) {
    std::filesystem::create_directories(dir);
    char name[32];
    for (size_t k = 0; k < frames.size(); ++k) {
        snprintf(name, sizeof(name), "/%05ld.png", frames[k]);
        const cv::Mat picture = cv::imread(source + name, cv::IMREAD_UNCHANGED);
        snprintf(name, sizeof(name), "/%05zu.png", k);
        EXPECT_TRUE(cv::imwrite(dir + name, picture));
    }
    return dir;
}

// A focus pull of 30 PNG frames simulated into DIR/pull, and compensated frame by frame as it
// was rendered (--frame-offset 0) into DIR/paired: the hand-paired frames.
struct SimulatedPull {
    std::string capture;
    std::string raw;
    std::string handPaired;
};
inline SimulatedPull simulatePngPull(const std::string& dir) {
    fsc_video::SimulateOptions pull = smallPullOptions(dir + "/pull");
    pull.frames = 30;
    pull.png = true;
    EXPECT_EQ(fsc_video::runSimulate(pull), fsc_video::kExitOk);
    const SimulatedPull made{pull.outputDir + "/capture.log", pull.outputDir + "/raw",
                             dir + "/paired"};
    std::filesystem::create_directories(made.handPaired);
    EXPECT_EQ(runTool("compensate " + made.capture + " " + made.raw + " -o " + made.handPaired +
                      " --frame-offset 0")
                  .status,
              fsc_video::kExitOk);
    return made;
}

// The largest peak of |m - 1| over the bands, ppm.
inline double peakPpm(const std::string& video) {
    fsc_video::MeasureOptions options;
    options.videoPath = video;
    fsc_video::Measurement m;
    EXPECT_EQ(fsc_video::measureVideo(options, m), fsc_video::kExitOk) << video;
    double peak = 0.0;
    for (const fsc_video::BandSummary& band : m.bands) {
        peak = std::max(peak, band.peakPpm);
    }
    return peak;
}

}  // namespace fsc_video_test

#endif  // FSC_VIDEO_TESTS_REWRITTEN_RECORDING_H
