// SPDX-License-Identifier: Apache-2.0
// fsc-video report's page, read as text: the verdict holds the figures measure gives for the
// videos compensate writes, the title is escaped, the directory holds the page and its one
// video; a capture alone shows the replay summary with its mismatches; --calibrate-json shows
// the fit, its residuals and the lines to paste; a recording that starts late and drops frames
// is paired from the pictures, one that does not follow the capture refused. (The page in a
// browser: tests/browser.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ExitStatus.h"
#include "RewrittenRecording.h"
#include "VideoTestSupport.h"
#include "estimator/MagnificationEstimator.h"
#include "measure/BreathingSummary.h"
#include "report/ReportPage.h"
#include "report/ReportPlots.h"

namespace {

using fsc_video_test::readFile;
using fsc_video_test::runTool;
using fsc_video_test::tempDir;
using fsc_video_test::writeFile;

// measure's band lines "top 0-47 peak rms floor": the largest peak and RMS over the bands, as
// printed (%.1f; the largest of the rounded values is the rounded largest).
struct Largest {
    double peak = 0.0;
    double rms = 0.0;
};
Largest largestOfMeasure(const std::string& printed) {
    Largest largest;
    std::istringstream lines(printed);
    std::string line;
    while (std::getline(lines, line)) {
        char band[16];
        char rows[32];
        double peak = 0.0;
        double rms = 0.0;
        double floor = 0.0;
        if (sscanf(line.c_str(), "%15s %31s %lf %lf %lf", band, rows, &peak, &rms, &floor) == 5) {
            largest.peak = std::max(largest.peak, peak);
            largest.rms = std::max(largest.rms, rms);
        }
    }
    return largest;
}

std::string oneDecimal(double value) {
    char text[32];
    snprintf(text, sizeof(text), "%.1f", value);
    return text;
}

// The page holds each series compact (0.01 ppm, varint changes in base64); its script decodes
// them, and so do these tests.
std::vector<double> decodedSeries(const std::string& text, size_t count) {
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 3 < text.size() + 3 && i < text.size(); i += 4) {
        uint32_t word = 0;
        int n = 0;
        for (size_t j = 0; j < 4; ++j) {
            const size_t d = text[i + j] == '=' ? 0 : digits.find(text[i + j]);
            n += text[i + j] == '=' ? 0 : 1;
            word = word << 6 | static_cast<uint32_t>(d);
        }
        for (int j = 0; j < n - 1; ++j) {
            bytes.push_back(static_cast<uint8_t>(word >> (16 - 8 * j)));
        }
    }
    std::vector<double> values;
    int64_t previous = 0;
    size_t at = 0;
    for (size_t k = 0; k < count; ++k) {
        uint64_t code = 0;
        int shift = 0;
        uint8_t byte = 0;
        do {
            byte = bytes.at(at++);
            code |= static_cast<uint64_t>(byte & 0x7f) << shift;
            shift += 7;
        } while (byte & 0x80);
        if (code == 0) {
            values.push_back(NAN);
            continue;
        }
        --code;
        previous += static_cast<int64_t>(code >> 1) ^ -static_cast<int64_t>(code & 1);
        values.push_back(previous / 100.0);  // 0.01 ppm
    }
    return values;
}

// The data the page's script draws from.
nlohmann::json reportData(const std::string& page) {
    const std::string mark = "id=\"report-data\">";
    const size_t from = page.find(mark) + mark.size();
    return nlohmann::json::parse(page.substr(from, page.find("</script>", from) - from));
}

