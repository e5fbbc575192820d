// `fsc-video calibrate` (see CalibrateCommand.h). Every refusal is decided before anything is
// written: the outputs are only written, all or none, once the fit stands.
#include "CalibrateCommand.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <set>
#include <string>
#include <vector>

#include "CalibrateFiles.h"
#include "CalibrationResult.h"
#include "Capture.h"
#include "CropNeed.h"
#include "ExitStatus.h"
#include "LensFit.h"
#include "MagnificationEstimator.h"
#include "RestingFrames.h"

namespace fsc_video {
namespace {

constexpr double kRatioUnit = 10000.0;  // 1/10000
constexpr double kPpm = 1000000.0;      // millionths
// The fit needs the breathing well above what the estimator cannot tell from noise: with the
// floor at a tenth of the breathing, one frame's error may already be a tenth of what is
// measured.
constexpr double kMinimumBreathingOverFloor = 10.0;
// Used as a multiplier on the span, not as a divisor of the table, so integer division cannot
// round the limit down.
constexpr int kTableShareDivisor = 3;  // the resting codes must span a third of the AF table
constexpr int kMinimumCodes = 3;       // distinct resting DAC codes
// Fresh noise for the floor when no second frame rests at the reference's code: a pair of
// frames differs by two independent noises, sqrt(2) times one.
constexpr double kPairNoiseFactor = 1.4142135623730951;
// A fixed seed makes the synthetic floor repeatable: the same reference frame gets the same noise
// on each run.
constexpr uint64_t kFloorNoiseSeed = 0x43414C4942524154ull;

// Hands the status back so that a refusal can be reported and returned in one statement.
int fail(int status, const std::string& message) {
    fprintf(stderr, "fsc-video calibrate: %s\n", message.c_str());
    return status;
}

// Compares the files themselves first, which sees through links and different spellings of a path.
// An output that does not exist yet has no file to compare, so the second step resolves the part
// of each path that exists and compares the normalised results.
bool sameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    if (std::filesystem::equivalent(a, b, error)) {
        return true;
    }
    return std::filesystem::weakly_canonical(a, error) ==
           std::filesystem::weakly_canonical(b, error);
}

// The frames of a video file or of a directory of PNG frames, in order, as 8-bit grey; only
// those in `keep` are held, the others are counted.
class FrameReader {
  public:
    bool open(const std::string& path, std::string& error) {
        std::error_code failure;
        if (std::filesystem::is_directory(path, failure)) {
            for (const auto& entry : std::filesystem::directory_iterator(path, failure)) {
                if (entry.path().extension() == ".png") {
                    pngs_.push_back(entry.path().string());
                }
            }
            // Directory iteration has no defined order, and the position in this list becomes the
            // frame number. The sort is by text, so "10.png" comes before "9.png": numbered names
            // need leading zeros to stay in recording order.
            std::sort(pngs_.begin(), pngs_.end());
            directory_ = true;
            // A directory without PNG files opens successfully too; runCalibrate then counts no
            // frames and refuses it as an empty video.
            return true;
        }
        if (!std::filesystem::exists(path, failure)) {
            error = "cannot open video " + path + ": no such file";
            return false;
        }
        if (!video_.open(path, cv::CAP_FFMPEG) || !video_.isOpened()) {
            error = "cannot open video " + path + ": not a video OpenCV's FFmpeg backend reads";
            return false;
        }
        return true;
    }

