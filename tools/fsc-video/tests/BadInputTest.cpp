// SPDX-License-Identifier: Apache-2.0
// Bad input to compensate and measure, as a user meets it: one line naming the problem, a
// distinct exit status, and nothing left under the output name (nor a temporary beside it).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ExitStatus.h"
#include "VideoTestSupport.h"

namespace {

namespace fs = std::filesystem;

using fsc_tool_test::contains;

// Files in `dir` whose names begin with `prefix` (the output, or a temporary of it).
std::vector<std::string> leftOver(const std::string& dir, const std::string& stem) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(stem, 0) == 0 || name.rfind("." + stem, 0) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

void writeVideo(const std::string& path, cv::Size size, int frames) {
    cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('F', 'F', 'V', '1'), 30.0,
                           size, false);
    ASSERT_TRUE(writer.isOpened());
    const cv::Mat frame(size, CV_8UC1, cv::Scalar(100));
    for (int i = 0; i < frames; ++i) {
        writer.write(frame);
    }
}

TEST(BadInput, EachHasItsOwnExitStatusAndLeavesNoOutput) {
    const std::string dir = fsc_video_test::simulateSmallPull(fsc_video_test::tempDir("bad"));
    const std::string capture = dir + "/capture.log";
    const std::string raw = dir + "/raw.mkv";
    // A capture that stops after the queries of frame 5: six of the twelve frames are queried.
    const std::string full = fsc_video_test::readFile(capture);
    const size_t frame6 = full.find("ScaleList: requestFrameNum(6)");
    ASSERT_NE(frame6, std::string::npos);
    fsc_video_test::writeFile(dir + "/short.log", full.substr(0, full.rfind('\n', frame6) + 1));
    // A capture that lost the query lines of frame 6 (as logcat drops lines under load), its AF
    // updates kept.
    const std::regex frame6Query(
        "(ScaleList|MdpCrop|CropRemain)(: requestFrameNum\\(6\\)|_ALL: 6,).*");
    std::istringstream lines(full);
    std::string gap;
    bool inFrame6 = false;
    for (std::string line; std::getline(lines, line);) {
        const bool query = line.find("ScaleList") != std::string::npos ||
                           line.find("MdpCrop") != std::string::npos ||
                           line.find("CropRemain") != std::string::npos;
        if (line.find("requestFrameNum(") != std::string::npos || !query) {
            inFrame6 = std::regex_search(line, frame6Query);
        }
        if (!(query && inFrame6)) {
            gap += line + "\n";
        }
    }
    fsc_video_test::writeFile(dir + "/gap.log", gap);
    fsc_video_test::writeFile(dir + "/foreign.log", "I/camera: nothing of the library here\n");
    fsc_video_test::writeFile(dir + "/garbage.mkv", std::string(4096, 'x'));
    writeVideo(dir + "/small.mkv", cv::Size(160, 120), 3);
    fsc_video_test::writeFile(dir + "/none.mkv", "");
    fs::create_directory(dir + "/no-frames");
    // PNG frames whose third does not read, and whose third has another size: the video must
    // not be taken as ending there.
    const cv::Mat plain(240, 320, CV_8UC1, cv::Scalar(100));
    for (const char* video : {"/broken-frame", "/resized-frame"}) {
        fs::create_directory(dir + video);
        cv::imwrite(dir + video + "/00000.png", plain);
        cv::imwrite(dir + video + "/00001.png", plain);
    }
    fsc_video_test::writeFile(dir + "/broken-frame/00002.png", "not a picture");
    cv::imwrite(dir + "/resized-frame/00002.png", cv::Mat(120, 160, CV_8UC1, cv::Scalar(100)));
    cv::imwrite(dir + "/resized-frame/00003.png", plain);
    ASSERT_EQ(mkfifo((dir + "/video-pipe.mkv").c_str(), 0600), 0);

    struct Case {
        const char* what;
        std::string arguments;
        int status;
        const char* message;  // part of the one line that says what is wrong
    };
    const Case cases[] = {
        {"missing video",
         "compensate " + capture + " " + dir + "/absent.mkv -o " + dir + "/out.mkv",
         fsc_video::kExitUnreadableInput, "no such file"},
        {"video FFmpeg cannot decode",
         "compensate " + capture + " " + dir + "/garbage.mkv -o " + dir + "/out.mkv",
         fsc_video::kExitUnreadableInput, "cannot read video"},
        {"missing capture", "compensate " + dir + "/absent.log " + raw + " -o " + dir + "/out.mkv",
         fsc_video::kExitUnreadableInput, "cannot read capture"},
        {"frame size differs from the capture's geometry",
         "compensate " + capture + " " + dir + "/small.mkv -o " + dir + "/out.mkv",
         fsc_video::kExitSizeMismatch, "160x120 but the capture queries frame 0"},
        {"capture without calibration",
         "compensate " + dir + "/foreign.log " + raw + " -o " + dir + "/out.mkv",
         fsc_video::kExitNoCalibration, "no calibration lines"},
        {"video without frames",
         "compensate " + capture + " " + dir + "/none.mkv -o " + dir + "/out.mkv",
         fsc_video::kExitEmptyVideo, "no frames"},
        {"a frame in the middle does not read",
         "compensate " + capture + " " + dir + "/broken-frame -o " + dir + "/out.mkv",
         fsc_video::kExitUnreadableInput, "cannot read video frame"},
        {"a frame in the middle has another size",
         "compensate " + capture + " " + dir + "/resized-frame -o " + dir + "/out.mkv",
         fsc_video::kExitUnreadableInput, "video frame 2 is 160x120, the first frame 320x240"},
        {"output is the video", "compensate " + capture + " " + raw + " -o " + raw,
         fsc_video::kExitOutputIsInput, "is one of the inputs"},
        {"output is a frame of a video of PNG frames",
         "compensate " + capture + " " + dir + "/resized-frame -o " + dir +
             "/resized-frame/00001.png",
         fsc_video::kExitOutputIsInput, "is one of the inputs"},
        {"output named as one PNG picture",
         "compensate " + capture + " " + raw + " -o " + dir + "/out.png",
         fsc_video::kExitWriteFailed, "name a directory"},
        {"output is the capture", "compensate " + capture + " " + raw + " -o " + capture,
         fsc_video::kExitOutputIsInput, "is one of the inputs"},
        {"output is a pipe, which a finished video renamed over it would replace",
         "compensate " + capture + " " + raw + " -o " + dir + "/video-pipe.mkv",
         fsc_video::kExitWriteFailed, "is not a regular file"},
        {"measure: missing video", "measure " + dir + "/absent.mkv --csv " + dir + "/out.csv",
         fsc_video::kExitUnreadableInput, "no such file"},
        {"measure: directory without frames",
         "measure " + dir + "/no-frames --csv " + dir + "/out.csv", fsc_video::kExitEmptyVideo,
         "without PNG frames"},
        {"measure: a frame in the middle does not read",
         "measure " + dir + "/broken-frame --csv " + dir + "/out.csv",
         fsc_video::kExitUnreadableInput, "cannot read video frame"},
        {"measure: csv is the video", "measure " + raw + " --csv " + raw,
         fsc_video::kExitOutputIsInput, "is the video measured"},
        {"measure: csv among the frames of a pattern",
         "measure " + dir + "/resized-frame/%05d.png --csv " + dir + "/resized-frame/00009.png",
         fsc_video::kExitOutputIsInput, "is the video measured"},
        {"calibrate: a plot named as a PNG picture, which would hold SVG",
         "calibrate " + capture + " " + raw + " --plot " + dir + "/out.png", fsc_video::kExitUsage,
         "give a name that ends in .svg"},
        {"measure: reference beyond the video",
         "measure " + raw + " --reference 12 --csv " + dir + "/out.csv", fsc_video::kExitUsage,
         "not a frame"},
    };
    const std::string rawBefore = fsc_video_test::readFile(raw);
    const std::string frameBefore = fsc_video_test::readFile(dir + "/resized-frame/00001.png");
    for (const Case& c : cases) {
        const fsc_video_test::ToolRun run = fsc_video_test::runTool(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.what << ": " << run.output;
        EXPECT_TRUE(contains(run.output, c.message)) << c.what << ": " << run.output;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1)
            << c.what << ": " << run.output;
        EXPECT_TRUE(leftOver(dir, "out").empty()) << c.what;
    }
    EXPECT_TRUE(fsc_video_test::readFile(raw) == rawBefore) << "an input was overwritten";
    EXPECT_TRUE(fsc_video_test::readFile(dir + "/resized-frame/00001.png") == frameBefore)
        << "a frame of an input was overwritten";
    EXPECT_FALSE(fs::exists(dir + "/resized-frame/00009.png")) << "a frame was added to an input";

    // measure's outputs are written all or none: a JSON that cannot be written takes the CSV
    // with it (the summary is printed before the files are written).
    const fsc_video_test::ToolRun unwritable = fsc_video_test::runTool(
        "measure " + raw + " --csv " + dir + "/out.csv --json " + dir + "/absent-dir/out.json");
    EXPECT_EQ(unwritable.status, fsc_video::kExitWriteFailed) << unwritable.output;
    EXPECT_TRUE(
        contains(unwritable.output, "cannot write " + dir + "/absent-dir/out.json: No such file"))
        << unwritable.output;
    EXPECT_TRUE(leftOver(dir, "out").empty()) << "measure left an output of a failed write";

    // A pipe as an output is written as it stands, not replaced by a file renamed over it (as
    // root, the same would replace /dev/null). The reader gives up after a while, so that a
    // pipe replaced by a file cannot hang the test.
    const std::string fifo = dir + "/pipe.csv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fsc_video_test::ToolRun piped =
        fsc_video_test::runTool("measure " + raw + " --csv " + fifo + " & timeout 60 cat " + fifo +
                                " > " + dir + "/piped.csv; wait $!");
    EXPECT_EQ(piped.status, fsc_video::kExitOk) << piped.output;
    struct stat status;
    ASSERT_EQ(stat(fifo.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "the pipe was replaced";
    EXPECT_EQ(
        fsc_video_test::readFile(dir + "/piped.csv").rfind("frame,top,middle,bottom,whole", 0), 0u);

    // A capture that queries fewer frames than the video: the video is written, the frames
    // without a query pass through unchanged, and the warning and the status say so.
    const fsc_video_test::ToolRun partial = fsc_video_test::runTool(
        "compensate " + dir + "/short.log " + raw + " -o " + dir + "/partial.mkv");
    EXPECT_EQ(partial.status, fsc_video::kExitFramesPassedThrough) << partial.output;
    EXPECT_TRUE(contains(partial.output, "6 of 12 video frames have no queried frame"))
        << partial.output;
    EXPECT_TRUE(fs::exists(dir + "/partial.mkv"));
    cv::VideoCapture in(raw, cv::CAP_FFMPEG);
    cv::VideoCapture out(dir + "/partial.mkv", cv::CAP_FFMPEG);
    cv::Mat a;
    cv::Mat b;
    for (int k = 0; in.read(a) && out.read(b); ++k) {
        const double difference = cv::norm(a, b, cv::NORM_INF);
        if (k < 6) {
            EXPECT_GT(difference, 0.0) << "frame " << k << " was not compensated";
        } else {
            EXPECT_EQ(difference, 0.0) << "frame " << k << " did not pass through unchanged";
        }
    }

    // A capture whose frame numbers skip: the pairing by count is kept, and the warning says
    // where the numbers skip, since from there on the answers may be another frame's.
    const fsc_video_test::ToolRun skipped = fsc_video_test::runTool(
        "compensate " + dir + "/gap.log " + raw + " -o " + dir + "/gap.mkv");
    EXPECT_EQ(skipped.status, fsc_video::kExitFramesPassedThrough) << skipped.output;
    EXPECT_TRUE(
        contains(skipped.output, "the capture's frame numbers skip from 5 to 7 at video frame 6"))
        << skipped.output;
    EXPECT_TRUE(contains(skipped.output, "1 of 12 video frames have no queried frame"))
        << skipped.output;
}

}  // namespace