// A consistency test on purpose: the report's figures against those of the compensate and
// measure commands run on the same pull, which the report must reach through their functions.
TEST(ReportPage, VerdictHoldsWhatCompensateAndMeasureGiveAndTheTitleIsEscaped) {
    const std::string dir = fsc_video_test::simulateSmallPull(tempDir("report-verdict"));
    const std::string capture = dir + "/capture.log";
    const auto report = runTool("report " + capture + " " + dir + "/raw.mkv -o " + dir +
                                "/report --title '<b>\"pull\" & more</b>'");
    ASSERT_EQ(report.status, 0) << report.output;
    const std::string page = readFile(dir + "/report/index.html");

    std::map<std::string, Largest> measured;
    for (const char* mode : {"warp", "crop"}) {
        const std::string video = dir + "/" + mode + ".mkv";
        ASSERT_EQ(runTool("compensate " + capture + " " + dir + "/raw.mkv -o " + video +
                          " --mode " + mode)
                      .status,
                  0);
        const auto measure = runTool("measure " + video);
        ASSERT_EQ(measure.status, 0) << measure.output;
        measured[mode] = largestOfMeasure(measure.output);
    }
    for (const char* mode : {"warp", "crop"}) {
        EXPECT_NE(
            page.find(std::string(mode) + " peak " + oneDecimal(measured[mode].peak) + " ppm"),
            std::string::npos)
            << mode;
        EXPECT_NE(page.find("RMS " + oneDecimal(measured[mode].rms) + " ppm"), std::string::npos)
            << mode;
    }
    EXPECT_NE(page.find("<title>&lt;b&gt;&quot;pull&quot; &amp; more&lt;/b&gt;</title>"),
              std::string::npos);
    EXPECT_EQ(page.find("<b>\"pull\""), std::string::npos);
    // The pull is the capture's frames in order: paired at offset 0, as --frame-offset 0 pairs
    // it, whose page holds the same verdict.
    EXPECT_NE(page.find(">offset 0, 0 frames dropped, 0 repeated, least certain frame "),
              std::string::npos);
    const auto given =
        runTool("report " + capture + " " + dir + "/raw.mkv -o " + dir + "/given --frame-offset 0");
    ASSERT_EQ(given.status, 0) << given.output;
    const std::string givenPage = readFile(dir + "/given/index.html");
    EXPECT_NE(givenPage.find(">offset 0 (given)</dd>"), std::string::npos);
    const auto verdictOf = [](const std::string& html) {
        const size_t at = html.find("id=\"verdict\"");
        return at == std::string::npos ? std::string() : html.substr(at, html.find('<', at) - at);
    };
    EXPECT_EQ(verdictOf(givenPage), verdictOf(page));
    EXPECT_NE(verdictOf(page), "");
    // The page and its one video, nothing else (the work directory is gone).
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/report")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"index.html", "side-by-side.webm"}));
    EXPECT_NE(page.find("src=\"side-by-side.webm\""), std::string::npos);
}

// The warp's peak in the verdict line, "warp peak 12.3 ppm"; NaN when it is not there.
double verdictWarpPeak(const std::string& page) {
    const std::string mark = "warp peak ";
    const size_t at = page.find(mark, page.find("id=\"verdict\""));
    return at == std::string::npos ? NAN : std::stod(page.substr(at + mark.size()));
}