    // The next frame, or an empty matrix at the end.
    cv::Mat next() {
        cv::Mat frame;
        if (directory_) {
            if (index_ < pngs_.size()) {
                // Read unchanged, so 16-bit and colour PNGs arrive as stored and go through the
                // same conversions below as video frames.
                frame = cv::imread(pngs_[index_++], cv::IMREAD_UNCHANGED);
                // A PNG that cannot be decoded looks like the end of the frames to the caller, so
                // the count stops there.
                if (frame.empty()) {
                    return frame;
                }
            }
        } else if (!video_.read(frame)) {
            // Guarantees the empty matrix that ends the caller's loop, whatever the failed read
            // left in `frame`.
            frame.release();
        }
        if (!frame.empty() && frame.channels() != 1) {
            cv::Mat grey;
            cv::cvtColor(frame, grey,
                         frame.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
            frame = grey;
        }
        if (!frame.empty() && frame.depth() != CV_8U) {
            cv::Mat eight;
            // 65535 / 257 is 255, so the full 16-bit range maps onto the full 8-bit range; a value
            // of 25700 becomes 100.
            frame.convertTo(eight, CV_8U, frame.depth() == CV_16U ? 1.0 / 257.0 : 1.0);
            frame = eight;
        }
        return frame;
    }

  private:
    bool directory_ = false;
    std::vector<std::string> pngs_;
    size_t index_ = 0;
    cv::VideoCapture video_;
};

double meanOfBands(const Magnification& m) {
    double sum = 0.0;
    for (double scale : m.scale) {
        sum += scale;
    }
    return sum / kBandCount;
}

// Starts at 0, so the result is not negative; runCalibrate relies on that when it uses -1 to mean
// that no floor has been measured. Scales of 1.00002 and 0.99995 give 0.00005.
double largestDeviation(const Magnification& m) {
    double largest = 0.0;
    for (double scale : m.scale) {
        largest = std::max(largest, fabs(scale - 1.0));
    }
    return largest;
}

// Converts a plain ratio to whole units of 1/10000: 1.02344 becomes 10234. The range is tested in
// floating point before the cast, and the negated form also catches NaN, for which both
// comparisons are false; such values give 0.
int roundedRatio(double ratio) {
    const double units = ratio * kRatioUnit;
    if (!(units > INT_MIN && units < INT_MAX)) {
        return 0;
    }
    return static_cast<int>(lround(units));
}

}  // namespace

// Pairs video and capture purely by position: video frame k is selection.frames[k]. The resting
// frames are registered against one reference frame near the middle of the sweep, and the lens
// model is fitted to the resulting pairs of DAC code and magnification ratio. The checks run from
// cheap to costly, and later steps depend on earlier ones, for example on `codes` not being empty.
int runCalibrate(const CalibrateOptions& options) {
    // Runs before any input is opened. An empty path means that the output was not asked for.
    for (const std::string* output : {&options.jsonPath, &options.plotPath}) {
        if (!output->empty() &&
            (sameFile(*output, options.capturePath) || sameFile(*output, options.videoPath))) {
            return fail(kExitOutputIsInput, "output " + *output + " names an input");
        }
    }
    if (!options.jsonPath.empty() && options.jsonPath == options.plotPath) {
        return fail(kExitOutputIsInput, "--json and --plot name the same file");
    }

    std::ifstream file(options.capturePath, std::ios::binary);
    // Opening a directory as a stream can succeed on Linux and fail only on reading, hence the
    // separate test.
    if (!file || std::filesystem::is_directory(options.capturePath)) {
        return fail(kExitUnreadableInput, "cannot open capture " + options.capturePath);
    }
    const fsc_tools::Capture capture = fsc_tools::readCapture(file);
    // The session the video was recorded in: the last one that queries frames.
    const fsc_tools::Session* session = nullptr;
    // The break leaves only the inner loop, so a later session with a query replaces an earlier
    // one. `session` points into `capture`, which must stay alive and unchanged for the rest of
    // the function.
    for (const fsc_tools::Session& s : capture.sessions) {
        for (const fsc_tools::Step& step : s.steps) {
            if (step.kind == fsc_tools::Step::Kind::kQuery) {
                session = &s;
                break;
            }
        }
    }
    // Tested before the null check below, because an empty capture also leaves `session` null and
    // deserves the more specific message.
    if (capture.sessions.empty()) {
        return fail(kExitNoCalibration,
                    options.capturePath +
                        ": no calibration lines (the three lines FSCInit writes); start the log "
                        "before the camera opens");
    }
    if (session == nullptr) {
        return fail(kExitFrameCountMismatch,
                    options.capturePath +
                        ": the capture queries no frame, so no video frame can "
                        "be paired with it (take it with the debug switch on)");
    }
    if (capture.sessions.size() > 1) {
        printf(
            "fsc-video calibrate: %zu sessions in the capture; using session %d, the last "
            "that queries frames\n",
            capture.sessions.size(), session->number);
    }
    const RestingSelection selection = selectRestingFrames(*session);
    if (selection.afUpdates == 0) {
        return fail(kExitNoAfUpdates,
                    options.capturePath +
                        ": no AF updates (\"updateDAC_ALL\" lines) in the session; they are "
                        "logged only with the debug switch on (vendor.debug.fsc.debug_enable 1)");
    }

    const FSC_INIT_STRUCT& init = session->init;
    // The command line overrides the codes the capture recorded. The pair chosen here goes into
    // both the fit and the result, while `captureCalibration` keeps the recorded values.
    const int dacInf = options.hasDacInf ? options.dacInf : init.dac_Inf;
    const int dacMacro = options.hasDacMacro ? options.dacMacro : init.dac_Macro;
    if (dacInf == dacMacro) {
        return fail(kExitUsage, "dac_Inf and dac_Macro are both " + std::to_string(dacInf) +
                                    ": the lens model needs two distinct codes");
    }

    // Which frames are needed: the resting ones.
    std::vector<int> resting;
    // An ordered set gives the number of distinct codes by its size and the ends of the sweep by
    // its first and last elements.
    std::set<int> codes;
    for (size_t k = 0; k < selection.frames.size(); ++k) {
        if (selection.frames[k].resting) {
            resting.push_back(static_cast<int>(k));
            codes.insert(selection.frames[k].dac);
        }
    }

    FrameReader reader;
    std::string error;
    if (!reader.open(options.videoPath, error)) {
        return fail(kExitUnreadableInput, error);
    }
    // Holds just the resting frames, since a long recording would take much memory: one 1920 x
    // 1080 grey frame is about 2 MB.
    std::map<int, cv::Mat> frames;
    const std::set<int> wanted(resting.begin(), resting.end());
    int count = 0;
    // Reads to the end even when the video is longer than the capture, so that the mismatch
    // message below can give the true number of frames.
    for (cv::Mat frame = reader.next(); !frame.empty(); frame = reader.next(), ++count) {
        // Frames beyond the capture's last query have no entry to compare with, and indexing one
        // would read past the vector.
        if (count < static_cast<int>(selection.frames.size())) {
            const QueriedFrame& queried = selection.frames[count];
            if (queried.hasGeometry &&
                (frame.cols != queried.frame.w_input || frame.rows != queried.frame.h_input)) {
                return fail(kExitSizeMismatch,
                            "video frame " + std::to_string(count) + " is " +
                                std::to_string(frame.cols) + "x" + std::to_string(frame.rows) +
                                ", the capture's frame " + std::to_string(queried.requestFrameNum) +
                                " is " + std::to_string(queried.frame.w_input) + "x" +
                                std::to_string(queried.frame.h_input) + " (w_input x h_input)");
            }
        }
        if (wanted.count(count) != 0) {
            // Assigning a cv::Mat shares its pixels instead of copying them. That works here
            // because next() starts from a new matrix on each call.
            frames[count] = frame;
        }
    }
    if (count == 0) {
        return fail(kExitEmptyVideo, "video " + options.videoPath + " has no frames");
    }
    // One missing frame would shift the pairing of all frames after it and assign them the wrong
    // DAC codes, so the counts must match exactly.
    if (count != static_cast<int>(selection.frames.size())) {
        return fail(kExitFrameCountMismatch,
                    "video " + options.videoPath + " has " + std::to_string(count) +
                        " frames, the capture queries " + std::to_string(selection.frames.size()) +
                        ": they are not the same recording, or the log missed frames");
    }

    // Has to come before the code below that takes the ends of `codes` and the front of `resting`,
    // which are undefined on empty containers.
    if (resting.empty()) {
        return fail(kExitTooFewRestingCodes,
                    "no frame of the sweep rests: the lens must stand still through at least one "
                    "whole frame at each step");
    }
    if (static_cast<int>(codes.size()) < kMinimumCodes) {
        return fail(kExitTooFewRestingCodes, "the lens rests at " + std::to_string(codes.size()) +
                                                 " distinct DAC codes; the fit needs at least " +
                                                 std::to_string(kMinimumCodes));
    }
    // Widened before subtracting, since the difference of two int codes, or three times it, may
    // not fit in an int.
    const long long spread = static_cast<long long>(*codes.rbegin()) - *codes.begin();
    const long long table = static_cast<long long>(init.af_table_end) - init.af_table_start;
    // With a table 100 codes long, a span of 33 is refused (99 < 100) and one of 34 passes (102).
    if (spread * kTableShareDivisor < table) {
        return fail(kExitNarrowSweep,
                    "the resting DAC codes span " + std::to_string(*codes.begin()) + " to " +
                        std::to_string(*codes.rbegin()) + ", less than a third of the AF table [" +
                        std::to_string(init.af_table_start) + ", " +
                        std::to_string(init.af_table_end) + "]");
    }

    // The reference: the first frame resting at the code nearest the middle of the resting
    // codes, so that no frame is further from it than half the sweep's magnification change.
    const double middle = (static_cast<double>(*codes.begin()) + *codes.rbegin()) / 2.0;
    // The strict comparison keeps the earliest frame on a tie. For resting codes 100, 300 and 480
    // the middle is 290, so the first frame resting at 300 is chosen.
    int reference = resting.front();
    for (int k : resting) {
        if (fabs(selection.frames[k].dac - middle) <
            fabs(selection.frames[reference].dac - middle)) {
            reference = k;
        }
    }

    CalibrationResult result;
    result.capturePath = options.capturePath;
    result.videoPath = options.videoPath;
    result.captureCalibration = init;
    result.dacInf = dacInf;
    result.dacMacro = dacMacro;
    result.referenceFrame = reference;
    result.referenceDac = selection.frames[reference].dac;
    result.distinctCodes = static_cast<int>(codes.size());

    std::vector<RatioObservation> observations;
    // Negative means not measured yet. Frames at the reference's code should show a scale of 1 in
    // all bands, so whatever deviation they have is the estimator's own error.
    double floor = -1.0;  // largest deviation of the frames at the reference's code
    // OpenCV reports errors by throwing; the handler turns them into an exit status, and nothing
    // has been written at this point.
    try {
        const cv::Mat& referenceFrame = frames[reference];
        const MagnificationEstimator estimator(referenceFrame);
        for (int k : resting) {
            // The reference is the unit the ratios are measured in. It has no observation of its
            // own, and the fit receives its code separately.
            if (k == reference) {
                continue;
            }
            const Magnification m = estimator.estimate(frames[k]);
            // One failed registration ends the calibration; the frame is not dropped, so the fit
            // does not run on a silently thinned sweep.
            if (!m.converged) {
                return fail(kExitEstimatorFailed,
                            "registration of frame " + std::to_string(k) + " against frame " +
                                std::to_string(reference) + " failed (" + m.failure +
                                "): the scene needs texture, in focus, at every scale");
            }
            const int dac = selection.frames[k].dac;
            observations.push_back({dac, meanOfBands(m)});
            result.frames.push_back({k, dac, meanOfBands(m)});
            if (dac == result.referenceDac) {
                floor = std::max(floor, largestDeviation(m));
            }
        }
        if (floor < 0.0) {
            // No second frame at the reference's code: the reference against itself with fresh
            // noise of its own level.
            cv::Mat noise(referenceFrame.size(), CV_32F);
            // The noise is made and added in floating point because half of it is negative, which
            // an unsigned 8-bit matrix could not hold. With a noise sigma of 2 grey levels, the
            // added sigma is about 2.83.
            cv::RNG random(kFloorNoiseSeed);
            random.fill(noise, cv::RNG::NORMAL, 0.0,
                        kPairNoiseFactor * estimateNoiseSigma(referenceFrame));
            cv::Mat noisy;
            referenceFrame.convertTo(noisy, CV_32F);
            noisy += noise;
            // Back to 8 bits, as the real frames are; the conversion rounds and clips to 0..255.
            noisy.convertTo(noisy, CV_8U);
            const Magnification m = estimator.estimate(noisy);
            if (!m.converged) {
                return fail(kExitEstimatorFailed, "registration of frame " +
                                                      std::to_string(reference) +
                                                      " against itself failed (" + m.failure +
                                                      "): the scene needs "
                                                      "texture, in focus, at every scale");
            }
            floor = largestDeviation(m);
        }
    } catch (const cv::Exception& exception) {
        return fail(kExitEstimatorFailed, std::string("registration failed (") + exception.what() +
                                              "): the scene needs texture, in focus");
    }

    // Both ends start at 1, the reference's own ratio, which is not among the observations. Ratios
    // from 1.002 to 1.01 therefore give a breathing of 10000 ppm, not 8000.
    double lowest = 1.0;
    double highest = 1.0;
    for (const RatioObservation& o : observations) {
        lowest = std::min(lowest, o.ratio);
        highest = std::max(highest, o.ratio);
    }
    result.floorPpm = floor * kPpm;
    result.breathingPpm = (highest - lowest) * kPpm;
    // A floor of 60 ppm against a breathing of 500 ppm is refused (600 > 500); a floor of 40 ppm
    // passes.
    if (floor * kMinimumBreathingOverFloor > highest - lowest) {
        char text[256];
        snprintf(text, sizeof(text),
                 "the estimator's floor, %.0f ppm, is above a tenth of the breathing measured "
                 "over the resting frames, %.0f ppm: the sweep shows too little magnification "
                 "change, or the scene too little detail",
                 result.floorPpm, result.breathingPpm);
        return fail(kExitFloorAboveBreathing, text);
    }

    result.fit = fitLensModel(observations, result.referenceDac, dacInf, dacMacro);
    // Checked before any fitted value is copied into the result, so the rounding and the crop
    // calculation below work on a valid fit.
    if (!result.fit.valid) {
        return fail(kExitEstimatorFailed, "the lens-model fit has no solution for these frames");
    }
    result.macroToInfRatio = roundedRatio(result.fit.macroToInfRatio);
    result.uncertainty = result.fit.uncertainty * kRatioUnit;
    result.residualPpm = result.fit.residualRms * kPpm;
    // Takes `result` as filled so far, so it belongs after the DAC codes and the rounded ratio
    // have been set.
    result.cropNeed = neededMaxCroppedRatio(measuredCalibration(result));

    // The full text of both outputs is built in memory before the first one is written. With
    // neither path given the list stays empty and the report is the only result.
    std::vector<OutputFile> outputs;
    if (!options.jsonPath.empty()) {
        outputs.push_back({options.jsonPath, calibrationJson(result)});
    }
    if (!options.plotPath.empty()) {
        outputs.push_back({options.plotPath, calibrationPlot(result)});
    }
    if (!writeOutputFiles(outputs, error)) {
        return fail(kExitWriteFailed, error);
    }
    // Printed after the writes have succeeded, so a failed write leaves no report on stdout that
    // looks like success.
    printCalibrationReport(stdout, result);
    for (const OutputFile& output : outputs) {
        printf("wrote %s\n", output.path.c_str());
    }
    return kExitOk;
}

}  // namespace fsc_video
