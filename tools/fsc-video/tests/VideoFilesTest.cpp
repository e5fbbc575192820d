// SPDX-License-Identifier: Apache-2.0
// Video input and output names: a '%' in a file name is no frame pattern unless the name is
// one; a frame size FFV1 would change is written only as PNG frames; a folder of frames is
// replaced whole only when these tools wrote it; two runs pending into one directory each
// publish their own files; an output given up before the commit is neither renamed nor left
// behind; a capture is read with the line ends fsc-replay reads. Frames in hand are read as
// PNG frames are, and kept frames are bounded.
#include <gtest/gtest.h>
#include <string.h>

#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <set>
#include <string>

#include "VideoTestSupport.h"
#include "common/OutputSet.h"
#include "io/FrameStack.h"
#include "io/FrameWriter.h"
#include "io/MediaWriter.h"
#include "io/VideoInput.h"
#include "io/VideoOutput.h"
#include "pairing/QueriedFrames.h"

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
    fsc_video::MediaWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open(dir + "/clip%20a.mkv", "clip%20a.mkv", size,
                            fsc_video::PlaneLayout::kGrey, true, fsc_video::frameRateSource(30.0),
                            fsc_video::EncoderSettings(), error))
        << error;
    for (int k = 0; k < 2; ++k) {
        fsc_video::Picture picture;
        picture.planes.assign(1, greyFrame(size, 50));
        picture.timestamp = k;
        ASSERT_TRUE(writer.write(picture, error)) << error;
    }
    ASSERT_TRUE(writer.finish(error)) << error;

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
        fsc_common::OutputSet outputs;
        fsc_video::VideoOutput video;
        ASSERT_TRUE(video.add(outputs, "output", dir + "/odd.mkv", error)) << error;
        EXPECT_FALSE(video.open(odd, false, 30.0, error));
        EXPECT_NE(error.find("65x49"), std::string::npos) << error;
    }
    EXPECT_TRUE(fs::is_empty(dir));

    fsc_common::OutputSet outputs;
    fsc_video::VideoOutput frames;
    ASSERT_TRUE(frames.add(outputs, "output", dir + "/odd/", error)) << error;
    ASSERT_TRUE(frames.open(odd, false, 30.0, error)) << error;
    ASSERT_TRUE(frames.write(greyFrame(odd, 77), error)) << error;
    ASSERT_TRUE(frames.close(error)) << error;
    ASSERT_TRUE(outputs.publish()) << outputs.error();
    const cv::Mat back = cv::imread(dir + "/odd/00000.png", cv::IMREAD_UNCHANGED);
    EXPECT_EQ(back.size(), odd);
}

// Writes `frames` frames into the folder `path`; the output set's refusal, or kNone.
fsc_common::OutputRefusal writeFrames(const std::string& path, int frames) {
    fsc_common::OutputSet outputs;
    fsc_video::VideoOutput video;
    std::string error;
    if (!video.add(outputs, "output", path, error)) {
        return outputs.refusal();
    }
    EXPECT_TRUE(video.open(cv::Size(8, 6), false, 30.0, error)) << error;
    for (int k = 0; k < frames; ++k) {
        EXPECT_TRUE(video.write(greyFrame(cv::Size(8, 6), k), error)) << error;
    }
    EXPECT_TRUE(video.close(error) && outputs.publish()) << error << outputs.error();
    return fsc_common::OutputRefusal::kNone;
}

