// SPDX-License-Identifier: Apache-2.0
// fsc-video-report: the demo's last step. Reads what simulate, compensate and measure left in
// one directory (truth.csv; raw.mkv, crop.mkv, warp.mkv and their measure CSVs raw.csv,
// crop.csv, warp.csv), prints the table of breathing before and after, and writes the
// side-by-side video (side-by-side.mkv), the SVG plot of magnification per frame
// (magnification.svg) and, on request, one still of the side-by-side video as PNG.
//
// It also checks the estimator on the scene simulate renders, through the renderer: its floor
// (a still frame at magnification 1.0 registered against a re-rendered copy with fresh noise)
// and a known zoom of 1.02.
#include <math.h>
#include <stdio.h>

#include <CLI/CLI.hpp>
#include <array>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "OutputSet.h"
#include "Units.h"
#include "io/VideoInput.h"
#include "io/VideoOutput.h"
#include "measure/estimator/MagnificationEstimator.h"
#include "report/MagnificationPlot.h"
#include "report/MagnificationSeries.h"
#include "report/SideBySide.h"
#include "simulate/render/Chart.h"
#include "simulate/render/Renderer.h"
#include "simulate/render/Scene.h"

namespace {

using fsc_video::kBandCount;

using fsc_tools::kPercent;
using fsc_tools::kPpm;
// Also written out in the row name "known zoom 1.02, error" in main, which must change with it.
constexpr double kKnownZoom = 1.02;        // the estimator's check, plain ratio
// The three seeds differ so that no two check frames share their noise; with equal seeds the floor
// would compare a frame with itself.
constexpr uint64_t kReferenceSeed = 1001;  // noise seeds of the estimator's check frames
constexpr uint64_t kCopySeed = 1002;
constexpr uint64_t kZoomSeed = 1003;
// Three panels of 640x360 become 320x180 each, a frame of 960x180.
constexpr double kPanelScale = 0.5;  // side-by-side panels at half size
constexpr double kFontScale = 0.5;
constexpr double kStillScale = 0.25;  // the still: quarter-size panels, in grey, to stay small
constexpr double kStillFontScale = 0.35;
constexpr int kExitFailed = 1;

// The order is that of the panels, and entry v belongs to series v + 1, because series 0 is the
// truth.
const char* const kVideos[] = {"raw", "crop", "warp"};

// Both figures are absolute errors in ppm, one per band: floorPpm at magnification 1.0,
// zoomErrorPpm at kKnownZoom.
struct EstimatorCheck {
    std::array<double, kBandCount> floorPpm = {};
    std::array<double, kBandCount> zoomErrorPpm = {};
};

// Renders a reference and two test frames of the same chart and registers both against the
// reference. `noiseSigma` should be the value the recording was rendered with, or the floor says
// little about its measurements.
EstimatorCheck checkEstimator(cv::Size size, double noiseSigma) {
    const fsc_video::Scene scene = fsc_video::makeChart(size);
    const cv::Mat reference = fsc_video::renderStill(scene, 1.0, noiseSigma, kReferenceSeed);
    const fsc_video::MagnificationEstimator estimator(reference);
    // The order matters: the loop below reads m[0] as the unzoomed copy and m[1] as the zoomed
    // frame.
    const std::vector<cv::Mat> frames = {
        fsc_video::renderStill(scene, 1.0, noiseSigma, kCopySeed),
        fsc_video::renderStill(scene, kKnownZoom, noiseSigma, kZoomSeed)};
    const std::vector<fsc_video::Magnification> m = fsc_video::estimateFrames(estimator, frames);
    EstimatorCheck check;
    for (int b = 0; b < kBandCount; ++b) {
        check.floorPpm[b] = fabs(m[0].scale[b] - 1.0) * kPpm;
        // The error is relative to the zoom: a measured 1.0201 gives |1.0201 / 1.02 - 1|, about 98
        // ppm.
        check.zoomErrorPpm[b] = fabs(m[1].scale[b] / kKnownZoom - 1.0) * kPpm;
    }
    return check;
}

// The widths match printHeads, so the two must change together. An empty `unit` leaves nothing
// after the last bar.
void printRow(const char* name, const std::array<double, kBandCount>& values, const char* unit) {
    printf("| %-34s |", name);
    for (double v : values) {
        printf(" %10.1f |", v);
    }
    if (unit[0] != '\0') {
        printf(" %s", unit);
    }
    printf("\n");
}

// The heads of a table of four columns: the four bands, or the four series (truth, raw, crop,
// warp) of a figure that has one value per series.
void printHeads(const char* name, const char* const (&heads)[kBandCount]) {
    printf("| %-34s |", name);
    for (const char* head : heads) {
        printf(" %10s |", head);
    }
    // 36 dashes cover the 34 characters of the name and a space on either side; the 12 of each
    // column cover 10 and two spaces.
    printf("\n|%s|", std::string(36, '-').c_str());
    for (int b = 0; b < kBandCount; ++b) {
        printf("------------|");
    }
    printf("\n");
}

// The report's outputs, checked and created before the estimator's check and the video.
struct ReportOutputs {
    fsc_tools::OutputSet set;
    int plot = -1;
    fsc_video::VideoOutput video;
    int still = -1;
};

// Registers the seven inputs (the truth, and a CSV and a video for each of the three recordings)
// and then the outputs, all in one set. On false, `error` holds the reason, which main prints.
bool prepareOutputs(const std::string& dir, const std::string& stillPath, ReportOutputs& outputs,
                    std::string& error) {
    outputs.set.addInput("the truth", dir + "/truth.csv");
    for (const char* video : kVideos) {
        outputs.set.addInput("the measurement", dir + "/" + video + ".csv");
        outputs.set.addInput("the video", dir + "/" + video + ".mkv");
    }
    outputs.plot =
        outputs.set.add("plot", dir + "/magnification.svg", fsc_tools::OutputForm::kFile);
    outputs.still = outputs.set.addIfNamed("--still-png", stillPath);
    if (outputs.set.refusal() != fsc_tools::OutputRefusal::kNone) {
        error = outputs.set.error();
        return false;
    }
    return outputs.video.add(outputs.set, "video", dir + "/side-by-side.mkv", error);
    return true;
}

// Composes the video frame by frame, takes the still on the way and publishes all outputs at the
// end. `s` must hold truth, raw, crop and warp in that order. Returns the process's exit code.
int writeVideoAndStill(const std::string& dir, const std::vector<fsc_video::MagnificationSeries>& s,
                       int stillFrame, ReportOutputs& outputs) {
    std::array<fsc_video::VideoInput, fsc_video::kPanelCount> inputs;
    std::string error;
    for (int p = 0; p < fsc_video::kPanelCount; ++p) {
        if (inputs[p].open(dir + "/" + kVideos[p] + ".mkv", error) != fsc_video::OpenResult::kOk) {
            fprintf(stderr, "fsc-video-report: %s\n", error.c_str());
            return kExitFailed;
        }
    }
    std::array<fsc_video::Panel, fsc_video::kPanelCount> panels;
    bool opened = false;
    bool stillWritten = false;
    // There is no frame count to go by: the loop runs until one of the inputs gives no frame, so
    // the shortest video sets the length.
    for (int k = 0;; ++k) {
        bool all = true;
        for (int p = 0; p < fsc_video::kPanelCount; ++p) {
            panels[p].label = kVideos[p];
            // Once one input has no frame, `all` stays false and the short circuit leaves the
            // remaining inputs unread.
            all = all && inputs[p].read(panels[p].frame);
            // The panels start at raw, hence p + 1 to step over the truth. The bound matters
            // because a CSV may have fewer frames than its video.
            if (all && k < static_cast<int>(s[p + 1].frames.size())) {
                panels[p].measured = s[p + 1].frames[k];
            }
        }
        if (!all) {
            break;
        }
        const cv::Mat frame = fsc_video::sideBySide(panels, k, kPanelScale, kFontScale);
        // The output opens only now because its size comes from the first composed frame. Its rate
        // is that of the raw video.
        if (!opened &&
            !outputs.video.open(frame.size(), true, inputs[0].framesPerSecond(), error)) {
            fprintf(stderr, "fsc-video-report: %s\n", error.c_str());
            return kExitFailed;
        }
        opened = true;
        if (!outputs.video.write(frame, error)) {
            fprintf(stderr, "fsc-video-report: %s\n", error.c_str());
            return kExitFailed;
        }
        // stillFrame is -1 unless given, and k starts at 0, so without --still this never matches.
        if (k == stillFrame && outputs.still >= 0) {
            cv::Mat still;
            // Composed again from the full-size panels instead of shrinking `frame`, so that the
            // text is drawn at a size that suits the smaller picture.
            cv::cvtColor(fsc_video::sideBySide(panels, k, kStillScale, kStillFontScale), still,
                         cv::COLOR_BGR2GRAY);
            std::vector<uchar> png;
            cv::imencode(".png", still, png);
            outputs.set.write(outputs.still, std::string(png.begin(), png.end()));
            stillWritten = true;
        }
    }
    // A frame that does not read is a failure, not the end of the videos.
    for (const fsc_video::VideoInput& input : inputs) {
        // read() gives false at the end and on a failure alike, so each input is asked here which
        // it was, before anything is published.
        if (!input.failure().empty()) {
            fprintf(stderr, "fsc-video-report: %s\n", input.failure().c_str());
            return kExitFailed;
        }
    }
    if (outputs.still >= 0 && !stillWritten) {
        outputs.set.drop(outputs.still);  // the videos end before the still's frame
    }
    // The video is closed before the set is published, so an error on closing still stops the
    // publishing.
    if (!outputs.video.close(error)) {
        fprintf(stderr, "fsc-video-report: %s\n", error.c_str());
        return kExitFailed;
    }
    // The last step that can fail: each error return above leaves before the outputs are
    // published.
    if (!outputs.set.publish()) {
        fprintf(stderr, "fsc-video-report: %s\n", outputs.set.error().c_str());
        return kExitFailed;
    }
    printf("plot written to %s/magnification.svg\n", dir.c_str());
    printf("side-by-side video written to %s/side-by-side.mkv\n", dir.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"fsc-video-report: the table, plot and side-by-side video of a demo directory"};
    std::string dir;
    int reference = 0;
    double noise = 1.0;
    bool tableOnly = false;
    int stillFrame = -1;
    std::string stillPath;
    std::string title = "fsc-video: magnification per frame";
    app.add_option("DIR", dir, "directory of truth.csv, {raw,crop,warp}.mkv and .csv")->required();
    app.add_option("--reference", reference, "reference frame of the measurements")
        ->capture_default_str();
    app.add_option("--noise", noise, "noise sigma simulate rendered with (estimator check)")
        ->capture_default_str();
    app.add_flag("--table-only", tableOnly, "print the table; no video, plot or estimator check");
    app.add_option("--still", stillFrame, "frame of the side-by-side video written as PNG");
    app.add_option("--still-png", stillPath, "where the still goes");
    app.add_option("--title", title, "title of the plot and the table");
    // On a bad option, and also on --help, this macro prints its text and returns from main.
    CLI11_PARSE(app, argc, argv);

    // The indices are fixed from here on: 0 truth, 1 raw, 2 crop, 3 warp. The summaries, the table
    // and the video's panels all rely on them.
    std::vector<fsc_video::MagnificationSeries> series(4);
    std::string error;
    if (!fsc_video::readSeries(dir + "/truth.csv", "truth", reference, series[0], error)) {
        fprintf(stderr, "fsc-video-report: %s\n", error.c_str());
        return kExitFailed;
    }
    for (int v = 0; v < 3; ++v) {
        if (!fsc_video::readSeries(dir + "/" + kVideos[v] + ".csv", kVideos[v], reference,
                                   series[v + 1], error)) {
            fprintf(stderr, "fsc-video-report: %s\n", error.c_str());
            return kExitFailed;
        }
    }
    std::array<fsc_video::BreathingSummary, 4> summary;
    for (int s = 0; s < 4; ++s) {
        summary[s] = fsc_video::summariseBreathing(series[s].frames, reference, series[s].counted);
    }

    printf("\n%s\n\n", title.c_str());
    printHeads("breathing |m - 1|, ppm", {"top", "middle", "bottom", "whole"});
    for (int s = 0; s < 4; ++s) {
        printRow((series[s].name + " peak").c_str(), summary[s].peakPpm, "");
    }
    for (int s = 0; s < 4; ++s) {
        printRow((series[s].name + " rms").c_str(), summary[s].rmsPpm, "");
    }
    std::array<double, kBandCount> rawVsTruth;
    std::array<double, kBandCount> warpShare;
    std::array<double, kBandCount> cropShare;
    for (int b = 0; b < kBandCount; ++b) {
        // A difference, while the other two are shares: a raw peak of 9900 ppm against a truth of
        // 10000 gives -1.0, and a warp peak of 990 ppm against that raw peak gives 10.0.
        rawVsTruth[b] = (summary[1].peakPpm[b] / summary[0].peakPpm[b] - 1.0) * kPercent;
        warpShare[b] = summary[3].peakPpm[b] / summary[1].peakPpm[b] * kPercent;
        cropShare[b] = summary[2].peakPpm[b] / summary[1].peakPpm[b] * kPercent;
    }
    printRow("raw peak against truth peak, %", rawVsTruth, "");
    printRow("crop peak, % of raw peak", cropShare, "");
    printRow("warp peak, % of raw peak", warpShare, "");
    // One figure per series, so a table of its own: its columns are the series, not the bands.
    printf("\n");
    printHeads("largest top - bottom in a frame", {"truth", "raw", "crop", "warp"});
    printRow("top - bottom, ppm",
             {summary[0].topBottomPpm, summary[1].topBottomPpm, summary[2].topBottomPpm,
              summary[3].topBottomPpm},
             "");
    printf("(truth: rows 0 and H-1; raw, crop and warp: the top and bottom bands)\n");
    // Starts at 2: only crop and warp, the two compensated videos, have their peak frames listed.
    for (int s = 2; s < 4; ++s) {
        printf("%s peak in frame:", series[s].name.c_str());
        for (int b = 0; b < kBandCount; ++b) {
            printf(" %s %d", fsc_video::kBandNames[b], summary[s].peakFrame[b]);
        }
        printf("\n");
    }

    // Leaves before prepareOutputs, so a table-only run creates no output and opens none of the
    // videos.
    if (tableOnly) {
        return 0;
    }
    ReportOutputs outputs;
    if (!prepareOutputs(dir, stillPath, outputs, error)) {
        fprintf(stderr, "fsc-video-report: %s\n", error.c_str());
        return kExitFailed;
    }
    // Opened here only for its size, so that the chart is rendered as large as the recorded
    // frames. writeVideoAndStill opens the file again and reads it from the first frame.
    fsc_video::VideoInput raw;
    if (raw.open(dir + "/raw.mkv", error) != fsc_video::OpenResult::kOk) {
        fprintf(stderr, "fsc-video-report: %s\n", error.c_str());
        return kExitFailed;
    }
    const EstimatorCheck check = checkEstimator(raw.size(), noise);
    printf("\nestimator on the rendered chart (%dx%d, noise sigma %.2f):\n", raw.size().width,
           raw.size().height, noise);
    printRow("floor, re-rendered with fresh noise", check.floorPpm, "ppm");
    printRow("known zoom 1.02, error", check.zoomErrorPpm, "ppm");

    // The plot goes into the set now but is published with the video and the still, at the end of
    // writeVideoAndStill.
    outputs.set.write(outputs.plot, fsc_video::magnificationPlotSvg(series, title));
    return writeVideoAndStill(dir, series, stillFrame, outputs);
}
