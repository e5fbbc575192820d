// SPDX-License-Identifier: Apache-2.0
// `fsc-video report` (see ReportCommand.h). Compensation and measurement run through
// runCompensate and measureVideo, the functions of the compensate and measure commands, into
// a work directory inside DIR that is removed at the end; what the report publishes is the page
// and its video.
#include "report/ReportCommand.h"

#include <errno.h>
#include <malloc.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "ExitStatus.h"
#include "Progress.h"
#include "capture/Calibration.h"
#include "capture/CaptureRecalibration.h"
#include "capture/LibraryVersion.h"
#include "common/ErrorReport.h"
#include "common/OutputSet.h"
#include "common/PendingTemporaries.h"
#include "common/TextEscape.h"
#include "compensate/CompensateCommand.h"
#include "compensate/OutsideQueries.h"
#include "io/VideoInput.h"
#include "measure/MeasureCommand.h"
#include "pairing/QueriedFrames.h"
#include "pairing/SessionPairing.h"
#include "pairing/VideoPairing.h"
#include "report/BreathingTable.h"
#include "report/RawRegistrations.h"
#include "report/ReportPage.h"
#include "report/ReportPlots.h"
#include "report/ReportSources.h"
#include "report/ReportVerdict.h"
#include "report/ReportVideo.h"

namespace fsc_video {
namespace {

namespace fs = std::filesystem;

int fail(int status, const std::string& message) {
    return fsc_common::reportError(status, "report: " + message);
}

// The compensated videos and the side-by-side video being encoded live here while the report
// is made: a private directory with an unpredictable name inside DIR, recorded with the pending
// temporaries so that a signal removes it too, and removed however the run ends. A run killed
// outright leaves it behind; the marker file inside, with the run's process id, lets the next
// run of the same DIR recognise it as a report's work directory and remove it.
constexpr const char* kWorkPrefix = ".report-work-";
constexpr const char* kWorkMarker = "fsc-video-report-work";
constexpr const char* kWorkMarkerText = "fsc-video report work directory, process ";

class WorkDirectory {
  public:
    explicit WorkDirectory(const std::string& parent)
        : path_((fs::path(parent) / (std::string(kWorkPrefix) + "XXXXXX")).string()) {}
    ~WorkDirectory() {
        if (slot_ >= 0) {
            std::error_code ignored;
            fs::remove_all(path_, ignored);
            fsc_common::forgetTemporary(slot_);
        }
    }
    WorkDirectory(const WorkDirectory&) = delete;
    WorkDirectory& operator=(const WorkDirectory&) = delete;
    bool create(std::string& error) {
        if (mkdtemp(&path_[0]) == nullptr) {
            error = "cannot make a work directory in " + fs::path(path_).parent_path().string();
            return false;
        }
        slot_ = fsc_common::rememberTemporary(path_, fsc_common::TemporaryKind::kDirectory);
        if (slot_ < 0) {
            rmdir(path_.c_str());
            error = "cannot record the work directory " + path_;
            return false;
        }
        FILE* marker = fopen(file(kWorkMarker).c_str(), "wx");
        if (marker == nullptr ||
            fprintf(marker, "%s%ld\n", kWorkMarkerText, static_cast<long>(getpid())) < 0 ||
            fclose(marker) != 0) {
            error = "cannot write in the work directory " + path_;
            return false;
        }
        return true;
    }
    std::string file(const std::string& name) const { return (fs::path(path_) / name).string(); }

