// SPDX-License-Identifier: Apache-2.0
// Bad input to the command line, compensate and measure, as a user meets it: one line naming
// the problem, a distinct exit status, and nothing left under the output name (nor a temporary
// beside it); and a video that is not whole, which is compensated and measured with a warning
// and a status of its own.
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
#include "io/FrameWriter.h"

namespace {

namespace fs = std::filesystem;

using fsc_testing::contains;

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
    // Neither the input image of 320x240 nor a copy scaled at its aspect ratio (160x120 is one).
    writeVideo(dir + "/small.mkv", cv::Size(160, 100), 3);
    fsc_video_test::writeFile(dir + "/none.mkv", "");
    fs::create_directory(dir + "/no-frames");
    // PNG frames whose third has another size: the video must not be taken as ending there.
    const cv::Mat plain(240, 320, CV_8UC1, cv::Scalar(100));
    fs::create_directory(dir + "/resized-frame");
    cv::imwrite(dir + "/resized-frame/00000.png", plain);
    cv::imwrite(dir + "/resized-frame/00001.png", plain);
    cv::imwrite(dir + "/resized-frame/00002.png", cv::Mat(120, 160, CV_8UC1, cv::Scalar(100)));
    // A PNG frame whose header claims 60000x60000 grey pixels, refused from its header: the
    // signature, the IHDR chunk (its CRC-32 over "IHDR" and the 13 data bytes, as the format
    // requires) and IEND.
    fs::create_directory(dir + "/huge-frame");
    const unsigned char huge[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 'I',  'H',  'D',
        'R',  0x00, 0x00, 0xEA, 0x60, 0x00, 0x00, 0xEA, 0x60, 0x08, 0x00, 0x00, 0x00, 0x00, 0xA5,
        0xB9, 0x2A, 0x9E, 0x00, 0x00, 0x00, 0x00, 'I',  'E',  'N',  'D',  0xAE, 0x42, 0x60, 0x82};
    fsc_video_test::writeFile(dir + "/huge-frame/00000.png",
                              std::string(reinterpret_cast<const char*>(huge), sizeof(huge)));
    // A picture whose compressed data is damaged, which libpng reports on standard error.
    std::vector<unsigned char> encoded;
    ASSERT_TRUE(cv::imencode(".png", cv::Mat(64, 64, CV_8UC1, cv::Scalar(100)), encoded));
    std::string damaged(encoded.begin(), encoded.end());
    damaged[damaged.find("IDAT") + 8] ^= 0x55;
    fsc_video_test::writeFile(dir + "/damaged.png", damaged);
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
         fsc_video::kExitSizeMismatch, "160x100 but the capture queries frame 0"},
        {"capture without calibration",
         "compensate " + dir + "/foreign.log " + raw + " -o " + dir + "/out.mkv",
         fsc_video::kExitNoCalibration, "no calibration lines"},
        {"video without frames",
         "compensate " + capture + " " + dir + "/none.mkv -o " + dir + "/out.mkv",
         fsc_video::kExitEmptyVideo, "no frames"},
        {"a PNG frame whose header claims 60000x60000, the only one",
         "compensate " + capture + " " + dir + "/huge-frame -o " + dir + "/out.mkv",
         fsc_video::kExitUnreadableInput,
         "has no frame that decodes (00000.png: is 60000x60000, above fsc-video's limit of "
         "4096x3072 pixels a frame)"},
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
        // The command line: every numeric option within the range its message names.
        {"a size beyond what the encoder takes, which int overflow would read as 2x4",
         "simulate -o " + dir + "/out-sim --size 4294967298x4", fsc_video::kExitUsage,
         "--size: 4294967298x4 is not WIDTHxHEIGHT with each side from 2 to 4096 pixels"},
        {"a size without its height", "simulate -o " + dir + "/out-sim --size 640x",
         fsc_video::kExitUsage, "--size: 640x is not WIDTHxHEIGHT"},
        {"a true ratio that shrinks the picture 10000-fold",
         "simulate -o " + dir + "/out-sim --true-ratio 1", fsc_video::kExitUsage,
         "--true-ratio: 1 is not a whole number from 5000 to 20000"},
        {"noise written in hexadecimal", "simulate -o " + dir + "/out-sim --noise 0x10",
         fsc_video::kExitUsage, "--noise: 0x10 is not a number from 0 to 255"},
        {"noise beyond any grey level", "simulate -o " + dir + "/out-sim --noise 1e308",
         fsc_video::kExitUsage, "--noise: 1e308 is not a number from 0 to 255"},
        {"frames beyond int", "simulate -o " + dir + "/out-sim --frames 4294967297",
         fsc_video::kExitUsage, "--frames: 4294967297 is not a whole number from 1 to 100000"},
        {"a crop side beyond int, which sscanf's %d would read as anything",
         "compensate " + capture + " " + raw + " -o " + dir +
             "/out.mkv --video-crop 0,0,4294967297,8",
         fsc_video::kExitUsage, "--video-crop takes X,Y,W,H in input-image pixels"},
        {"a crop with a fifth field",
         "compensate " + capture + " " + raw + " -o " + dir + "/out.mkv --video-crop 0,0,8,8,8",
         fsc_video::kExitUsage, "--video-crop takes X,Y,W,H in input-image pixels"},
        {"frames written with an exponent", "simulate -o " + dir + "/out-sim --frames 1e3",
         fsc_video::kExitUsage, "--frames: 1e3 is not a whole number"},
        {"frames with a blank", "simulate -o " + dir + "/out-sim --frames ' 12'",
         fsc_video::kExitUsage, "--frames:  12 is not a whole number"},
        {"a sign without digits", "simulate -o " + dir + "/out-sim --frames +",
         fsc_video::kExitUsage, "--frames: + is not a whole number"},
        {"noise not a number", "simulate -o " + dir + "/out-sim --noise nan", fsc_video::kExitUsage,
         "--noise: nan is not a number from 0 to 255"},
        {"noise infinite", "simulate -o " + dir + "/out-sim --noise inf", fsc_video::kExitUsage,
         "--noise: inf is not a number from 0 to 255"},
        {"shake beyond the scene's margin", "simulate -o " + dir + "/out-sim --shake 40",
         fsc_video::kExitUsage, "--shake: 40 is not a number from 0 to 32"},
        {"shake below nothing", "simulate -o " + dir + "/out-sim --shake -0.5",
         fsc_video::kExitUsage, "--shake: -0.5 is not a number from 0 to 32"},
        {"DAC codes whose difference overflows int",
         "calibrate " + capture + " " + raw + " --dac-inf 2147483647 --dac-macro -2147483648",
         fsc_video::kExitUsage, "--dac-inf: 2147483647 is not a whole number from -65535"},
        {"a calibrate offset below 0", "calibrate " + capture + " " + raw + " --frame-offset -1",
         fsc_video::kExitUsage, "--frame-offset: -1 is not a whole number from 0"},
        {"a reference frame below 0", "measure " + raw + " --reference -1", fsc_video::kExitUsage,
         "--reference: -1 is not a whole number from 0"},
        {"no thread for the encoder",
         "compensate " + capture + " " + raw + " -o " + dir + "/out.mp4 --threads 0",
         fsc_video::kExitUsage, "--threads: 0 is not a whole number from 1 to 64"},
        {"a mode that is not one",
         "compensate " + capture + " " + raw + " -o " + dir + "/out.mkv --mode wrap",
         fsc_video::kExitUsage, "--mode: wrap not in {warp,crop}"},
        {"a misspelt command", "compnesate " + capture + " " + raw + " -o " + dir + "/out.mkv",
         fsc_video::kExitUsage, "unknown command compnesate; did you mean compensate?"},
        {"a misspelt option", "measure " + raw + " --refrence 3 --csv " + dir + "/out.csv",
         fsc_video::kExitUsage, "unknown option --refrence; did you mean --reference?"},
        {"a word near no command", "frobnicate", fsc_video::kExitUsage,
         "unknown command frobnicate (the commands: simulate, compensate, calibrate, measure, "
         "report or pair)"},
        {"no command", "", fsc_video::kExitUsage, "a command is required"},
        {"a scene image whose data is damaged: libpng's message in the one line",
         "simulate -o " + dir + "/out-sim --scene " + dir + "/damaged.png",
         fsc_video::kExitUnreadableInput, "damaged.png (libpng error: "},
        {"a required argument missing", "measure --csv " + dir + "/out.csv", fsc_video::kExitUsage,
         "VIDEO is required"},
        // --version asks the library for its version through the public interface (feature 9);
        // 1.0.3 is the version the library's project declares.
        {"--version names the tool's version and the library's", "--version", fsc_video::kExitOk,
         "library version 1.0.3 (FSC_FEATURE_GET_VERSION)"},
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
        EXPECT_FALSE(fs::exists(dir + "/out-sim")) << c.what;
    }
    // Standard output that cannot be written is an output that cannot be written, for the
    // summary of a command and for --version alike.
    for (const std::string& arguments : {"measure " + raw, std::string("--version")}) {
        const fsc_video_test::ToolRun full = fsc_testing::runCommand(
            "{ " + std::string(FSC_VIDEO_EXECUTABLE) + " " + arguments + " > /dev/full; }");
        EXPECT_EQ(full.status, fsc_video::kExitWriteFailed) << arguments << ": " << full.output;
        EXPECT_TRUE(contains(full.output, "fsc-video: cannot write standard output: "))
            << arguments << ": " << full.output;
    }

    // A leading 0 is decimal, where CLI11 alone reads an integer as octal: 010 frames are ten.
    const fsc_video_test::ToolRun octal =
        fsc_video_test::runTool("simulate -o " + dir + "/ten --frames 010 --size 16x16 --png");
    EXPECT_EQ(octal.status, fsc_video::kExitOk) << octal.output;
    EXPECT_TRUE(fs::exists(dir + "/ten/raw/00009.png")) << octal.output;
    EXPECT_FALSE(fs::exists(dir + "/ten/raw/00010.png")) << octal.output;

    EXPECT_TRUE(fsc_video_test::readFile(raw) == rawBefore) << "an input was overwritten";
    EXPECT_TRUE(fsc_video_test::readFile(dir + "/resized-frame/00001.png") == frameBefore)
        << "a frame of an input was overwritten";
    EXPECT_FALSE(fs::exists(dir + "/resized-frame/00009.png")) << "a frame was added to an input";

    // measure's outputs are checked before the measurement, all or none: a JSON that cannot be
    // written is refused at once and no CSV is written either.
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

    // "-" is standard output, and the summary stays off it: what is read there is the CSV.
    const fsc_video_test::ToolRun toStandardOutput =
        fsc_video_test::runTool("measure " + raw + " --csv -");
    EXPECT_EQ(toStandardOutput.status, fsc_video::kExitOk) << toStandardOutput.output;
    EXPECT_EQ(toStandardOutput.output.rfind("frame,top,middle,bottom,whole,converged\n", 0), 0u);
    EXPECT_FALSE(contains(toStandardOutput.output, "measured")) << toStandardOutput.output;

    // A capture that queries fewer frames than the video (it stops after frame 5): the frames
    // after its last queried frame take the library's answers for their frame numbers, the lens
    // resting where the capture leaves it, and none is counted as passed through.
    const fsc_video_test::ToolRun partial = fsc_video_test::runTool(
        "compensate " + dir + "/short.log " + raw + " -o " + dir + "/partial.mkv");
    EXPECT_EQ(partial.status, fsc_video::kExitOk) << partial.output;
    EXPECT_TRUE(contains(partial.output, "compensated 12 of 12 frames")) << partial.output;
    EXPECT_TRUE(contains(partial.output, "6 after the capture")) << partial.output;
    EXPECT_TRUE(fs::exists(dir + "/partial.mkv"));
    cv::VideoCapture in(raw, cv::CAP_FFMPEG);
    cv::VideoCapture out(dir + "/partial.mkv", cv::CAP_FFMPEG);
    cv::Mat a;
    cv::Mat b;
    for (int k = 0; k < 6 && in.read(a) && out.read(b); ++k) {
        EXPECT_GT(cv::norm(a, b, cv::NORM_INF), 0.0) << "frame " << k << " was not compensated";
    }

    // A capture whose frame numbers skip, paired by count (--frame-offset): the pairing is
    // kept, and the warning says where the numbers skip, since from there on the answers may
    // be another frame's.
    const fsc_video_test::ToolRun skipped = fsc_video_test::runTool(
        "compensate " + dir + "/gap.log " + raw + " -o " + dir + "/gap.mkv --frame-offset 0");
    EXPECT_EQ(skipped.status, fsc_video::kExitFramesPassedThrough) << skipped.output;
    EXPECT_TRUE(
        contains(skipped.output, "the capture's frame numbers skip from 5 to 7 at video frame 6"))
        << skipped.output;
    EXPECT_TRUE(contains(skipped.output, "1 of 12 video frames have no queried frame"))
        << skipped.output;
    // Paired from the pictures, the video frame whose queries the log lost takes the answers
    // of a neighbour (a repeat), and every later frame keeps its own.
    const fsc_video_test::ToolRun bridged = fsc_video_test::runTool(
        "compensate " + dir + "/gap.log " + raw + " -o " + dir + "/bridged.mkv");
    EXPECT_EQ(bridged.status, fsc_video::kExitOk) << bridged.output;
    EXPECT_TRUE(contains(bridged.output, "pairing: offset 0, 0 frames dropped, 1 repeated"))
        << bridged.output;
}

