// SPDX-License-Identifier: Apache-2.0
// Everything the report page shows, gathered by the report command: what was run, the
// measured series and their summaries, the library's prediction, the lens moves, the replay
// summary of a capture alone and a calibration's fit. ReportPage writes it as HTML.
#ifndef FSC_VIDEO_REPORT_REPORT_CONTENT_H
#define FSC_VIDEO_REPORT_REPORT_CONTENT_H

#include <fsc/NUVFSC.h>
#include <math.h>

#include <array>
#include <string>
#include <vector>

#include "common/plot/Figure.h"
#include "measure/BreathingSummary.h"
#include "pairing/FramePairing.h"
#include "report/MagnificationSeries.h"

namespace fsc_video {

// An inline SVG and where its panels lie, for the page's cursor and clicks.
struct PlotSvg {
    std::string svg;
    std::vector<fsc_common::plot::PanelPlace> places;
};

// The 19 boundary scales of one frame relative to the reference frame's, millionths.
using BoundaryProfile = std::array<double, FSC_SCALE_LIST_COUNT>;

// One lens move: where in the frames it starts (a frame index plus the fraction of the
// frame's time span given by its rolling-shutter percentage) and the DAC code it moves to.
struct DacMove {
    double frame = 0.0;
    int targetDac = 0;
};

// How video frames pair with the capture's queried frames: found from the pictures as
// compensate finds it, or by the offset given on the command line.
struct PairingShown {
    bool given = false;    // --frame-offset: video frame k pairs with queried frame k + offset
    FramePairing frames;   // per video frame its queried frame; the offset, drops and repeats
    std::string sessions;  // which sessions the video pairs with, when the capture has several
};

struct ReplayMismatch {
    long long line = 0;
    std::string text;  // "FIELD logged VALUE, recomputed VALUE (lines ...)"
};

// fsc-replay's summary of a capture replayed through the library.
struct ReplaySummary {
    long long sessions = 0;
    long long queries = 0;
    long long loggedResults = 0;
    long long reproducedResults = 0;
    long long overrideUpdates = 0;
    long long followedOverrides = 0;
    long long failures = 0;
    std::vector<ReplayMismatch> mismatches;
};

// The library's crop answers for one queried frame: the crop remain ratio (feature 8, plain)
// and the maximum scale in force (feature 7, plain); NaN where the capture asked for none.
struct CropAnswer {
    double remainRatio = NAN;
    double maxScale = NAN;
};

// A calibration's fit read from calibrate's JSON.
struct CalibrationShown {
    std::string svg;  // calibrate's plot
    int macroToInfRatio = 0;
    double uncertainty = 0.0;
    double residualPpm = 0.0;
    double floorPpm = 0.0;
    struct Residual {
        int videoFrame;
        int dac;
        double measuredPpm;
        double residualPpm;
    };
    std::vector<Residual> residuals;
    std::vector<std::string> pasteLines;  // the calibration line and the debug property
};

// The verdict on the compensation (ReportVerdict.h says how it is judged).
enum class Diagnosis { kNone, kEstimator, kPairing, kGain, kMoves, kUnexplained };

struct Verdict {
    bool judged = false;  // false without raw, crop and warp
    bool pass = false;
    // The thresholds, ppm: warp's (the smaller of its two bounds) for every band, crop's for
    // its frame mean.
    double warpThresholdPpm = 0.0;
    double cropThresholdPpm = 0.0;
    Diagnosis diagnosis = Diagnosis::kNone;
    std::string reason;  // the figures against the thresholds, and for a FAIL the diagnosis
    std::string line;    // "verdict: PASS — REASON" or "verdict: FAIL — REASON"
};

// The series of a compensation under the capture's own calibration, beside the one given
// (--calibration or --calibrate-json): "warp" and "warp (capture's)".
constexpr const char* kCaptureCalibrationSuffix = " (capture's)";

struct ReportContent {
    std::string title;
    std::string captureName;
    std::string videoName;  // empty for a capture alone
    std::string libraryVersion;
    std::string calibration;  // what the capture was replayed under, in words
    PairingShown pairing;
    std::vector<std::string> warnings;  // what compensate or measure warned about

    // With a video: the side-by-side file, its rate and frames.
    std::string videoFile;
    double framesPerSecond = 0.0;
    int frameCount = 0;
    int reference = 0;
    // truth (when given), raw, crop, warp; and their summaries.
    std::vector<MagnificationSeries> series;
    std::vector<BreathingSummary> summaries;
    // The library's prediction per frame shown (video frames, or the capture's queried frames
    // alone): per band and per boundary, relative to the reference frame; NaN where a frame has
    // no queried frame.
    std::vector<BandScales> predicted;
    std::vector<BoundaryProfile> profile;
    int frameHeight = 0;
    std::vector<DacMove> moves;  // the capture's lens moves on the frames shown
    // A capture alone: per queried frame its profile less the profile's own mean (the
    // rolling-shutter shape), ppm, and its crop answers.
    std::vector<BoundaryProfile> shape;
    std::vector<CropAnswer> crops;

    PlotSvg magnificationPlot;
    PlotSvg dacPlot;
    PlotSvg profilePlot;
    PlotSvg shapePlot;  // a capture alone: the rolling-shutter shape and the crop answers
    PlotSvg cropPlot;
    Verdict verdict;
    // Warp and crop after compensation, each on the scale of its own residual.
    PlotSvg warpResidualPlot;
    PlotSvg cropResidualPlot;

    bool hasReplay = false;
    ReplaySummary replay;
    bool hasCalibration = false;
    CalibrationShown calibrationFit;
};

}  // namespace fsc_video

#endif  // FSC_VIDEO_REPORT_REPORT_CONTENT_H
