// SPDX-License-Identifier: Apache-2.0
// Phone-like recordings made by the simulator (and from its output by the ffmpeg command, for
// what the simulator does not write: HEVC, a crop, more than 8 bits), each compensated with the
// right --frame-offset and held to its exit status; a compensable one must leave at most 1 % of
// the breathing the simulation rendered, measured after compensation. The output is checked
// with ffprobe, independently of the tool's own reading: the rotation and the audio stream are
// there, and the frames keep the recording's timestamps, gaps included.
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "VideoTestSupport.h"

namespace {

using fsc_testing::contains;
using fsc_video_test::runTool;

// The simulation: 20 frames of 640x360, the default pull from af_table_start to af_table_end
// and back. Its truth peaks near the demo's raw peak of 62 500 ppm (docs/video.md); 1 % of
// that, the goal for the breathing left after compensation, is 625 ppm. The H.264 floor of the
// estimator at these sizes is below 120 ppm (the lossless demo's warp peak is 46 ppm), so a
// right compensation stays well inside it and a wrong pairing (12 500 ppm for one frame off)
// far outside.
constexpr double kResidualBoundPpm = 625.0;
constexpr const char* kSimulation = "--frames 20 --size 640x360";

struct Case {
    const char* what;
    const char* simulate;    // options of simulate beyond kSimulation
    const char* transcode;   // ffmpeg options making the recording from raw.*, or ""
    const char* encoder;     // the ffmpeg encoder that transcode needs, or ""
    const char* compensate;  // options of compensate beyond -o
    int status;
    const char* message;  // part of the refusal, for a status other than 0
    bool residual;        // the breathing left is bounded
    bool rotated;         // the output carries the rotation of -90 (players turn it 90)
    bool audio;           // the output carries an audio stream
};

const Case kCases[] = {
    // The phone's usual: H.264 in MP4, compensated into MP4.
    {"h264", "--codec h264", "", "", "-o out.mp4", 0, "", true, false, false},
    // HEVC, made from the lossless video.
    {"hevc", "", "-c:v libx265 -x265-params log-level=error -pix_fmt yuv420p -crf 18", "libx265",
     "-o out.mp4", 0, "", true, false, false},
    // A half-size copy of the input image: rows and columns map proportionally.
    {"scaled", "--record-size 320x180", "", "", "-o out.mkv", 0, "", true, false, false},
    // The same started three frames late, paired from the pictures at that size.
    {"scaled, late", "--record-size 320x180 --record-start 3", "", "", "-o out.mkv", 0, "", true,
     false, false},
    // A 4:3 part of the 16:9 input image, named with --video-crop ...
    {"cropped", "", "-vf crop=360:270:140:50 -c:v ffv1", "",
     "-o out.mkv --video-crop 140,50,360,270", 0, "", true, false, false},
    // The same started three frames late, paired from the pictures of that part.
    {"cropped, late", "--record-start 3", "-vf crop=360:270:140:50 -c:v ffv1", "",
     "-o out.mkv --video-crop 140,50,360,270", 0, "", true, false, false},
    // ... and refused without it, both geometries named.
    {"cropped, unnamed", "", "-vf crop=360:270:140:50 -c:v ffv1", "", "-o out.mkv", 3,
     "has frames of 360x270 but the capture queries frame 0", false, false, false},
    // A scaled copy that is not at the input image's aspect ratio.
    {"other aspect", "--record-size 320x240", "", "", "-o out.mkv", 3,
     "frames of 320x240 are not the input image of 640x360", false, false, false},
    // Portrait: the frames hold sensor rows, the display matrix turns them for showing.
    {"rotated h264", "--codec h264 --rotate 90", "", "", "-o out.mp4", 0, "", true, true, false},
    // Started three frames late, with sound.
    {"late, with audio", "--codec h264 --audio --record-start 3", "", "",
     "-o out.mp4 --frame-offset 3", 0, "", true, false, true},
    // Side by side for sharing: the panels drawn upright (no rotation left), the sound kept.
    {"side by side", "--codec h264 --audio --rotate 90", "", "", "-o out.mp4 --side-by-side", 0, "",
     false, false, true},
    // 10 bits per sample: refused, never reduced to 8.
    {"10-bit", "", "-c:v libx264 -pix_fmt yuv420p10le", "libx264", "-o out.mp4", 2,
     "has 10 bits per sample (yuv420p10le)", false, false, false},
};

std::string shell(const std::string& command) {
    return fsc_testing::runCommand(command).output;
}

bool hasEncoder(const std::string& name) {
    return contains(shell("ffmpeg -hide_banner -encoders 2>/dev/null"), " " + name + " ");
}

// The recording's video file in `dir` (raw.mp4 or raw.mkv).
std::string rawVideo(const std::string& dir) {
    return std::ifstream(dir + "/raw.mp4").good() ? dir + "/raw.mp4" : dir + "/raw.mkv";
}

double wholePeakPpm(const std::string& video, const std::string& dir) {
    const fsc_video_test::ToolRun run = runTool("measure " + video + " --json " + dir + "/m.json");
    EXPECT_EQ(run.status, 0) << run.output;
    const nlohmann::json json = nlohmann::json::parse(fsc_video_test::readFile(dir + "/m.json"));
    return json["bands"]["whole"]["peak_ppm"].get<double>();
}

// Presentation times of the video frames, seconds, as ffprobe reads them.
std::vector<double> frameTimes(const std::string& video) {
    std::vector<double> times;
    std::string text = shell(
        "ffprobe -v error -select_streams v -show_entries frame=pts_time -of "
        "csv=p=0 " +
        video);
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        if (!line.empty()) {
            times.push_back(std::stod(line));
        }
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return times;
}

// A row of the table is named by what it is.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.what;
}

