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
// the same DIR left.
#ifndef FSC_VIDEO_REPORT_REPORT_COMMAND_H
#define FSC_VIDEO_REPORT_REPORT_COMMAND_H

#include <fsc/NUVFSC.h>

#include <opencv2/core.hpp>
#include <optional>
#include <string>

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
};

// The files the report writes in its directory.
constexpr const char* kReportPage = "index.html";
constexpr const char* kReportVideo = "side-by-side.webm";

// Returns an exit status of ExitStatus.h; says what went wrong on stderr.
int runReport(const ReportOptions& options);

}  // namespace fsc_video

#endif  // FSC_VIDEO_REPORT_REPORT_COMMAND_H
