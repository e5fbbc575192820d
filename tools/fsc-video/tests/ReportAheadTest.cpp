// SPDX-License-Identifier: Apache-2.0
// The raw frames registered ahead of the report's pass, while the pairing pass runs: the frame
// nearest to the reference taken by the pass's rule (a table of cases worked out by hand), and
// the pass's figures the same whether it registers the raw video itself, takes every raw frame
// from the registrations ahead, or takes the first few and registers the rest.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ExitStatus.h"
#include "VideoTestSupport.h"
#include "io/VideoInput.h"
#include "pairing/QueriedFrames.h"
#include "report/RawRegistrations.h"
#include "report/ReportVideo.h"

namespace {

using fsc_video::Magnification;

Magnification magnification(double scale, bool converged) {
    Magnification m;
    m.scale = {scale, 1.0, 1.0, 1.0};
    m.converged = converged;
    return m;
}

// Against a nearest frame so far of 100 ppm at frame 5 (the reference is frame 0).
TEST(ReportAhead, TheFrameNearestToTheReferenceIsTheFirstOfTheNearest) {
    struct Case {
        const char* what;
        Magnification m;
        size_t index;
        bool nearer;
    };
    const Case cases[] = {
        {"50 ppm", magnification(1.00005, true), 7, true},
        {"50 ppm below", magnification(0.99995, true), 7, true},
        {"150 ppm", magnification(1.00015, true), 3, false},
        {"as near, earlier", magnification(1.0001, true), 3, true},
        {"as near, later", magnification(1.0001, true), 7, false},
        {"not converged", magnification(1.0, false), 7, false},
        {"the reference itself", magnification(1.0, true), 0, false},
    };
    for (const Case& c : cases) {
        // 1.0001 and 1.00005 are not exact in binary: the deviation is computed the same way.
        const double quietPpm = fsc_video::largestDeviationPpm(magnification(1.0001, true));
        EXPECT_EQ(fsc_video::nearerToReference(c.m, c.index, 0, quietPpm, 5), c.nearer) << c.what;
    }
    EXPECT_NEAR(fsc_video::largestDeviationPpm(magnification(0.99995, true)), 50.0, 1e-6);
}

// The pass over the small pull, warp and crop under the capture's calibration, paired frame
// for frame, with the registrations ahead given or not.
fsc_video::PassResult passOver(const std::string& dir,
                               const std::vector<fsc_video::QueriedFrame>& queried,
                               fsc_video::RawRegistrations* ahead) {
    fsc_video::PassInput input;
    input.videoPath = dir + "/raw.mkv";
    for (size_t k = 0; k < queried.size(); ++k) {
        input.paired.push_back(static_cast<long>(k));
    }
    input.compensations = {{"crop", fsc_video::CompensationMode::kCrop, &queried, nullptr, 1},
                           {"warp", fsc_video::CompensationMode::kWarp, &queried, nullptr, 2}};
    input.ahead = ahead;
    fsc_video::PassResult result;
    std::string error;
    EXPECT_EQ(fsc_video::runReportPass(input, result, error), fsc_video::kExitOk) << error;
    return result;
}

// The first `count` raw frames registered as the registrations ahead register them, by hand.
std::unique_ptr<fsc_video::RawRegistrations> firstFrames(const std::string& video, size_t count) {
    auto ahead = std::make_unique<fsc_video::RawRegistrations>();
    fsc_video::VideoInput reader;
    std::string error;
    EXPECT_EQ(reader.open(video, error), fsc_video::OpenResult::kOk) << error;
    cv::Mat frame;
    for (size_t k = 0; k < count && reader.read(frame); ++k) {
        const cv::Mat grey = fsc_video::greyCopy(frame);
        if (k == 0) {
            ahead->reference = grey;
            ahead->estimator = std::make_unique<fsc_video::MagnificationEstimator>(grey);
        }
        ahead->frames.push_back(ahead->estimator->estimate(grey));
        if (fsc_video::nearerToReference(ahead->frames.back(), k, 0, ahead->quietPpm,
                                         ahead->quietIndex)) {
            ahead->quietPpm = fsc_video::largestDeviationPpm(ahead->frames.back());
            ahead->quiet = grey;
            ahead->quietIndex = k;
        }
    }
    return ahead;
}

// A consistency test, the pass against itself on purpose: every figure, the floors and how
// they were found included, is the same to the last bit.
TEST(ReportAhead, ThePassGivesTheSameFiguresWithTheRawFramesRegisteredAhead) {
    // 40 frames: the pull comes back to rest as at the reference, so that the raw video's floor
    // takes the frame nearest to it, which the registrations ahead choose.
    const std::string dir = fsc_video_test::tempDir("report-ahead");
    fsc_video::SimulateOptions options = fsc_video_test::smallPullOptions(dir);
    options.frames = 40;
    ASSERT_EQ(fsc_video::runSimulate(options), fsc_video::kExitOk);
    std::vector<fsc_video::QueriedFrame> queried;
    std::string error;
    ASSERT_EQ(fsc_video::loadQueriedFrames(dir + "/capture.log", nullptr, queried, error),
              fsc_video::CaptureLoad::kOk)
        << error;
    const fsc_video::PassResult alone = passOver(dir, queried, nullptr);
    ASSERT_EQ(alone.videos.size(), 3u);
    const size_t frames = alone.videos[0].frames.size();
    ASSERT_GT(frames, 4u);

    fsc_video::RawRegistrationPass pass(dir + "/raw.mkv", 0);
    // Taken at once, the registrations ahead hold anything from none to every frame.
    const std::unique_ptr<fsc_video::RawRegistrations> taken = pass.take();
    struct Ahead {
        const char* what;
        std::unique_ptr<fsc_video::RawRegistrations> registrations;
    };
    Ahead aheads[] = {{"every frame", firstFrames(dir + "/raw.mkv", frames)},
                      {"the first three", firstFrames(dir + "/raw.mkv", 3)},
                      {"as taken at once", nullptr}};
    if (taken != nullptr) {
        aheads[2].registrations = std::make_unique<fsc_video::RawRegistrations>();
        *aheads[2].registrations = std::move(*taken);
    }
    for (Ahead& a : aheads) {
        if (a.registrations == nullptr) {
            continue;
        }
        const fsc_video::PassResult given = passOver(dir, queried, a.registrations.get());
        ASSERT_EQ(given.videos.size(), alone.videos.size()) << a.what;
        for (size_t v = 0; v < alone.videos.size(); ++v) {
            const fsc_video::MeasuredVideo& x = alone.videos[v];
            const fsc_video::MeasuredVideo& y = given.videos[v];
            ASSERT_EQ(y.frames.size(), x.frames.size()) << a.what << " " << x.name;
            for (size_t k = 0; k < x.frames.size(); ++k) {
                EXPECT_EQ(y.frames[k].scale, x.frames[k].scale) << a.what << " " << x.name << k;
                EXPECT_EQ(y.frames[k].converged, x.frames[k].converged) << a.what << k;
            }
            EXPECT_EQ(y.floorPpm, x.floorPpm) << a.what << " " << x.name;
            EXPECT_EQ(y.floorMethod, x.floorMethod) << a.what << " " << x.name;
            EXPECT_EQ(y.failedFrames, x.failedFrames) << a.what << " " << x.name;
        }
        EXPECT_NE(given.videos[0].floorMethod,
                  "the spatial noise estimate of the reference: an upper bound")
            << a.what;
    }
}

}  // namespace