class Recordings : public ::testing::TestWithParam<Case> {};

TEST_P(Recordings, CompensateAsTheRecordingComes) {
    const Case& c = GetParam();
    if (c.encoder[0] != '\0' && !hasEncoder(c.encoder)) {
        GTEST_SKIP() << "this ffmpeg has no " << c.encoder << " encoder to make the recording";
    }
    std::string name = c.what;
    for (char& ch : name) {
        ch = isalnum(static_cast<unsigned char>(ch)) ? ch : '-';
    }
    const std::string dir = fsc_video_test::tempDir("recording-" + name);
    const fsc_video_test::ToolRun simulated =
        runTool("simulate -o " + dir + " " + kSimulation + " " + c.simulate);
    ASSERT_EQ(simulated.status, 0) << simulated.output;
    std::string video = rawVideo(dir);
    if (c.transcode[0] != '\0') {
        const std::string made = dir + "/made." + (contains(c.transcode, "ffv1") ? "mkv" : "mp4");
        ASSERT_EQ(
            fsc_testing::runCommand("ffmpeg -v error -i " + video + " " + c.transcode + " " + made)
                .status,
            0);
        video = made;
    }
    std::string options = c.compensate;
    options.replace(options.find("out."), 4, dir + "/out.");
    const std::string output = dir + "/" + (contains(c.compensate, "mp4") ? "out.mp4" : "out.mkv");
    const fsc_video_test::ToolRun run =
        runTool("compensate " + dir + "/capture.log " + video + " " + options);
    ASSERT_EQ(run.status, c.status) << run.output;
    if (c.status != 0) {
        EXPECT_TRUE(contains(run.output, c.message)) << run.output;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
        EXPECT_FALSE(std::ifstream(output).good());
        return;
    }
    if (c.residual) {
        EXPECT_LE(wholePeakPpm(output, dir), kResidualBoundPpm);
    }
    if (contains(c.compensate, "--video-crop")) {
        // report pairs, compensates and judges the same part of the input image when told
        // which part it is, as compensate does.
        const std::string given = c.compensate;
        const fsc_video_test::ToolRun reported =
            runTool("report " + dir + "/capture.log " + video + " -o " + dir +
                    "/report --no-video " + given.substr(given.find("--video-crop")));
        EXPECT_EQ(reported.status, 0) << reported.output;
        EXPECT_TRUE(contains(reported.output, "verdict: ")) << reported.output;
    }
    const std::string streams = shell(
        "ffprobe -v error -show_entries stream=codec_type:stream_side_data=rotation -of "
        "csv=p=0 " +
        output);
    EXPECT_EQ(contains(streams, "video,-90"), c.rotated) << streams;
    EXPECT_EQ(contains(streams, "audio"), c.audio) << streams;
    // The frames at the recording's times (the output's container may round them to its own
    // time base: Matroska keeps milliseconds).
    const std::vector<double> in = frameTimes(video);
    const std::vector<double> out = frameTimes(output);
    ASSERT_EQ(in.size(), out.size());
    for (size_t k = 0; k < in.size(); ++k) {
        EXPECT_NEAR(out[k], in[k], 0.0005) << "frame " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Recordings, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.what;
                             for (char& ch : name) {
                                 ch = isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name;
                         });

// Dropped frames: the recording's timestamps show the gap (in the pull with frames 5 and 6 of
// the capture missing, frame 5 of the video is shown at 7 / 30 s), compensate pairs across it
// and carries the timestamps over. Where the drop falls in a move the pictures alone find it;
// where it falls while the lens rests (the steps sweep rests two frames at each step, and
// frame 14 is the second of the rest at 1.025), frames 13 and 14 show the same picture and
// the same scale, and only the gap tells that the video's frame 14 shows queried frame 15.
TEST(Recordings, DroppedFramesPairAcrossTheGapInTheTimestamps) {
    struct Case {
        const char* what;
        const char* simulate;    // options of simulate
        int queried;             // frames the simulation queries
        std::vector<int> drops;  // of them, missing from the video
        const char* pairing;     // part of the pairing line expected
    };
    const Case cases[] = {
        {"in a move", "--frames 20 --size 640x360 --drop 5,6", 20, {5, 6}, "2 frames dropped"},
        {"at a lens rest",
         "--frames 24 --size 640x360 --sweep steps --drop 14",
         24,
         {14},
         "1 frame dropped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = fsc_video_test::tempDir(std::string("recording-drops-") +
                                                        (&c == cases ? "move" : "rest"));
        ASSERT_EQ(runTool("simulate -o " + dir + " --codec h264 " + c.simulate).status, 0);
        // The queried frame each video frame shows, and its time.
        std::vector<int> shown;
        for (int j = 0; j < c.queried; ++j) {
            if (std::find(c.drops.begin(), c.drops.end(), j) == c.drops.end()) {
                shown.push_back(j);
            }
        }
        const std::vector<double> times = frameTimes(dir + "/raw.mp4");
        ASSERT_EQ(times.size(), shown.size());
        for (size_t k = 0; k < shown.size(); ++k) {
            EXPECT_NEAR(times[k], shown[k] / 30.0, 1e-4) << "frame " << k;
        }
        const fsc_video_test::ToolRun run =
            runTool("compensate " + dir + "/capture.log " + dir + "/raw.mp4 -o " + dir +
                    "/out.mp4 --pairing " + dir + "/pairing.csv");
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(contains(run.output, c.pairing)) << run.output;
        const std::string csv = fsc_video_test::readFile(dir + "/pairing.csv");
        for (size_t k = 0; k < shown.size(); ++k) {
            EXPECT_TRUE(
                contains(csv, "\n" + std::to_string(k) + "," + std::to_string(shown[k]) + ","))
                << "video frame " << k << " shows queried frame " << shown[k] << "\n"
                << csv;
        }
        EXPECT_LE(wholePeakPpm(dir + "/out.mp4", dir), kResidualBoundPpm);
        const std::vector<double> out = frameTimes(dir + "/out.mp4");
        ASSERT_EQ(out.size(), times.size());
        for (size_t k = 0; k < out.size(); ++k) {
            EXPECT_NEAR(out[k], times[k], 1e-4) << "frame " << k;
        }
    }
}

}  // namespace