  private:
    std::string path_;
    int slot_ = -1;
};

// The process id a work directory's marker names, or -1 when `dir` is not a report's work
// directory: a real directory (not a link) of the report's name holding the marker file.
long workDirectoryOwner(const fs::directory_entry& dir) {
    std::error_code code;
    const std::string name = dir.path().filename().string();
    if (name.rfind(kWorkPrefix, 0) != 0 ||
        dir.symlink_status(code).type() != fs::file_type::directory) {
        return -1;
    }
    const fs::path marker = dir.path() / kWorkMarker;
    if (fs::symlink_status(marker, code).type() != fs::file_type::regular) {
        return -1;
    }
    FILE* file = fopen(marker.c_str(), "r");
    if (file == nullptr) {
        return -1;
    }
    char text[128] = {};
    const size_t length = fread(text, 1, sizeof(text) - 1, file);
    fclose(file);
    const std::string line(text, length);
    const std::string prefix = kWorkMarkerText;
    if (line.rfind(prefix, 0) != 0) {
        return -1;
    }
    char* end = nullptr;
    const long pid = strtol(line.c_str() + prefix.size(), &end, 10);
    return pid > 0 && end != nullptr && *end == '\n' ? pid : -1;
}

// Removes the work directories that reports of DIR killed before they could clean up left
// there; one whose process still runs is another report's, and stays.
void removeAbandonedWork(const std::string& outputDir) {
    std::error_code code;
    for (const fs::directory_entry& entry : fs::directory_iterator(outputDir, code)) {
        const long owner = workDirectoryOwner(entry);
        if (owner > 0 && kill(static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH) {
            std::error_code ignored;
            fs::remove_all(entry.path(), ignored);
        }
    }
}

// The queried frames the report compensates with: under the calibration given (--calibration,
// or calibrate's in --calibrate-json) or the capture's; and, when one is given, the capture's
// own beside them, so that the page shows the residual under each.
struct Compared {
    const std::vector<QueriedFrame>* queried = nullptr;
    const std::vector<QueriedFrame>* captureQueried = nullptr;  // null: nothing compared
    const FSC_INIT_STRUCT* calibration = nullptr;               // of `queried`; null: the capture's
    // Per video frame, the answers of each for a frame before or after the capture.
    std::vector<const QueriedFrame*> outside;
    std::vector<const QueriedFrame*> captureOutside;
};

MagnificationSeries seriesOf(const MeasuredVideo& m) {
    MagnificationSeries series;
    series.name = m.name;
    for (const Magnification& frame : m.frames) {
        series.frames.push_back(frame.scale);
        series.counted.push_back(frame.converged);
    }
    series.floorPpm = m.floorPpm;
    return series;
}

std::string calibrationWords(const ReportOptions& o, const std::optional<FSC_INIT_STRUCT>& given,
                             const fsc_capture::Capture& capture) {
    if (given) {
        return fsc_capture::calibrationText(*given) +
               (o.calibration ? " (given with --calibration"
                              : " (calibrate's, from --calibrate-json") +
               (capture.sessions.empty()
                    ? std::string(")")
                    : ", against the capture's " +
                          fsc_capture::calibrationText(capture.sessions.front().init) + ")");
    }
    return fsc_capture::calibrationText(capture.sessions.front().init) + " (the capture's" +
           (capture.sessions.size() > 1 ? ", of its first session)" : ")");
}

// Without --frame-offset, the pairing found from the pictures, once for every compensation;
// a video that does not follow the capture is refused before any work.
// Its pass is the first of two over the video; the raw frames are registered meanwhile
// (RawRegistrations.h).
int findPairing(const ReportOptions& o, const std::vector<QueriedFrame>& queried,
                std::optional<FramePairing>& found, ReportContent& c) {
    if (o.hasFrameOffset) {
        return kExitOk;
    }
    VideoSeries series;
    std::string error;
    FramePairing pairing;
    std::string warning;
    const int paired = measureAndPairVideo(o.videoPath, queried, o.videoCrop, std::nullopt, series,
                                           pairing, warning, error, o.pairingInput, 1);
    if (paired != kExitOk) {
        return fail(paired, error);
    }
    if (!warning.empty()) {
        fsc_common::reportWarning(warning);
        c.warnings.push_back("pairing: " + warning);
    }
    found = pairing;
    // The pairing pass's memory handed back from the allocator's per-thread arenas, which keep
    // it resident, before the pass that measures takes its own.
    malloc_trim(0);
    return kExitOk;
}

// Says on the page what the measurement of one video warned of.
void measureWarnings(const MeasuredVideo& m, const std::string& incomplete, ReportContent& c) {
    if (m.failedFrames > 0) {
        c.warnings.push_back(m.name + ": registration did not converge on " +
                             std::to_string(m.failedFrames) + " frames, left out of the figures");
    }
    if (m.passedThrough > 0) {
        c.warnings.push_back(m.name + ": " + std::to_string(m.passedThrough) +
                             " video frames without a queried frame to compensate with, left "
                             "as read");
    }
    if (!incomplete.empty() && m.name == "raw") {
        c.warnings.push_back(incomplete);
    }
}

// The one pass: the video read once, compensated both ways (under both calibrations when the
// report compares them), every video measured and the side-by-side video written; fills the
// series (the truth first when given). Its frames are counted on from the `pairingPass` frames
// of the pass that found the pairing.
int compensateAndMeasure(const ReportOptions& o, const Compared& compared,
                         const std::vector<long>& paired, const std::string& sideBySide,
                         int pairingPass, RawRegistrations* ahead, ReportContent& c,
                         cv::Size& size) {
    PassInput pass;
    pass.ahead = ahead;
    pass.videoPath = o.videoPath;
    pass.reference = o.reference;
    pass.paired = paired;
    pass.videoCrop = o.videoCrop;
    pass.compensations = {
        {"crop", CompensationMode::kCrop, compared.queried, &compared.outside, 1},
        {"warp", CompensationMode::kWarp, compared.queried, &compared.outside, 2}};
    if (compared.captureQueried != nullptr) {
        pass.compensations.push_back({std::string("crop") + kCaptureCalibrationSuffix,
                                      CompensationMode::kCrop, compared.captureQueried,
                                      &compared.captureOutside, -1});
        pass.compensations.push_back({std::string("warp") + kCaptureCalibrationSuffix,
                                      CompensationMode::kWarp, compared.captureQueried,
                                      &compared.captureOutside, -1});
    }
    pass.sideBySidePath = sideBySide;
    pass.expectedFrames = o.hasFrameOffset ? 0 : static_cast<int>(paired.size());
    pass.progress = [pairingPass](int done, int total) {
        reportProgress(pairingPass + done, total > 0 ? pairingPass + total : 0);
    };
    PassResult result;
    std::string error;
    int status = runReportPass(pass, result, error);
    if (status != kExitOk) {
        return fail(status, error);
    }
    size = result.size;
    c.framesPerSecond = result.framesPerSecond;
    for (const MeasuredVideo& m : result.videos) {
        measureWarnings(m, result.incomplete, c);
        c.series.push_back(seriesOf(m));
    }
    if (!o.truthPath.empty()) {
        // A truth of other frames than the video's would be tabled against the wrong frames.
        MagnificationSeries truth;
        if (!readSeries(o.truthPath, "truth", o.reference, truth, error,
                        static_cast<long>(c.series.front().frames.size()))) {
            return fail(kExitUnreadableInput, "--truth: " + error);
        }
        c.series.insert(c.series.begin(), truth);
    }
    return kExitOk;
}

// The library's answers for the frames the pairing found places before or after the capture,
// under each calibration compensated with, as compensate asks for them.
int askOutsideFrames(const ReportOptions& o, const FramePairing& found, OutsideFrames& given,
                     OutsideFrames& own, Compared& compared) {
    std::string error;
    CaptureLoad asked =
        loadPairingOutsideFrames(o.capturePath, compared.calibration, found, given, error);
    if (asked == CaptureLoad::kOk && compared.captureQueried != nullptr) {
        asked = loadPairingOutsideFrames(o.capturePath, nullptr, found, own, error);
    }
    if (asked != CaptureLoad::kOk) {
        return fail(asked == CaptureLoad::kUnreadable ? kExitUnreadableInput : kExitNoCalibration,
                    error);
    }
    compared.outside = outsideQueries(found, given);
    compared.captureOutside = outsideQueries(found, own);
    return kExitOk;
}

int measuredReport(const ReportOptions& o, const fsc_capture::Capture& capture, Compared& compared,
                   const std::string& videoOutput, ReportContent& c) {
    const std::vector<QueriedFrame>& queried = *compared.queried;
    // The raw frames registered while the pairing pass runs, and taken once it is done.
    std::optional<RawRegistrationPass> ahead;
    if (!o.hasFrameOffset) {
        ahead.emplace(o.videoPath, o.reference);
    }
    std::optional<FramePairing> found;
    const int pairingStatus = findPairing(o, queried, found, c);
    if (pairingStatus != kExitOk) {
        return pairingStatus;
    }
    std::unique_ptr<RawRegistrations> rawAhead = ahead ? ahead->take() : nullptr;
    ahead.reset();
    malloc_trim(0);  // what the registrations ahead freed, as after the pairing pass
    OutsideFrames outsideGiven;
    OutsideFrames outsideOwn;
    const int outsideStatus =
        found ? askOutsideFrames(o, *found, outsideGiven, outsideOwn, compared) : kExitOk;
    if (outsideStatus != kExitOk) {
        return outsideStatus;
    }
    removeAbandonedWork(o.outputDir);
    WorkDirectory work(o.outputDir);
    std::string error;
    if (!work.create(error)) {
        return fail(kExitWriteFailed, error);
    }
    // The side-by-side video is encoded in the work directory, where a killed run's next run
    // finds it, and moved to the output's place when whole.
    const std::string encoded = o.noVideo ? std::string() : work.file(kReportVideo);
    // Paired by the offset given, video frame k takes queried frame k + offset, and a frame past
    // the queried ones none.
    const long queriedCount = static_cast<long>(queried.size());
    std::vector<long> paired =
        found ? found->queried
              : offsetPairing(queriedCount + std::abs(o.frameOffset), queriedCount, o.frameOffset)
                    .queried;
    cv::Size size;
    const int pairingPass = found ? static_cast<int>(found->queried.size()) : 0;
    const int status =
        compensateAndMeasure(o, compared, paired, encoded, pairingPass, rawAhead.get(), c, size);
    if (status != kExitOk) {
        return status;
    }
    for (const MagnificationSeries& s : c.series) {
        c.summaries.push_back(summariseBreathing(s.frames, o.reference, s.counted));
    }
    fsc_common::reportOutput(breathingTable(c.title, c.series, c.summaries));
    if (!o.truthPath.empty()) {
        const EstimatorCheck check = checkEstimator(size, o.noiseSigma);
        fsc_common::reportOutput(estimatorCheckText(size, o.noiseSigma, check));
    }

    size_t raw = 0;
    while (c.series[raw].name != "raw") {
        ++raw;
    }
    c.frameCount = static_cast<int>(c.series[raw].frames.size());
    c.frameHeight = size.height;
    // Every figure of the library maps a video frame to the queried frame it pairs with.
    c.pairing.given = o.hasFrameOffset;
    c.pairing.frames =
        found ? *found
              : offsetPairing(c.frameCount, static_cast<long>(queried.size()), o.frameOffset);
    paired = c.pairing.frames.queried;
    paired.resize(static_cast<size_t>(c.frameCount), kUnpaired);
    libraryPrediction(queried, paired, size.height, o.reference, c.predicted, c.profile);
    c.moves = lensMoves(capture, queried, paired);
    c.magnificationPlot = magnificationPlots(c.series, c.predicted, "video frame");
    c.dacPlot = dacPlot(c.moves, c.frameCount, capture.sessions.front().init, "video frame");
    c.profilePlot = profilePlot(c.profile, c.series, size.height);
    c.pairing.sessions = pairingNote(sessionSpans(queried), c.pairing.frames.offset, c.frameCount);
    c.verdict = judgeReport(c);
    c.warpResidualPlot = residualPlot(c.series, "warp", c.verdict.warpThresholdPpm, false);
    c.cropResidualPlot = residualPlot(c.series, "crop", c.verdict.cropThresholdPpm, true);
    if (o.noVideo) {
        return kExitOk;
    }
    c.videoFile = kReportVideo;
    std::error_code moved;
    fs::rename(encoded, videoOutput, moved);
    if (moved) {
        return fail(kExitWriteFailed, "cannot move the side-by-side video to " + videoOutput +
                                          ": " + moved.message());
    }
    return kExitOk;
}

void captureAloneReport(const ReportOptions& o, const fsc_capture::Capture& capture,
                        const std::vector<QueriedFrame>& queried, ReportContent& c) {
    c.hasReplay = true;
    c.replay = replaySummary(capture);
    c.frameCount = static_cast<int>(queried.size());
    for (const QueriedFrame& q : queried) {
        if (q.hasGeometry) {
            c.frameHeight = q.frame.h_input;
            break;
        }
    }
    const std::vector<long> each = offsetPairing(c.frameCount, c.frameCount, 0).queried;
    libraryPrediction(queried, each, c.frameHeight, o.reference, c.predicted, c.profile);
    c.magnificationPlot = magnificationPlots({}, c.predicted, "queried frame");
    c.dacPlot = dacPlot(lensMoves(capture, queried, each), c.frameCount,
                        capture.sessions.front().init, "queried frame");
    c.profilePlot = profilePlot(c.profile, {}, c.frameHeight);
    c.shape = rollingShutterShape(c.profile);
    c.shapePlot = shapePlot(c.shape, c.frameHeight);
    c.crops = cropAnswers(capture, queried);
    c.cropPlot = cropPlot(c.crops, "queried frame");
    fsc_common::printOutput(
        "replayed %lld sessions of %s: %lld of %lld logged results reproduced, %zu mismatches\n",
        c.replay.sessions, fsc_common::captureName(o.capturePath).c_str(),
        c.replay.reproducedResults, c.replay.loggedResults, c.replay.mismatches.size());
}

// DIR is made when it is missing, and removed again when the run fails before it holds
// anything.
class OutputDirectory {
  public:
    bool make(const std::string& path, std::string& error) {
        std::error_code code;
        made_ = fs::create_directories(path, code);
        if (code) {
            error = "cannot make " + path + ": " + code.message();
            return false;
        }
        path_ = path;
        return true;
    }
    void keep() { made_ = false; }
    ~OutputDirectory() {
        if (made_) {
            std::error_code ignored;
            fs::remove(path_, ignored);  // only when empty
        }
    }

  private:
    std::string path_;
    bool made_ = false;
};

int writeReport(const ReportOptions& o, ReportResult& result) {
    std::string error;
    ReportContent c;
    if (!o.calibrateJsonPath.empty()) {
        if (!readCalibrationJson(o.calibrateJsonPath, c.calibrationFit, error)) {
            return fail(kExitUnreadableInput, error);
        }
        c.hasCalibration = true;
    }
    // The calibration compensated with: --calibration's, or, for a video, calibrate's in
    // --calibrate-json (the file the calibration argument reads too); the capture's otherwise.
    std::optional<FSC_INIT_STRUCT> given = o.calibration;
    if (!given && c.hasCalibration && !o.videoPath.empty()) {
        FSC_INIT_STRUCT init = {};
        std::vector<std::string> hints;
        if (!fsc_capture::readCalibrationArgument(o.calibrateJsonPath, init, error, hints)) {
            return fail(kExitUnreadableInput, "--calibrate-json: " + error);
        }
        given = init;
    }
    fsc_capture::Capture own;
    fsc_capture::Capture recalibrated;
    if (!fsc_capture::readCaptureFile(o.capturePath, own, error) ||
        (given &&
         !fsc_capture::readCaptureWithCalibration(o.capturePath, *given, recalibrated, error))) {
        return fail(kExitUnreadableInput, "cannot read capture " + o.capturePath + ": " + error);
    }
    // A capture without calibration lines takes the one given.
    const fsc_capture::Capture& capture = given ? recalibrated : own;
    if (capture.sessions.empty()) {
        return fail(kExitNoCalibration, "capture " + o.capturePath +
                                            " holds no calibration lines (the three lines "
                                            "FSCInit writes)");
    }
    const std::vector<QueriedFrame> queried = queriedFramesOf(capture);
    // The capture's own calibration beside the one given, where it has one to compare.
    const std::vector<QueriedFrame> ownQueried =
        given && !own.sessions.empty() && !o.videoPath.empty() ? queriedFramesOf(own)
                                                               : std::vector<QueriedFrame>();

    c.captureName = fs::path(o.capturePath).filename().string();
    c.videoName = o.videoPath.empty() ? "" : fs::path(o.videoPath).filename().string();
    c.title = !o.title.empty() ? o.title
                               : "fsc-video report: " + c.captureName +
                                     (c.videoName.empty() ? "" : " and " + c.videoName);
    c.libraryVersion = fsc_capture::libraryVersion();
    c.calibration = calibrationWords(o, given, own);
    c.reference = o.reference;

    // The page and its video are checked before any work and published together at the end.
    OutputDirectory directory;
    if (!directory.make(o.outputDir, error)) {
        return fail(kExitWriteFailed, error);
    }
    fsc_common::OutputSet outputs;
    outputs.addInput("the capture", o.capturePath);
    for (const std::pair<const char*, const std::string*>& input :
         {std::make_pair("the video", &o.videoPath), std::make_pair("the truth", &o.truthPath),
          std::make_pair("--calibrate-json", &o.calibrateJsonPath),
          std::make_pair("the pairing used", &o.pairingInput)}) {
        if (!input.second->empty()) {
            outputs.addInput(input.first, *input.second);
        }
    }
    const int page = outputs.add("the page", (fs::path(o.outputDir) / kReportPage).string(),
                                 fsc_common::OutputForm::kFile);
    const int video =
        o.videoPath.empty() || o.noVideo
            ? -1
            : outputs.add("the video", (fs::path(o.outputDir) / kReportVideo).string(),
                          fsc_common::OutputForm::kVideoFile);
    if (outputs.refusal() != fsc_common::OutputRefusal::kNone) {
        return fail(fsc_common::exitStatusOf(outputs.refusal()), outputs.error());
    }

    if (o.videoPath.empty()) {
        captureAloneReport(o, capture, queried, c);
    } else {
        Compared compared;
        compared.queried = &queried;
        compared.captureQueried = ownQueried.empty() ? nullptr : &ownQueried;
        compared.calibration = given ? &*given : nullptr;
        const int status = measuredReport(
            o, capture, compared, video < 0 ? std::string() : outputs.encoderPath(video), c);
        if (status != kExitOk) {
            return status;
        }
    }
    outputs.write(page, reportPage(c));
    if (!outputs.publish()) {
        return fail(kExitWriteFailed, outputs.error());
    }
    directory.keep();
    result.verdict = c.verdict;
    result.pagePath = outputs.path(page);
    result.written.push_back(result.pagePath);
    if (video >= 0) {
        result.videoPath = outputs.path(video);
        result.written.push_back(result.videoPath);
    }
    result.hasPairing = !o.videoPath.empty();
    result.pairing = c.pairing;
    // The pairing found is said once the report is written, as compensate says it.
    if (!o.videoPath.empty() && !o.hasFrameOffset) {
        fsc_common::reportNote(pairingLine(c.pairing.frames));
    }
    if (c.verdict.judged) {
        fsc_common::printOutput("%s\n", c.verdict.line.c_str());
    }
    fsc_common::printOutput("report written to %s (open %s in a browser)\n", o.outputDir.c_str(),
                            outputs.path(page).c_str());
    return kExitOk;
}

}  // namespace

ReportResult runReport(const ReportOptions& options, CommandObserver& observer) {
    return runStage<ReportResult>(observer, options.threads, [&](ReportResult& result) {
        return writeReport(options, result);
    });
}

}  // namespace fsc_video
