// SPDX-License-Identifier: Apache-2.0
// `fsc-video report CAPTURE [VIDEO] -o DIR`: one page to open in a browser, DIR/index.html,
// and the one video it shows. With a video, the report compensates it in both modes and
// measures raw, crop and warp itself, through the functions compensate and measure use, and
// prints the table of breathing before and after and the verdict (ReportVerdict.h); the page
// shows the verdict first, the run, the side-by-side video (not with --no-video), the residual
// on its own scale, the plots and the tables. With the capture alone it shows the library's
// answers, the rolling-shutter shape, the crop answers and the replay summary.
// --calibrate-json adds a calibration's fit. Input files are checked before they are used (a
// truth must hold the video's frames), and a run removes the work directory a killed run of
// the same DIR left. The stage function returns the verdict, the page's path and the pairing
// with the lines the command line prints.
#ifndef FSC_VIDEO_REPORT_REPORT_COMMAND_H
#define FSC_VIDEO_REPORT_REPORT_COMMAND_H

#include <fsc/NUVFSC.h>

#include <opencv2/core.hpp>
#include <optional>
#include <string>

#include "CommandResult.h"
#include "report/ReportContent.h"

namespace fsc_video {

struct ReportOptions {
    std::string capturePath;
    std::string videoPath;  // empty: the capture alone
    std::string outputDir;
    std::optional<FSC_INIT_STRUCT> calibration;  // replaces the capture's when set
    std::string calibrateJsonPath;               // calibrate --json
    std::string pairingInput;                    // --use-pairing: a pairing CSV to pair by
    std::optional<cv::Rect> videoCrop;           // input-image pixels the video shows
    std::string title;                           // empty: one made of the names
    // With hasFrameOffset, video frame k pairs with the (k + frameOffset)-th frame queried;
    // without, the pairing is found from the pictures as compensate finds it (VideoPairing.h).
    bool hasFrameOffset = false;
    int frameOffset = 0;
    int reference = 0;  // frame every magnification is relative to
    // A simulation's truth.csv: its series joins the tables and plots, and the estimator is
    // checked on the chart simulate renders at `noiseSigma`.
    std::string truthPath;
    double noiseSigma = 1.0;
    bool noVideo = false;  // the page alone, without the side-by-side video
    size_t threads =
        0;  // thread budget (ThreadBudget.h): at most this many busy; 0: one per processor
};

// The files the report writes in its directory.
constexpr const char* kReportPage = "index.html";
constexpr const char* kReportVideo = "side-by-side.webm";

struct ReportResult : CommandResult {
    Verdict verdict;          // judged with a video alone: PASS or FAIL, its reason and diagnosis
    std::string pagePath;     // DIR/index.html, once written
    std::string videoPath;    // the side-by-side video written beside it; empty without
    bool hasPairing = false;  // with a video: how its frames paired with the capture's
    PairingShown pairing;
};

// The stage: the command run under `observer` (CommandResult.h), its tables and verdict line
// in the result's output; returns the result filled as far as it got.
ReportResult runReport(const ReportOptions& options, CommandObserver& observer);

}  // namespace fsc_video

#endif  // FSC_VIDEO_REPORT_REPORT_COMMAND_H