TEST(VideoFiles, AFolderOfFramesIsReplacedWholeOnlyWhenTheseToolsWroteIt) {
    const std::string dir = fsc_video_test::tempDir("frame-folder");
    const std::string frames = dir + "/frames/";
    fs::create_directories(frames);  // empty: taken
    ASSERT_EQ(writeFrames(frames, 3), fsc_common::OutputRefusal::kNone);
    // Ours: replaced whole, so that no frame of the longer run is left after the shorter one.
    ASSERT_EQ(writeFrames(frames, 2), fsc_common::OutputRefusal::kNone);
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(frames)) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names,
              (std::set<std::string>{fsc_common::kFrameFolderMarker, "00000.png", "00001.png"}));
    // A file of the user's in it, or a folder of frames that did not come from here: refused,
    // nothing touched.
    fsc_video_test::writeFile(frames + "notes.txt", "the user's\n");
    EXPECT_EQ(writeFrames(frames, 1), fsc_common::OutputRefusal::kCannotWrite);
    EXPECT_EQ(fsc_video_test::readFile(frames + "notes.txt"), "the user's\n");
    EXPECT_TRUE(fs::exists(frames + "00001.png"));
    fs::create_directories(dir + "/theirs");
    cv::imwrite(dir + "/theirs/00000.png", greyFrame(cv::Size(8, 6), 9));
    EXPECT_EQ(writeFrames(dir + "/theirs/", 1), fsc_common::OutputRefusal::kCannotWrite);
    EXPECT_TRUE(fs::exists(dir + "/theirs/00000.png"));
}

TEST(VideoFiles, TwoRunsIntoOneDirectoryEachPublishTheirOwnFiles) {
    // Both runs pending at once, as two simulate runs into one folder are: each writes under
    // temporaries of its own, so that each publishes a capture and a truth of its own run.
    const std::string dir = fsc_video_test::tempDir("two-runs");
    fsc_common::OutputSet first;
    fsc_common::OutputSet second;
    const int firstCapture =
        first.add("output", dir + "/capture.log", fsc_common::OutputForm::kFile);
    const int secondCapture =
        second.add("output", dir + "/capture.log", fsc_common::OutputForm::kFile);
    const int firstTruth = first.add("output", dir + "/truth.csv", fsc_common::OutputForm::kFile);
    const int secondTruth = second.add("output", dir + "/truth.csv", fsc_common::OutputForm::kFile);
    ASSERT_TRUE(firstCapture >= 0 && firstTruth >= 0) << first.error();
    ASSERT_TRUE(secondCapture >= 0 && secondTruth >= 0) << second.error();
    first.write(firstCapture, "first capture\n");
    second.write(secondCapture, "second capture\n");
    first.write(firstTruth, "first truth\n");
    second.write(secondTruth, "second truth\n");
    ASSERT_TRUE(first.publish()) << first.error();
    EXPECT_EQ(fsc_video_test::readFile(dir + "/capture.log"), "first capture\n");
    EXPECT_EQ(fsc_video_test::readFile(dir + "/truth.csv"), "first truth\n");
    ASSERT_TRUE(second.publish()) << second.error();
    EXPECT_EQ(fsc_video_test::readFile(dir + "/capture.log"), "second capture\n");
    EXPECT_EQ(fsc_video_test::readFile(dir + "/truth.csv"), "second truth\n");
}

