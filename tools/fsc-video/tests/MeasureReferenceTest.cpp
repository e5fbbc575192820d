// SPDX-License-Identifier: Apache-2.0
// measure against a reference frame other than the first: a focus pull measured against its
// last frame, where the lens rests at af_table_start, checked against the renderer's own row
// magnifications (what simulate renders the frames from), never against the estimator.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "ExitStatus.h"
#include "VideoTestSupport.h"
#include "common/Units.h"
#include "measure/MeasureCommand.h"
#include "simulate/render/MovePlan.h"

namespace {

using fsc_common::kPpm;
using fsc_video::kBandCount;
using fsc_video::kBandNames;
using fsc_video::kWholeFrame;
using BandRatios = std::array<double, kBandCount>;

TEST(MeasureReference, APullAgainstItsLastFrameMatchesTheRenderedRows) {
    // The small pull at 640 x 480, where the estimator is within a few tens of ppm on a still
    // zoom (at 320 x 240 its top band is off by some hundreds).
    const std::string dir = fsc_video_test::tempDir("reference");
    fsc_video::SimulateOptions pull = fsc_video_test::smallPullOptions(dir);
    pull.width = 640;
    pull.height = 480;
    ASSERT_EQ(fsc_video::runSimulate(pull), fsc_video::kExitOk);
    fsc_video::Recording recording;
    std::string error;
    ASSERT_TRUE(fsc_video::planRecording(pull, recording, error)) << error;

    // Frame 11 rests at af_table_start (the last move is frame 10's), so every row of the
    // reference has one magnification, and a band's ratio to it is the mean of its rows' ratios.
    // Frame 0 rests at dac_Inf, 1.27 % above it.
    const int reference = 11;
    double dac = 0.0;
    ASSERT_TRUE(recording.frameRests(reference, dac));
    const std::vector<double> referenceRows = recording.rowMagnifications(reference);
    // The band rows of 480, by hand: 480 / 5 = 96 rows a band, the middle one from
    // (480 - 96) / 2 = 192, the bottom one from 480 - 96 = 384; the whole frame.
    const int firstRow[kBandCount] = {0, 192, 384, 0};
    const int rowCount[kBandCount] = {96, 96, 96, 480};
    std::vector<BandRatios> truth;
    for (int k = 0; k < pull.frames; ++k) {
        const std::vector<double> rows = recording.rowMagnifications(k);
        BandRatios ratio = {};
        for (int b = 0; b < kBandCount; ++b) {
            double sum = 0.0;
            for (int r = firstRow[b]; r < firstRow[b] + rowCount[b]; ++r) {
                sum += rows[r] / referenceRows[r];
            }
            ratio[b] = sum / rowCount[b];
        }
        truth.push_back(ratio);
    }

    fsc_video::MeasureOptions options;
    options.videoPath = dir + "/raw.mkv";
    options.reference = reference;
    fsc_video::Measurement m;
    ASSERT_EQ(fsc_video::measureVideo(options, m), fsc_video::kExitOk);
    ASSERT_EQ(m.failedFrames, 0);
    EXPECT_EQ(m.reference, reference);
    ASSERT_EQ(m.frames.size(), truth.size());

    // Every frame against frame 11, not frame 0: against frame 0 every ratio would be about
    // 1.3 % lower. Within 500 ppm in each band: a band that a move crosses holds rows up to 1.3 %
    // apart, which the affine registration follows only on average. The whole frame, whose rows
    // a move spreads by several percent, only where the lens rests: frames 0 and 11, within
    // 100 ppm.
    for (int k = 0; k < pull.frames; ++k) {
        for (int b = 0; b < kBandCount; ++b) {
            if (b == kWholeFrame && !recording.frameRests(k, dac)) {
                continue;
            }
            const double tolerancePpm = b == kWholeFrame ? 100.0 : 500.0;
            EXPECT_NEAR(m.frames[k].scale[b], truth[k][b], tolerancePpm / kPpm)
                << "frame " << k << ", " << kBandNames[b] << " band";
        }
    }

    // The summary: peak and RMS of |ratio - 1| over every frame but the reference, from the
    // truth; within 50 ppm in each band. Leaving out frame 0 (12 658 ppm) in place of frame 11
    // (none) would lower the top band's RMS from 40 336 to sqrt((11 x 40 336^2 - 12 658^2) / 11)
    // = 40 155 ppm.
    for (int b = 0; b < kBandCount; ++b) {
        if (b == kWholeFrame) {
            continue;  // its frames with a move, as above
        }
        double peak = 0.0;
        double squares = 0.0;
        for (int k = 0; k < pull.frames; ++k) {
            if (k != reference) {
                const double ppm = (truth[k][b] - 1.0) * kPpm;
                peak = std::max(peak, std::fabs(ppm));
                squares += ppm * ppm;
            }
        }
        EXPECT_NEAR(m.bands[b].peakPpm, peak, 50.0) << kBandNames[b] << " band";
        EXPECT_NEAR(m.bands[b].rmsPpm, std::sqrt(squares / (pull.frames - 1)), 50.0)
            << kBandNames[b] << " band";
    }
}

}  // namespace
