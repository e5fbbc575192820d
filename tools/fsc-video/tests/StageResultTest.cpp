// SPDX-License-Identifier: Apache-2.0
// The commands' stage functions: the result of pair on the small pull checked directly (every
// frame paired in order, from the pictures, the summary line as the program prints it, nothing
// said on the process's streams), the progress over the pairing pass with its total, and a
// cancelled pass that stops at once and leaves no output.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "VideoTestSupport.h"
#include "pairing/PairCommand.h"

namespace {

using fsc_video_test::simulateSmallPull;
using fsc_video_test::tempDir;

class CountingObserver : public fsc_video::CommandObserver {
  public:
    explicit CountingObserver(int cancelAt = -1) : cancelAt_(cancelAt) {}
    void progress(int done, int total) override {
        reports.push_back({done, total});
        if (done == cancelAt_) {
            cancel();
        }
    }
    std::vector<std::pair<int, int>> reports;

  private:
    int cancelAt_;
};

const std::string& pull() {
    static const std::string dir = simulateSmallPull(tempDir("stage-pull"));
    return dir;
}

TEST(StageResult, PairReturnsEveryFramePairedInOrder) {
    fsc_video::PairOptions options;
    options.capturePath = pull() + "/capture.log";
    options.videoPath = pull() + "/raw.mkv";
    CountingObserver observer;
    const fsc_video::PairResult result = fsc_video::runPair(options, observer);
    ASSERT_EQ(result.status, fsc_video::kExitOk) << result.error;
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.pairing.method, "pictures");
    // The simulation queries one frame per rendered frame, from frame 0.
    ASSERT_EQ(result.pairing.queried.size(), 12u);
    for (long k = 0; k < 12; ++k) {
        EXPECT_EQ(result.pairing.queried[static_cast<size_t>(k)], k);
    }
    EXPECT_EQ(result.queried.size(), 12u);
    EXPECT_EQ(result.series.scale.size(), 12u);
    EXPECT_EQ(result.output.rfind("pairing: offset 0, 0 frames dropped, 0 repeated", 0), 0u)
        << result.output;
    EXPECT_NE(result.output.find(": 12 video frames, 12 frames queried in "), std::string::npos);
    // Every frame of the pass, each of the 12 known ahead.
    ASSERT_FALSE(observer.reports.empty());
    EXPECT_EQ(observer.reports.back(), std::make_pair(12, 12));
}

TEST(StageResult, CancelledPairingPassStopsAtOnceAndLeavesNoOutput) {
    const std::string dir = tempDir("stage-cancel");
    fsc_video::PairOptions options;
    options.capturePath = pull() + "/capture.log";
    options.videoPath = pull() + "/raw.mkv";
    options.pairingPath = dir + "/pairing.csv";
    CountingObserver observer(3);
    const fsc_video::PairResult result = fsc_video::runPair(options, observer);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.status, fsc_video::kStatusCancelled);
    EXPECT_EQ(observer.reports.back().first, 3);
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

}  // namespace