// Runs the tool, keeping only what it says on standard error (its warnings and errors).
fsc_video_test::ToolRun runForMessages(const std::string& arguments) {
    return fsc_testing::runCommand("{ " + std::string(FSC_VIDEO_EXECUTABLE) + " " + arguments +
                                   " 2>&1 >/dev/null; }");
}

// The frames of a video file as a directory of PNG frames 00000.png, ...
void writePngFrames(const std::string& video, const std::string& dir) {
    fs::create_directory(dir);
    cv::VideoCapture in(video, cv::CAP_FFMPEG);
    cv::Mat frame;
    for (int k = 0; in.read(frame); ++k) {
        cv::Mat grey;
        cv::extractChannel(frame, grey, 0);
        ASSERT_TRUE(cv::imwrite(dir + "/" + fsc_video::pngFrameName(k), grey));
    }
}

// A video that is not whole is compensated and measured, never a silent success: one warning
// line with the count, and a status of its own.
TEST(IncompleteVideo, WarnsWithCountsAndItsOwnStatus) {
    const std::string dir = fsc_video_test::simulateSmallPull(fsc_video_test::tempDir("whole"));
    const std::string capture = dir + "/capture.log";
    writePngFrames(dir + "/raw.mkv", dir + "/full");  // the 12 frames the capture queries
    auto copyWithout = [&](const std::string& name, int first, int last, int skipped) {
        fs::create_directory(dir + "/" + name);
        for (int k = first; k <= last; ++k) {
            const std::string file = fsc_video::pngFrameName(k);
            if (k != skipped) {
                fs::copy_file(dir + "/full/" + file, dir + "/" + name + "/" + file);
            }
        }
    };
    copyWithout("gap", 0, 11, 5);     // frame number 5 missing
    copyWithout("broken", 0, 11, 5);  // frame 5 does not decode
    fsc_video_test::writeFile(dir + "/broken/00005.png", "not a picture");
    copyWithout("corrupt", 0, 11, 5);  // frame 5's compressed data damaged
    std::string damaged = fsc_video_test::readFile(dir + "/full/00005.png");
    damaged[damaged.find("IDAT") + 8] ^= 0x55;
    fsc_video_test::writeFile(dir + "/corrupt/00005.png", damaged);
    copyWithout("half", 0, 5, -1);  // the first 6 of the 12 frames queried

    struct Case {
        const char* what;
        std::string arguments;
        const char* message;  // part of the one warning line
    };
    // compensate pairs by count here (--frame-offset 0): from the pictures, a video that stops
    // before its session does is explained, and the pairing has a line of its own.
    const Case cases[] = {
        {"a frame number missing from a directory of frames",
         "compensate " + capture + " " + dir + "/gap -o " + dir + "/gap-out/ --frame-offset 0",
         "is not whole: 1 frame number is missing (the first where 00006.png follows 00004.png)"},
        {"a frame number missing from a pattern, which once ended the video there",
         "measure " + dir + "/gap/%05d.png",
         "is not whole: 1 frame number is missing (the first where 00006.png follows 00004.png)"},
        {"a frame that is not a picture",
         "compensate " + capture + " " + dir + "/broken -o " + dir + "/broken.mkv --frame-offset 0",
         "1 frame does not decode and is left out (the first 00005.png: does not decode)"},
        {"a frame whose compressed data is damaged: libpng's own message in the one line",
         "measure " + dir + "/corrupt",
         "1 frame does not decode and is left out (the first 00005.png: does not decode (libpng"},
        {"a video of half the frames its session queries, which once compensated \"6 of 6\"",
         "compensate " + capture + " " + dir + "/half -o " + dir + "/half.mkv --frame-offset 0",
         "ends before its capture: 6 frames, and session 1 queries 6 more after the last one "
         "they pair with (12 queried in the session, offset 0)"},
    };
    for (const Case& c : cases) {
        const fsc_video_test::ToolRun run = runForMessages(c.arguments);
        EXPECT_EQ(run.status, fsc_video::kExitIncompleteVideo) << c.what << ": " << run.output;
        EXPECT_TRUE(contains(run.output, c.message)) << c.what << ": " << run.output;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1)
            << c.what << ": " << run.output;
    }

    // The frames after a missing one keep their place: frame 6 of the video is compensated
    // with the answers for the 7th frame queried, as in the whole video, and written as the
    // 6th frame of the output (consistency on purpose: the tool against itself on the whole
    // video).
    ASSERT_EQ(runForMessages("compensate " + capture + " " + dir + "/full -o " + dir + "/full-out/")
                  .status,
              fsc_video::kExitOk);
    const cv::Mat whole = cv::imread(dir + "/full-out/00006.png", cv::IMREAD_UNCHANGED);
    const cv::Mat afterGap = cv::imread(dir + "/gap-out/00005.png", cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(whole.empty());
    ASSERT_FALSE(afterGap.empty());
    EXPECT_EQ(cv::norm(whole, afterGap, cv::NORM_INF), 0.0);
    EXPECT_FALSE(fs::exists(dir + "/gap-out/00011.png")) << "11 frames read, 11 written";
    // Paired from the pictures, the frames after the missing one keep their place too.
    const fsc_video_test::ToolRun found =
        runForMessages("compensate " + capture + " " + dir + "/gap -o " + dir + "/gap-found/");
    EXPECT_EQ(found.status, fsc_video::kExitIncompleteVideo) << found.output;
    EXPECT_TRUE(contains(found.output, "pairing: offset 0, 0 frames dropped, 0 repeated"))
        << found.output;
    const cv::Mat found6 = cv::imread(dir + "/gap-found/00005.png", cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(found6.empty());
    EXPECT_EQ(cv::norm(whole, found6, cv::NORM_INF), 0.0);
}

}  // namespace
