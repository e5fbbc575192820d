// SPDX-License-Identifier: Apache-2.0
// The magnification estimator against zooms it did not make: still frames of the built-in
// chart rendered by the renderer at a known magnification (its own supersampled resampling,
// independent of the registration), a frame whose rows are magnified more from top to bottom
// (as a lens moving during the readout makes them), and a picture without texture, which it
// must refuse; the rows each band covers, worked out by hand from the band rule; and memory
// that runs out during the registrations of several frames at once.
#include <gtest/gtest.h>
#include <math.h>

#include <atomic>
#include <vector>

#include "common/Units.h"
#include "estimator/MagnificationEstimator.h"
#include "simulate/render/Chart.h"
#include "simulate/render/Renderer.h"

namespace {

using fsc_common::kPpm;

TEST(Estimator, RecoversAKnownZoomWithinFiftyMillionthsInEveryBand) {
    // The default frame size and noise of simulate; 1.02 is the zoom the estimator's goal
    // names, 0.99375 the scale of af_table_start against dac_Inf (a frame smaller than the
    // reference, its edges showing scene the reference lacks).
    const fsc_video::Scene scene = fsc_video::makeChart(cv::Size(1280, 720));
    const cv::Mat reference = fsc_video::renderStill(scene, 1.0, 1.0, 11);
    const fsc_video::MagnificationEstimator estimator(reference);
    for (double zoom : {1.02, 0.99375}) {
        const fsc_video::Magnification m =
            estimator.estimate(fsc_video::renderStill(scene, zoom, 1.0, 12));
        ASSERT_TRUE(m.converged) << m.failure;
        for (int b = 0; b < fsc_video::kBandCount; ++b) {
            EXPECT_NEAR(m.scale[b], zoom, zoom * 50.0 / kPpm)
                << fsc_video::kBandNames[b] << " band, zoom " << zoom;
        }
    }
}

TEST(Estimator, TheWholeFrameAloneGivesTheWholeFramesFigureOfEveryBand) {
    // Our estimator compared with itself on purpose: pairing registers the whole frame alone,
    // and must get the very figure an estimate of every band gives it (each band starts from
    // the same coarse whole-frame registration), with the bands it skipped left NaN.
    const fsc_video::Scene scene = fsc_video::makeChart(cv::Size(640, 360));
    const fsc_video::MagnificationEstimator estimator(fsc_video::renderStill(scene, 1.0, 1.0, 11));
    const cv::Mat frame = fsc_video::renderStill(scene, 1.03, 1.0, 12);
    const fsc_video::Magnification every = estimator.estimate(frame);
    const fsc_video::Magnification whole =
        estimator.estimate(frame, fsc_video::BandSet::kWholeFrameOnly);
    ASSERT_TRUE(every.converged && whole.converged);
    EXPECT_EQ(whole.scale[fsc_video::kWholeFrame], every.scale[fsc_video::kWholeFrame]);
    for (int b = 0; b < fsc_video::kWholeFrame; ++b) {
        EXPECT_TRUE(std::isnan(whole.scale[b])) << fsc_video::kBandNames[b];
    }
}

TEST(Estimator, BandRowsFollowTheFifthOfTheHeightRule) {
    // The rule of bandRows: a band is height / 5 rows (rounded down, at least 1); top from row
    // 0, bottom ending at the last row, middle from (height - rows) / 2 rounded down; the
    // whole frame is every row.
    struct Case {
        const char* what;
        int height;
        int rows;         // of each of the three bands
        int middleFirst;  // first row of the middle band
    };
    const Case cases[] = {
        // 720 / 5 = 144; (720 - 144) / 2 = 288: rows 288-431, centred on 359.5 as the frame.
        {"720p", 720, 144, 288},
        // 721 / 5 = 144.2 -> 144; (721 - 144) / 2 = 288.5 -> 288: centre 359.5, half a row
        // above the frame's 360.
        {"odd 721", 721, 144, 288},
        // 1080 / 5 = 216; (1080 - 216) / 2 = 432.
        {"1080p", 1080, 216, 432},
        // 1081 / 5 = 216.2 -> 216; (1081 - 216) / 2 = 432.5 -> 432.
        {"odd 1081", 1081, 216, 432},
        // 2160 / 5 = 432; (2160 - 432) / 2 = 864.
        {"2160p", 2160, 432, 864},
        // 240 / 5 = 48; (240 - 48) / 2 = 96: the tests' small pull.
        {"240", 240, 48, 96},
        // 241 / 5 = 48.2 -> 48; (241 - 48) / 2 = 96.5 -> 96.
        {"odd 241", 241, 48, 96},
        // 10 / 5 = 2; (10 - 2) / 2 = 4: rows 4-5 about the centre 4.5.
        {"10 rows", 10, 2, 4},
        // 9 / 5 = 1.8 -> 1; (9 - 1) / 2 = 4: the centre row itself.
        {"9 rows", 9, 1, 4},
        // 4 / 5 = 0.8 -> 0, at least 1; (4 - 1) / 2 = 1.5 -> 1.
        {"4 rows", 4, 1, 1},
        // 2 / 5 -> 1 row; (2 - 1) / 2 = 0.5 -> 0: the middle band is the top row.
        {"2 rows", 2, 1, 0},
        // One row: every band is row 0.
        {"1 row", 1, 1, 0},
    };
    for (const Case& c : cases) {
        const struct {
            fsc_video::Band band;
            int first;
            int count;
        } expected[] = {
            {fsc_video::kTopBand, 0, c.rows},
            {fsc_video::kMiddleBand, c.middleFirst, c.rows},
            {fsc_video::kBottomBand, c.height - c.rows, c.rows},
            {fsc_video::kWholeFrame, 0, c.height},
        };
        for (const auto& e : expected) {
            const fsc_video::BandRows rows = fsc_video::bandRows(e.band, c.height);
            EXPECT_EQ(rows.first, e.first) << c.what << ", " << fsc_video::kBandNames[e.band];
            EXPECT_EQ(rows.count, e.count) << c.what << ", " << fsc_video::kBandNames[e.band];
        }
    }
}

TEST(Estimator, MeasuresEachBandAtTheMeanOfItsOwnRows) {
    // Row r magnified 1 + g r, g = 0.01 / height: the top and bottom rows differ by 1 %, as in a
    // frame of the pull during which the lens moves. The renderer magnifies each row by its own
    // factor; a band's magnification is then the mean of its rows' factors,
    // 1 + g (first + (rows - 1) / 2), the rows worked out by hand from the band rule. Within
    // 100 ppm: the estimator's 50 ppm on a uniform zoom, and as much again for the 0.2 % spread
    // inside a band, which an affine model follows only on average. A band taken from other rows
    // moves by g per row, 13.9 ppm. The whole frame is left out: its 1 % spread biases it by
    // more than that (and its rows cannot move).
    struct Case {
        const char* what;
        cv::Size size;
        double topCentre;  // first + (rows - 1) / 2 of each band
        double middleCentre;
        double bottomCentre;
    };
    const Case cases[] = {
        // 144 rows a band: 0 + 71.5; 288 + 71.5; 576 + 71.5.
        {"720p", cv::Size(1280, 720), 71.5, 359.5, 647.5},
        // 721 / 5 -> 144 rows a band: 0 + 71.5; (721 - 144) / 2 -> 288, + 71.5; 577 + 71.5.
        {"odd 721", cv::Size(1280, 721), 71.5, 359.5, 648.5},
    };
    for (const Case& c : cases) {
        const double g = 0.01 / c.size.height;
        std::vector<double> rows(c.size.height);
        for (int r = 0; r < c.size.height; ++r) {
            rows[r] = 1.0 + g * r;
        }
        const fsc_video::Scene scene = fsc_video::makeChart(c.size);
        const fsc_video::MagnificationEstimator estimator(
            fsc_video::renderStill(scene, 1.0, 1.0, 21));
        const fsc_video::Magnification m =
            estimator.estimate(fsc_video::renderFrame(scene, rows, 1.0, 22));
        ASSERT_TRUE(m.converged) << c.what << ": " << m.failure;
        const struct {
            fsc_video::Band band;
            double centre;
        } bands[] = {{fsc_video::kTopBand, c.topCentre},
                     {fsc_video::kMiddleBand, c.middleCentre},
                     {fsc_video::kBottomBand, c.bottomCentre}};
        for (const auto& b : bands) {
            EXPECT_NEAR(m.scale[b.band], 1.0 + g * b.centre, 100.0 / kPpm)
                << c.what << ", " << fsc_video::kBandNames[b.band];
        }
    }
}

TEST(Estimator, RefusesAPictureWithoutTexture) {
    const cv::Mat flat(240, 320, CV_8UC1, cv::Scalar(128));
    const fsc_video::MagnificationEstimator estimator(flat);
    const fsc_video::Magnification m = estimator.estimate(flat);
    EXPECT_FALSE(m.converged);
    EXPECT_FALSE(m.failure.empty());
}

// OpenCV's own allocator, failing as OpenCV fails when memory runs out (its "insufficient
// memory" error) once a number of further matrices have been allocated, on any thread.
class RunningOutAllocator : public cv::MatAllocator {
  public:
    explicit RunningOutAllocator(int allowed) : left_(allowed) {}
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step,
                           cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
        if (data == nullptr && left_-- <= 0) {
            CV_Error(cv::Error::StsNoMem, "the test's allocator ran out");
        }
        return plain_->allocate(dims, sizes, type, data, step, flags, usage);
    }
    bool allocate(cv::UMatData* data, cv::AccessFlag flags,
                  cv::UMatUsageFlags usage) const override {
        return plain_->allocate(data, flags, usage);
    }
    void deallocate(cv::UMatData* data) const override { plain_->deallocate(data); }

