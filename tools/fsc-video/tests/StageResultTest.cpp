// SPDX-License-Identifier: Apache-2.0
// The commands' stage functions: the result of pair on the small pull checked directly (every
// frame paired in order, from the pictures, the summary line as the program prints it, nothing
// said on the process's streams), the progress over the pairing pass with its total, and a
// cancelled pass that stops at once and leaves no output; the report's verdict, page and
// tables as the result's, its progress over both passes, and a report cancelled while it
// encodes that leaves nothing in its directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "VideoTestSupport.h"
#include "io/LibavLog.h"
#include "pairing/PairCommand.h"
#include "report/ReportCommand.h"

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

fsc_video::ReportOptions smallPullReport(const std::string& dir) {
    fsc_video::ReportOptions options;
    options.capturePath = pull() + "/capture.log";
    options.videoPath = pull() + "/raw.mkv";
    options.outputDir = dir + "/report";
    return options;
}

TEST(StageResult, ReportReturnsItsVerdictPageAndTablesAndSaysNothingOnTheStreams) {
    const std::string dir = tempDir("stage-report");
    const fsc_video::ReportOptions options = smallPullReport(dir);
    // As a host that keeps FFmpeg's warnings sets it (the Python module).
    fsc_video::setLibavLog(fsc_video::LibavLog::kWarnings);
    CountingObserver observer;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const fsc_video::ReportResult result = fsc_video::runReport(options, observer);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(result.status, fsc_video::kExitOk) << result.error;
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    // The small pull compensates within the thresholds (ReportVerdict.h).
    EXPECT_TRUE(result.verdict.judged);
    EXPECT_TRUE(result.verdict.pass);
    EXPECT_EQ(result.verdict.diagnosis, fsc_video::Diagnosis::kNone);
    EXPECT_EQ(result.verdict.line, "verdict: PASS — " + result.verdict.reason);
    EXPECT_EQ(result.verdict.reason.rfind("warp's residual peak ", 0), 0u) << result.verdict.reason;
    // The tables, then the verdict and where the page is, as the command line prints them.
    EXPECT_NE(result.output.find("| breathing |m - 1|, ppm"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("\n" + result.verdict.line + "\nreport written to " + dir +
                                 "/report (open " + dir + "/report/index.html in a browser)\n"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(result.pagePath, dir + "/report/index.html");
    EXPECT_EQ(result.written, (std::vector<std::string>{dir + "/report/index.html",
                                                        dir + "/report/side-by-side.webm"}));
    EXPECT_TRUE(std::filesystem::is_regular_file(result.pagePath));
    EXPECT_GT(std::filesystem::file_size(dir + "/report/side-by-side.webm"), 0u);
    ASSERT_TRUE(result.hasPairing);
    EXPECT_FALSE(result.pairing.given);
    EXPECT_EQ(result.pairing.frames.method, "pictures");
    ASSERT_EQ(result.notes().size(), 1u);
    EXPECT_EQ(result.notes()[0].rfind("pairing: offset 0, ", 0), 0u) << result.notes()[0];
    // Every frame of the pairing pass, then every frame of the report's: 12 and 12 of 24.
    ASSERT_FALSE(observer.reports.empty());
    for (size_t k = 1; k < observer.reports.size(); ++k) {
        EXPECT_GE(observer.reports[k].first, observer.reports[k - 1].first);
        EXPECT_EQ(observer.reports[k].second, 24);
    }
    EXPECT_EQ(observer.reports.back(), std::make_pair(24, 24));
}

TEST(StageResult, ReportCancelledWhileItEncodesLeavesNothing) {
    const std::string dir = tempDir("stage-report-cancel");
    // Frame 3 of the report's own pass, after the 12 of the pairing pass.
    CountingObserver observer(15);
    const fsc_video::ReportResult result = fsc_video::runReport(smallPullReport(dir), observer);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.status, fsc_video::kStatusCancelled);
    EXPECT_EQ(observer.reports.back().first, 15);
    EXPECT_FALSE(result.verdict.judged);
    EXPECT_TRUE(result.written.empty());
    // The directory it made, its work directory inside, and everything else gone.
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

}  // namespace
