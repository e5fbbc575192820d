// SPDX-License-Identifier: Apache-2.0
// Recordings that are not what a phone writes whole: frames lost mid-file (damaged bytes in
// the H.264 stream) or at the end (a file cut short), frames above the size limit, and the
// writer's own limits (FFV1's slices at the largest sizes, audio carried into Matroska). The
// recordings are made here with the simulator and cut or damaged byte by byte; what the tool
// wrote is read back with ffprobe, independently of its own reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>

#include "VideoTestSupport.h"
#include "io/MediaWriter.h"

namespace {

namespace fs = std::filesystem;

using fsc_testing::contains;
using fsc_video_test::runTool;

constexpr int kFrames = 30;  // the simulation's, each one queried

std::string shell(const std::string& command) {
    return fsc_testing::runCommand(command).output;
}

// What the tool says on standard error alone.
fsc_video_test::ToolRun messagesOf(const std::string& arguments) {
    return fsc_testing::runCommand("{ " + std::string(FSC_VIDEO_EXECUTABLE) + " " + arguments +
                                   " 2>&1 >/dev/null; }");
}

// The frames a warning says are lost: the sum of its "N frame(s) is/are damaged|missing".
int lostIn(const std::string& warning) {
    static const std::regex counted("(\\d+) frames? (is|are) (damaged|missing at its end)");
    int lost = 0;
    for (std::sregex_iterator it(warning.begin(), warning.end(), counted), end; it != end; ++it) {
        lost += std::stoi((*it)[1]);
    }
    return lost;
}

// Frames of the video stream ffprobe decodes in `video`.
int decodedFrames(const std::string& video) {
    const std::string text = shell(
        "ffprobe -v quiet -count_frames -select_streams v -show_entries stream=nb_read_frames -of "
        "csv=p=0 " +
        video);
    return text.empty() ? -1 : std::stoi(text);
}

std::string cutTo(const std::string& bytes, double share) {
    return bytes.substr(0, static_cast<size_t>(bytes.size() * share));
}

// 3000 bytes from the middle of the file on XORed with 0x5a: the slice data of a few frames.
// The encoder runs on several threads, so its bytes differ from run to run; a span of a few
// frames is damaged wherever the frames fall (300 bytes could land in a skipped block).
std::string damagedInTheMiddle(std::string bytes) {
    constexpr size_t kDamagedBytes = 3000;
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + kDamagedBytes; ++i) {
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
    }
    return bytes;
}

// Each broken recording is worked through, measure and compensate alike: one warning that
// counts the frames lost, status 11, and every frame that decoded measured and written.
TEST(BrokenRecordings, LostFramesAreCountedAndTheRestWorkedThrough) {
    const std::string dir = fsc_video_test::tempDir("broken");
    for (const char* codec : {"ffv1", "h264"}) {
        const fsc_video_test::ToolRun made = runTool(
            "simulate -o " + dir + "/" + codec + " --frames 30 --size 320x240 --codec " + codec);
        ASSERT_EQ(made.status, 0) << made.output;
    }
    const std::string mkv = fsc_video_test::readFile(dir + "/ffv1/raw.mkv");
    const std::string mp4 = fsc_video_test::readFile(dir + "/h264/raw.mp4");
    struct Case {
        const char* what;
        std::string name;
        std::string bytes;
        const char* message;  // part of the warning
    };
    const Case cases[] = {
        {"a Matroska file cut short", "cut.mkv", cutTo(mkv, 0.6), "missing at its end"},
        {"an MP4 file cut short (its index at the front)", "cut.mp4", cutTo(mp4, 0.6),
         "missing at its end"},
        {"an H.264 stream damaged in the middle", "damaged.mp4", damagedInTheMiddle(mp4),
         "damaged and left out"},
    };
    for (const Case& c : cases) {
        const std::string video = dir + "/" + c.name;
        fsc_video_test::writeFile(video, c.bytes);
        const fsc_video_test::ToolRun measured =
            messagesOf("measure " + video + " --csv " + video + ".csv");
        EXPECT_EQ(measured.status, fsc_video::kExitIncompleteVideo) << c.what << measured.output;
        EXPECT_TRUE(contains(measured.output, c.message)) << c.what << measured.output;
        EXPECT_EQ(std::count(measured.output.begin(), measured.output.end(), '\n'), 1)
            << c.what << measured.output;
        const int lost = lostIn(measured.output);
        EXPECT_GT(lost, 0) << c.what << measured.output;
        const std::string csv = fsc_video_test::readFile(video + ".csv");
        EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n') - 1, kFrames - lost) << c.what;

        const std::string out = dir + "/out-" + c.name + ".mkv";
        const fsc_video_test::ToolRun compensated =
            messagesOf("compensate " + dir + "/h264/capture.log " + video + " -o " + out);
        EXPECT_EQ(compensated.status, fsc_video::kExitIncompleteVideo)
            << c.what << compensated.output;
        EXPECT_EQ(lostIn(compensated.output), lost) << c.what << compensated.output;
        EXPECT_EQ(decodedFrames(out), kFrames - lost) << c.what;
    }
}