TEST(VideoFiles, AnOutputGivenUpIsNeitherRenamedNorLeftBehind) {
    const std::string dir = fsc_video_test::tempDir("pending");
    {
        fsc_common::OutputSet outputs;
        const int kept = outputs.add("output", dir + "/capture.log", fsc_common::OutputForm::kFile);
        const int givenUp = outputs.add("output", dir + "/raw.mkv", fsc_common::OutputForm::kFile);
        ASSERT_GE(kept, 0) << outputs.error();
        ASSERT_GE(givenUp, 0) << outputs.error();
        outputs.write(kept, "kept\n");
        outputs.write(givenUp, "given up\n");
        outputs.drop(givenUp);
        ASSERT_TRUE(outputs.publish()) << outputs.error();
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

// Frames in hand read as a sequence of PNG frames is: one after another from position 0, at
// k / 30 s without times of their own (a recording's cadence, as docs/video.md gives it for PNG
// frames), at their times with them; three equal channels read as grey, as a PNG's do.
TEST(VideoFiles, FramesInHandAreReadAsPngFramesAre) {
    const cv::Size size(8, 6);
    struct Case {
        const char* what;
        bool colour;
        std::vector<double> times;
        std::vector<double> expected;  // each frame's presentation time, seconds
    };
    const Case cases[] = {
        {"grey, no times", false, {}, {0.0, 1.0 / 30, 2.0 / 30}},
        {"equal channels, times", true, {0.0, 0.05, 0.25}, {0.0, 0.05, 0.25}},
    };
    for (const Case& c : cases) {
        fsc_video::FrameStack stack;
        for (int k = 0; k < 3; ++k) {
            const cv::Mat grey = greyFrame(size, 10 * (k + 1));
            cv::Mat frame = grey;
            if (c.colour) {
                cv::merge(std::vector<cv::Mat>{grey, grey, grey}, frame);
            }
            stack.frames.push_back(frame);
        }
        stack.times = c.times;
        fsc_video::VideoInput input;
        std::string error;
        ASSERT_EQ(input.open("clip", &stack, error), fsc_video::OpenResult::kOk) << error;
        EXPECT_EQ(input.size(), size) << c.what;
        EXPECT_EQ(input.expectedLength(), 3) << c.what;
        EXPECT_EQ(input.hasPresentationTimes(), !c.times.empty()) << c.what;
        cv::Mat frame;
        for (int k = 0; k < 3; ++k) {
            ASSERT_TRUE(input.read(frame)) << c.what << " frame " << k;
            EXPECT_EQ(input.position(), k) << c.what;
            EXPECT_DOUBLE_EQ(input.presentationTime(), c.expected[k]) << c.what;
            EXPECT_EQ(cv::countNonZero(fsc_video::greyCopy(frame) != 10 * (k + 1)), 0) << c.what;
        }
        EXPECT_FALSE(input.read(frame)) << c.what;
        EXPECT_EQ(input.length(), 3) << c.what;
        EXPECT_TRUE(input.failure().empty() && input.incompleteness().empty()) << c.what;
    }
    fsc_video::VideoInput input;
    const fsc_video::FrameStack none;
    std::string error;
    EXPECT_EQ(input.open("clip", &none, error), fsc_video::OpenResult::kEmpty);
    EXPECT_NE(error.find("clip has no frames"), std::string::npos) << error;
}

// Frames kept instead of written are pictures of their own with their times, until the next
// would pass the limit: that write fails, names the limit and sets overLimit.
TEST(VideoFiles, KeptFramesAreTheirOwnPicturesUpToTheLimit) {
    const cv::Size size(8, 6);  // 48 bytes a grey frame
    fsc_video::FrameStack kept;
    fsc_video::VideoOutput video;
    video.keep(kept, 100);
    std::string error;
    ASSERT_TRUE(video.open(size, false, 30.0, error)) << error;
    cv::Mat frame = greyFrame(size, 40);
    for (int k = 0; k < 2; ++k) {
        fsc_video::Picture picture;
        picture.planes.assign(1, frame);
        picture.seconds = 0.5 * k;
        ASSERT_TRUE(video.write(picture, error)) << error;
    }
    frame.setTo(99);  // the writer's own copies stay as they were written
    EXPECT_FALSE(video.overLimit());
    EXPECT_FALSE(video.write(frame, error));  // 144 bytes
    EXPECT_TRUE(video.overLimit());
    EXPECT_NE(error.find("144 bytes in 3 frames, above the limit of 100 bytes"), std::string::npos)
        << error;
    EXPECT_TRUE(video.close(error)) << error;
    ASSERT_EQ(kept.frames.size(), 2u);
    EXPECT_EQ(kept.times, (std::vector<double>{0.0, 0.5}));
    for (const cv::Mat& k : kept.frames) {
        EXPECT_EQ(cv::countNonZero(k != 40), 0);
    }
    // The limit the Python module states: 1 GiB.
    EXPECT_EQ(fsc_video::kFrameStackBytes, size_t{1024} * 1024 * 1024);
    EXPECT_NE(fsc_video::frameStackRefusal("frames", 1, 2).find("1 GiB (1073741824 bytes)"),
              std::string::npos);
}

}  // namespace
