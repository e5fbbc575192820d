// SPDX-License-Identifier: Apache-2.0
// Video input and output names: a '%' in a file name is no frame pattern unless the name is
// one; a frame size FFV1 would change is written only as PNG frames; an output given up before
// the commit is neither renamed nor left behind; a capture is read with the line ends
// fsc-replay reads.
#include <gtest/gtest.h>
#include <string.h>

#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <string>

#include "VideoTestSupport.h"
#include "compensate/QueriedFrames.h"
#include "io/FrameWriter.h"
#include "io/PendingOutputs.h"
#include "io/VideoInput.h"
#include "io/VideoOutput.h"

namespace fs = std::filesystem;

namespace {

cv::Mat greyFrame(cv::Size size, int level) {
    return cv::Mat(size, CV_8UC1, cv::Scalar(level));
}

TEST(VideoFiles, APercentSignMakesAPatternOnlyInAFramePattern) {
    const std::string dir = fsc_video_test::tempDir("percent-names");
    const cv::Size size(32, 24);
    fs::create_directories(dir + "/frames");
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(
            cv::imwrite(dir + "/frames/" + fsc_video::pngFrameName(k), greyFrame(size, 10 * k)));
    }
    fsc_video::FrameWriter writer;
    ASSERT_TRUE(writer.openVideo(dir + "/clip%20a.mkv", size, 30.0));
    std::string error;
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(writer.write(greyFrame(size, 50), error)) << error;
    }
    writer.close();

    struct Case {
        std::string path;
        fsc_video::OpenResult result;
        int frames;
    };
    const Case cases[] = {
        {dir + "/frames/%05d.png", fsc_video::OpenResult::kOk, 3},  // a pattern
        {dir + "/clip%20a.mkv", fsc_video::OpenResult::kOk, 2},     // a file with '%' in its name
        {dir + "/absent%s%n%d.mkv", fsc_video::OpenResult::kUnreadable, 0},  // never a format
        {dir + "/frames/%05d%d.png", fsc_video::OpenResult::kUnreadable, 0},
    };
    for (const Case& c : cases) {
        fsc_video::VideoInput input;
        std::string openError;
        EXPECT_EQ(input.open(c.path, openError), c.result) << c.path << ": " << openError;
        int frames = 0;
        cv::Mat frame;
        while (c.result == fsc_video::OpenResult::kOk && input.read(frame)) {
            ++frames;
        }
        EXPECT_EQ(frames, c.frames) << c.path;
    }
}

TEST(VideoFiles, AnOddFrameSizeIsWrittenOnlyAsPngFrames) {
    const std::string dir = fsc_video_test::tempDir("odd-size");
    const cv::Size odd(65, 49);
    std::string error;
    {
        fsc_video::VideoOutput video;
        EXPECT_FALSE(video.open(dir + "/odd.mkv", odd, false, 30.0, error));
        EXPECT_NE(error.find("65x49"), std::string::npos) << error;
    }
    EXPECT_TRUE(fs::is_empty(dir));

    fsc_video::VideoOutput frames;
    ASSERT_TRUE(frames.open(dir + "/odd/", odd, false, 30.0, error)) << error;
    ASSERT_TRUE(frames.write(greyFrame(odd, 77), error)) << error;
    ASSERT_TRUE(frames.commit(error)) << error;
    const cv::Mat back = cv::imread(dir + "/odd/00000.png", cv::IMREAD_UNCHANGED);
    EXPECT_EQ(back.size(), odd);
}

TEST(VideoFiles, AnOutputGivenUpIsNeitherRenamedNorLeftBehind) {
    const std::string dir = fsc_video_test::tempDir("pending");
    {
        fsc_video::PendingOutputs outputs(dir);
        fsc_video_test::writeFile(outputs.add("capture.log"), "kept\n");
        fsc_video_test::writeFile(outputs.add("raw.mkv"), "given up\n");
        outputs.discard("raw.mkv");
        std::string error;
        ASSERT_TRUE(outputs.commit(error)) << error;
    }
    EXPECT_EQ(fsc_video_test::readFile(dir + "/capture.log"), "kept\n");
    int entries = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        EXPECT_EQ(entry.path().filename(), "capture.log");
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST(VideoFiles, ACaptureWithCarriageReturnLineEndsPairsLikeThePlainOne) {
    // adb's terminal may leave "\r\r\n" or a carriage return alone at each line end. A
    // consistency check on purpose: the one capture in two line-end forms, read by our own
    // reader, must give the same queried frames.
    const std::string dir = fsc_video_test::simulateSmallPull(fsc_video_test::tempDir("cr-ends"));
    std::string text = fsc_video_test::readFile(dir + "/capture.log");
    std::string crOnly;
    for (char c : text) {
        crOnly += c == '\n' ? '\r' : c;
    }
    fsc_video_test::writeFile(dir + "/cr.log", crOnly);

    std::vector<fsc_video::QueriedFrame> plain;
    std::vector<fsc_video::QueriedFrame> cr;
    std::string error;
    ASSERT_EQ(fsc_video::loadQueriedFrames(dir + "/capture.log", nullptr, plain, error),
              fsc_video::CaptureLoad::kOk)
        << error;
    ASSERT_EQ(fsc_video::loadQueriedFrames(dir + "/cr.log", nullptr, cr, error),
              fsc_video::CaptureLoad::kOk)
        << error;
    ASSERT_EQ(plain.size(), 12u);  // the pull's 12 frames
    ASSERT_EQ(cr.size(), plain.size());
    for (size_t k = 0; k < plain.size(); ++k) {
        EXPECT_EQ(cr[k].frame.requestFrameNum, plain[k].frame.requestFrameNum);
        EXPECT_EQ(0, memcmp(&cr[k].scaleList, &plain[k].scaleList, sizeof(plain[k].scaleList)));
    }
}

}  // namespace