// A recording of the pull that starts at its frame 5 and loses frames 12 and 20, both in a
// move: the report pairs it from the pictures as compensate does, says so in its head, and its
// warp leaves the residual of the same frames compensated as they were rendered (bounds as in
// PairingTest: within 1.5 times the hand-paired residual, at most 1 % of the raw breathing).
// The pull's first frame shown 30 times, a still scene, follows the capture at no pairing:
// status 10, and no page, no video, no directory.
TEST(ReportPage, PairsALateRecordingWithDropsFromThePicturesAndRefusesAStillOne) {
    const std::string dir = tempDir("report-pairing");
    const fsc_video_test::SimulatedPull pull = fsc_video_test::simulatePngPull(dir);
    const std::string& capture = pull.capture;
    const std::string& raw = pull.raw;

    using fsc_video_test::frameRun;
    const std::vector<long> frames =
        fsc_video_test::joinRuns({frameRun(5, 11), frameRun(13, 19), frameRun(21, 29)});
    const std::string late = fsc_video_test::rewriteFrames(raw, dir + "/late", frames);
    const auto report = runTool("report " + capture + " " + late + " -o " + dir + "/report");
    ASSERT_EQ(report.status, fsc_video::kExitOk) << report.output;
    const std::string page = readFile(dir + "/report/index.html");
    EXPECT_NE(
        page.find("<dd id=\"pairing\">offset 5, 2 frames dropped, 0 repeated, least certain "),
        std::string::npos)
        << page.substr(page.find("id=\"pairing\""), 160);
    EXPECT_NE(page.find("(from the pictures)</dd>"), std::string::npos);
    const double residual = verdictWarpPeak(page);
    const double handPaired = fsc_video_test::peakPpm(
        fsc_video_test::rewriteFrames(pull.handPaired, dir + "/hand", frames));
    const double breathing = fsc_video_test::peakPpm(late);
    EXPECT_LE(residual, 1.5 * handPaired) << residual << " ppm";
    EXPECT_LE(residual, 0.01 * breathing) << residual << " of " << breathing << " ppm";

    // The library's row profile of each video frame is that of the queried frame it shows: its
    // mean boundary scale follows the whole frame's measured magnification to within a quarter
    // of a frame's step in the move (the 61 000 ppm of the pull over 13 frames, about 4 700
    // ppm), where a pairing by count from the offset is a whole step off after each drop.
    const nlohmann::json data = reportData(page);
    const nlohmann::json* rawSeries = nullptr;
    for (const nlohmann::json& s : data["series"]) {
        rawSeries = s["name"] == "raw" ? &s : rawSeries;
    }
    ASSERT_NE(rawSeries, nullptr);
    ASSERT_EQ(data["profileFrames"].get<size_t>(), frames.size());
    ASSERT_EQ(data["profile"].size(), static_cast<size_t>(FSC_SCALE_LIST_COUNT));
    std::vector<std::vector<double>> boundaries;
    for (const nlohmann::json& b : data["profile"]) {
        boundaries.push_back(decodedSeries(b.get<std::string>(), frames.size()));
    }
    const std::vector<double> whole = decodedSeries(
        (*rawSeries)["bands"][fsc_video::kWholeFrame].get<std::string>(), frames.size());
    for (size_t k = 0; k < frames.size(); ++k) {
        double mean = 0.0;
        for (const std::vector<double>& boundary : boundaries) {
            mean += boundary[k] / boundaries.size();
        }
        EXPECT_LT(std::fabs(mean - whole[k]), 4700.0 / 4) << "video frame " << k;
    }

    const std::string still =
        fsc_video_test::rewriteFrames(raw, dir + "/still", std::vector<long>(30, 0));
    const auto refused = runTool("report " + capture + " " + still + " -o " + dir + "/refused");
    EXPECT_EQ(refused.status, fsc_video::kExitNotThisCapture) << refused.output;
    EXPECT_NE(refused.output.find("does not follow the capture"), std::string::npos)
        << refused.output;
    EXPECT_FALSE(std::filesystem::exists(dir + "/refused"));
}

// A recording that starts six frames before the capture, the lens resting as at its first
// queried frame: the report compensates those six with the library's answers for their frame
// numbers, as compensate does, and none is left as read. The six show the picture of frame 6,
// the first queried frame, under the same answers, so crop and warp measure each of them as
// they measure frame 6, to the last digit (a consistency test of the tool against itself);
// left as read they would measure as the raw frame does, without the compensation's scale.
TEST(ReportPage, FramesBeforeTheCaptureAreCompensatedAsCompensateDoesIt) {
    const std::string dir = tempDir("report-before");
    const fsc_video_test::SimulatedPull pull = fsc_video_test::simulatePngPull(dir);
    const std::vector<long> frames =
        fsc_video_test::joinRuns({std::vector<long>(6, 0), fsc_video_test::frameRun(0, 29)});
    const std::string early = fsc_video_test::rewriteFrames(pull.raw, dir + "/early", frames);
    const auto report = runTool("report " + pull.capture + " " + early + " -o " + dir +
                                "/report --reference 6 --no-video");
    ASSERT_EQ(report.status, fsc_video::kExitOk) << report.output;
    const std::string page = readFile(dir + "/report/index.html");
    EXPECT_EQ(page.find("left as read"), std::string::npos);
    const nlohmann::json data = reportData(page);
    int compared = 0;
    for (const nlohmann::json& s : data["series"]) {
        const std::string name = s["name"].get<std::string>();
        if (name != "crop" && name != "warp") {
            continue;
        }
        ++compared;
        for (int b = 0; b < fsc_video::kBandCount; ++b) {
            const std::vector<double> values =
                decodedSeries(s["bands"][b].get<std::string>(), frames.size());
            for (size_t k = 0; k < 6; ++k) {
                EXPECT_EQ(values[k], values[6]) << name << " band " << b << " frame " << k;
            }
        }
    }
    EXPECT_EQ(compared, 2);
}