// Two frames of 8192x8192 in a file of a few kilobytes: refused in one line from the header,
// before a frame is decoded (measure once took 15.6 GB on them).
TEST(BrokenRecordings, FramesAboveTheLimitAreRefusedFromTheHeader) {
    const std::string dir = fsc_video_test::tempDir("huge");
    const std::string video = dir + "/huge.mkv";
    ASSERT_EQ(fsc_testing::runCommand("ffmpeg -v error -f lavfi -i color=gray:size=8192x8192 "
                                      "-frames:v 2 -pix_fmt gray -c:v ffv1 -slices 16 " +
                                      video)
                  .status,
              0);
    ASSERT_LT(fs::file_size(video), 100000u);
    const fsc_video_test::ToolRun run = messagesOf("measure " + video);
    EXPECT_EQ(run.status, fsc_video::kExitUnreadableInput) << run.output;
    EXPECT_TRUE(contains(run.output,
                         "has frames of 8192x8192, above fsc-video's limit of "
                         "4096x3072 pixels a frame"))
        << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
}

// FFV1 takes no 4 slices at 8192x8192 and no more than 4 at 2 rows: the writer finds a count
// the encoder takes at every size, and the file holds the frame at its size.
TEST(BrokenRecordings, FfV1WritesTheLargestAndThinnestFrames) {
    const std::string dir = fsc_video_test::tempDir("ffv1-sizes");
    for (const cv::Size size : {cv::Size(8192, 8192), cv::Size(8192, 2), cv::Size(2, 8192)}) {
        const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
        const std::string path = dir + "/" + name + ".mkv";
        fsc_video::MediaWriter writer;
        std::string error;
        ASSERT_TRUE(writer.open(path, path, size, fsc_video::PlaneLayout::kGrey, true,
                                fsc_video::frameRateSource(30.0), fsc_video::EncoderSettings(),
                                error))
            << name << ": " << error;
        fsc_video::Picture picture;
        picture.layout = fsc_video::PlaneLayout::kGrey;
        picture.planes.push_back(cv::Mat(size, CV_8UC1, cv::Scalar(100)));
        picture.timestamp = 0;
        ASSERT_TRUE(writer.write(picture, error)) << name << ": " << error;
        ASSERT_TRUE(writer.finish(error)) << name << ": " << error;
        EXPECT_EQ(shell("ffprobe -v error -show_entries stream=width,height -of csv=p=0 " + path),
                  std::to_string(size.width) + "," + std::to_string(size.height) + "\n");
    }
}

// Seconds of a Matroska stream's DURATION tag ("HH:MM:SS.nnnnnnnnn").
double tagSeconds(const std::string& tag) {
    int hours = 0;
    int minutes = 0;
    double seconds = 0.0;
    EXPECT_EQ(sscanf(tag.c_str(), "%d:%d:%lf", &hours, &minutes, &seconds), 3) << tag;
    return (hours * 60 + minutes) * 60 + seconds;
}

// The recording's sound carried into a .mkv ends with its video: its packets' times are
// rescaled to Matroska's milliseconds (unscaled, 0.8 s of sound once ended at 37.9 s).
TEST(BrokenRecordings, AudioCarriedIntoMatroskaEndsWithTheVideo) {
    const std::string dir = fsc_video_test::tempDir("audio-mkv");
    ASSERT_EQ(
        runTool("simulate -o " + dir + " --frames 24 --size 320x240 --codec h264 --audio").status,
        0);
    const fsc_video_test::ToolRun run =
        runTool("compensate " + dir + "/capture.log " + dir + "/raw.mp4 -o " + dir + "/out.mkv");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string streams =
        shell("ffprobe -v error -show_entries stream=codec_type:stream_tags=DURATION -of csv=p=0 " +
              dir + "/out.mkv");
    const std::regex line("(video|audio),(\\S+)");
    double video = -1.0;
    double audio = -1.0;
    for (std::sregex_iterator it(streams.begin(), streams.end(), line), end; it != end; ++it) {
        ((*it)[1] == "video" ? video : audio) = tagSeconds((*it)[2]);
    }
    EXPECT_NEAR(video, 24 / 30.0, 0.05) << streams;
    EXPECT_NEAR(audio, video, 0.1) << streams;
}

}  // namespace