  private:
    cv::MatAllocator* plain_ = cv::Mat::getStdAllocator();
    mutable std::atomic<int> left_;
};

TEST(Estimator, MemoryThatRunsOutEndsTheEstimatesInsteadOfFailingToConverge) {
    // Eight frames on four threads, memory running out part way through: the failure reaches
    // the caller as OpenCV's own, once every thread has stopped, instead of frames that "did
    // not converge" (a summary of the others) or a thread ending the process.
    const fsc_video::Scene scene = fsc_video::makeChart(cv::Size(320, 240));
    const cv::Mat reference = fsc_video::renderStill(scene, 1.0, 1.0, 11);
    const fsc_video::MagnificationEstimator estimator(reference);
    const std::vector<cv::Mat> frames(8, fsc_video::renderStill(scene, 1.01, 1.0, 12));
    // Enough for the first registrations to start, far from what the eight frames take.
    RunningOutAllocator runningOut(40);
    cv::MatAllocator* const before = cv::Mat::getDefaultAllocator();
    cv::Mat::setDefaultAllocator(&runningOut);
    bool ranOut = false;
    try {
        fsc_video::estimateFrames(estimator, frames, 4);
    } catch (const cv::Exception& error) {
        ranOut = fsc_video::ranOutOfMemory(error);
    }
    cv::Mat::setDefaultAllocator(before);
    EXPECT_TRUE(ranOut);
    // With memory again, the same estimator measures the same frames.
    for (const fsc_video::Magnification& m : fsc_video::estimateFrames(estimator, frames, 4)) {
        EXPECT_TRUE(m.converged) << m.failure;
    }
}

}  // namespace