// The bundled focus pull logs 30 feature-8 results (its "CropRemain:" lines), all reproduced;
// with one logged resultRatio changed by one, that one is a mismatch named with its value.
TEST(ReportPage, CaptureAloneShowsTheReplaySummaryAndItsMismatches) {
    const std::string dir = tempDir("report-alone");
    const std::string bundled = readFile(FSC_EXAMPLES_DIR "/focus-pull.log");
    const auto clean =
        runTool(std::string("report ") + FSC_EXAMPLES_DIR "/focus-pull.log -o " + dir + "/clean");
    ASSERT_EQ(clean.status, 0) << clean.output;
    const std::string page = readFile(dir + "/clean/index.html");
    EXPECT_NE(page.find("<td>results reproduced</td><td>30 of 30</td>"), std::string::npos);
    EXPECT_NE(page.find("every logged result is reproduced"), std::string::npos);
    EXPECT_EQ(page.find("<video"), std::string::npos) << "no video without one";

    std::string changed = bundled;
    const std::string logged = "resultRatio(941177)";
    const size_t at = changed.find(logged);
    ASSERT_NE(at, std::string::npos);
    changed.replace(at, logged.size(), "resultRatio(941178)");
    writeFile(dir + "/changed.log", changed);
    const auto run = runTool("report " + dir + "/changed.log -o " + dir + "/changed");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string mismatched = readFile(dir + "/changed/index.html");
    EXPECT_NE(mismatched.find("<td>results reproduced</td><td>29 of 30</td>"), std::string::npos);
    EXPECT_NE(mismatched.find("resultRatio logged 941178, recomputed 941177"), std::string::npos);
}

// A fit of two resting codes worked out by hand: k = (1.05 - 1) / (700 - 300) = 1.25e-4 per
// code, the reference at 500 (m = 1.025); at 300 the ratio is 1 / 1.025 = 0.975609756, at 700
// 1.05 / 1.025 = 1.024390244, both residuals 0; macro_to_inf_ratio 10500.
TEST(ReportPage, CalibrateJsonShowsTheFitItsResidualsAndTheLinesToPaste) {
    const std::string dir = tempDir("report-calibration");
    writeFile(dir + "/calibration.json", R"({
        "schema_version": 2, "macro_to_inf_ratio": 10500, "uncertainty": 0.5,
        "residual_ppm": 0.0, "estimator_floor_ppm": 3.0, "breathing_ppm": 48780.5,
        "setprop": ["setprop vendor.debug.fsc.debug_enable 1",
                    "setprop vendor.debug.fsc.macro_to_inf_ratio 1.0500"],
        "calibration_option": "10500,1500,300,700,200,800,30000,10000",
        "dac_inf": 300, "dac_macro": 700, "reference_frame": 2, "reference_dac": 500,
        "frames": [
            {"frame": 0, "dac": 300, "ratio": 0.975609756, "fitted": 0.975609756, "residual_ppm": 0.0},
            {"frame": 4, "dac": 700, "ratio": 1.024390244, "fitted": 1.024390244, "residual_ppm": 0.0}]})");
    const auto run = runTool(std::string("report ") + FSC_EXAMPLES_DIR "/focus-pull.log -o " + dir +
                             "/report --calibrate-json " + dir + "/calibration.json");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string page = readFile(dir + "/report/index.html");
    EXPECT_NE(page.find("macro_to_inf_ratio 10500 ± 0.50 (1/10000)"), std::string::npos);
    EXPECT_NE(page.find("--calibration 10500,1500,300,700,200,800,30000,10000\n"
                        "setprop vendor.debug.fsc.debug_enable 1\n"
                        "setprop vendor.debug.fsc.macro_to_inf_ratio 1.0500"),
              std::string::npos);
    // (0.975609756 - 1) * 1e6 = -24390.2 ppm at code 300, +24390.2 at 700.
    EXPECT_NE(page.find("<td>0</td><td>300</td><td>-24390.2</td><td>0.0</td>"), std::string::npos);
    EXPECT_NE(page.find("<td>4</td><td>700</td><td>24390.2</td><td>0.0</td>"), std::string::npos);
    EXPECT_NE(page.find("id=\"calibration-plot\"><svg"), std::string::npos);

    writeFile(dir + "/not-calibrate.json", "{\"schema_version\": 1}");
    const auto refused = runTool(std::string("report ") + FSC_EXAMPLES_DIR "/focus-pull.log -o " +
                                 dir + "/refused --calibrate-json " + dir + "/not-calibrate.json");
    EXPECT_EQ(refused.status, 2) << refused.output;
    EXPECT_NE(refused.output.find("is not the JSON of fsc-video calibrate"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir + "/refused/index.html"));
}

}  // namespace

// Ten minutes at 30 frames per second: the page holds every frame of every series, the
// library's prediction and profile, and its plots, within 3 MB. The series breathe as a lens
// does, with the estimator's noise on top; the moves come every frame, so that their marks
// merge.
TEST(ReportPage, TenMinutesAtThirtyFramesPerSecondTakeAtMostThreeMegabytes) {
    constexpr int kFrames = 10 * 60 * 30;
    constexpr size_t kMostBytes = 3u << 20;
    fsc_video::ReportContent c;
    c.title = "ten minutes";
    c.captureName = "capture.log";
    c.videoName = "video.mp4";
    c.frameCount = kFrames;
    c.frameHeight = 1080;
    c.framesPerSecond = 30.0;
    uint32_t seed = 12345;
    auto noise = [&seed]() {  // uniform in [-1, 1): a linear congruential generator
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / (1u << 23) - 1.0;
    };
    for (const char* name : {"truth", "raw", "crop", "warp"}) {
        fsc_video::MagnificationSeries s;
        s.name = name;
        const double breathing = std::string(name) == "raw" || std::string(name) == "truth"
                                     ? 20000e-6
                                 : std::string(name) == "crop" ? 1000e-6
                                                               : 20e-6;
        for (int k = 0; k < kFrames; ++k) {
            const double m = 1.0 + breathing * std::sin(k * 0.01);
            s.frames.push_back(
                {m + 5e-6 * noise(), m + 5e-6 * noise(), m + 5e-6 * noise(), m + 3e-6 * noise()});
            s.counted.push_back(true);
        }
        c.series.push_back(s);
        c.summaries.push_back(fsc_video::summariseBreathing(s.frames, 0, s.counted));
    }
    const FSC_INIT_STRUCT init = {10500, 1500, 300, 700, 200, 800, 30000, 10000};
    for (int k = 0; k < kFrames; ++k) {
        const double m = 1.0 + 20000e-6 * std::sin(k * 0.01);
        c.predicted.push_back({m, m, m, m});
        fsc_video::BoundaryProfile p;
        for (size_t i = 0; i < p.size(); ++i) {
            p[i] = (m - 1.0) * 1e6 + static_cast<double>(i);
        }
        c.profile.push_back(p);
        c.moves.push_back({k + 0.3, 300 + (k / 30) % 400});
        c.pairing.frames.queried.push_back(k);
    }
    c.magnificationPlot = fsc_video::magnificationPlots(c.series, c.predicted, "video frame");
    c.dacPlot = fsc_video::dacPlot(c.moves, kFrames, init, "video frame");
    c.profilePlot = fsc_video::profilePlot(c.profile, c.series, c.frameHeight);
    c.warpResidualPlot = fsc_video::residualPlot(c.series, "warp", 100.0, false);
    c.cropResidualPlot = fsc_video::residualPlot(c.series, "crop", 1000.0, true);
    const std::string page = fsc_video::reportPage(c);
    EXPECT_LE(page.size(), kMostBytes) << page.size() << " bytes";
    // Every move starts in a frame of its own, 30 to a pixel column here: one mark a column.
    size_t dots = 0;
    for (size_t at = c.dacPlot.svg.find("<circle"); at != std::string::npos;
         at = c.dacPlot.svg.find("<circle", at + 1)) {
        ++dots;
    }
    const size_t columns = 600 - 75 - 120;  // the DAC plot's plotting area
    EXPECT_GT(dots, 0u);
    EXPECT_LE(dots, columns + 1) << "move marks merged";
}
