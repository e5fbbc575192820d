// SPDX-License-Identifier: Apache-2.0
// fsc-video's commands for Python (wrapped by fsc/video.py): simulate, pair, measure,
// compensate, calibrate and report, run in this process through the commands' own stage functions,
// exactly as the tool runs them, and their results converted to Python's objects directly.
// This file is the module's one contact with fsc-video's types (its options, its results, its
// exit statuses), so that a change of those is met here alone.
//
// A command runs with the GIL released under an observer (Progress.h) that after each frame of
// every pass takes the GIL back to call the caller's progress callback and to let a pending
// signal (Ctrl-C, a notebook's interrupt) raise. An exception there cancels the command at
// that frame, which removes its unfinished outputs, and is raised again once the command is
// gone. The command's warnings and notes come back as values in its result, FFmpeg's among
// them (io/LibavLog.h): nothing is caught from the process's descriptors.
//
// Beside the commands, a video's frames are read one at a time through the tool's own reader
// (io/VideoInput.h), and measure takes a caller's frames as well as a video file.
#include <pthread.h>
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Bindings.h"
#include "ExitStatus.h"
#include "OptionRanges.h"
#include "Progress.h"
#include "SignalDispositions.h"
#include "calibrate/CalibrateCommand.h"
#include "calibrate/TimingFit.h"
#include "common/ErrorReport.h"
#include "common/Format.h"
#include "common/PendingTemporaries.h"
#include "common/Units.h"
#include "common/plot/PlotName.h"
#include "compensate/CompensateCommand.h"
#include "estimator/MagnificationEstimator.h"
#include "io/FrameStack.h"
#include "io/LibavLog.h"
#include "io/VideoInput.h"
#include "measure/MeasureCommand.h"
#include "pairing/PairCommand.h"
#include "report/ReportCommand.h"
#include "simulate/SimulateCommand.h"

namespace fsc_python {
namespace {

// One row of fsc.video.measure's array: a frame's magnification per band, plain ratios.
struct MeasuredFrameRow {
    int32_t frame;
    double top;
    double middle;
    double bottom;
    double whole;
    bool converged;  // every band's registration converged
};
static_assert(fsc_video::kBandCount == 4, "MeasuredFrameRow holds the four bands");

// The caller's progress callback and pending signals, after every frame of every pass, and
// the pending signals alone while a pass waits for its workers: the GIL is taken back for
// them, and an exception there cancels the command.
class PythonObserver : public fsc_video::CommandObserver {
  public:
    explicit PythonObserver(const py::object& callback) : callback_(callback) {}
    void progress(int done, int total) override {
        call([&] {
            if (!callback_.is_none()) {
                callback_(done, total > 0 ? py::object(py::int_(total)) : py::object(py::none()));
            }
        });
    }
    void waiting() override {
        call([] {});
    }
    std::optional<py::error_already_set> stopped;

  private:
    template <typename Then>
    void call(Then then) {
        py::gil_scoped_acquire gil;
        try {
            if (PyErr_CheckSignals() != 0) {
                throw py::error_already_set();
            }
            then();
        } catch (py::error_already_set& error) {
            stopped.emplace(std::move(error));
            cancel();
        }
    }
    const py::object& callback_;
};

// How fsc/video.py raises a command's failure.
const char* failureKind(int status) {
    switch (status) {
        case fsc_video::kExitOk:
        case fsc_video::kExitFramesPassedThrough:  // written, with a warning
        case fsc_video::kExitIncompleteVideo:      // likewise
        case fsc_video::kExitDoubtfulPairing:      // likewise
            return "";
        case fsc_video::kExitUsage:
        case fsc_video::kExitOutputIsInput:
            return "value";
        case fsc_video::kExitUnreadableInput:
        case fsc_video::kExitWriteFailed:
            return "os";
        default:
            return "refused";
    }
}

// OpenCV's process-wide thread count and the output set's temporaries are shared by every
// command: one runs at a time. A progress callback that starts another command on the thread
// of the first would wait for it forever: it raises instead.
std::mutex& commandMutex() {
    static std::mutex mutex;
    return mutex;
}
thread_local bool commandRunning = false;

// A process forked while a command runs on another thread has the command's lock held by a
// thread it does not have, and the command's shared state half made: a command there would
// wait for the lock forever, so it is refused. The child may run any other Python code.
std::atomic<bool> aCommandRuns{false};
bool forkedDuringCommand = false;

void noteForkInChild() {
    if (aCommandRuns.load()) {
        forkedDuringCommand = true;
    }
}

struct RunningCommand {
    RunningCommand() {
        commandRunning = true;
        aCommandRuns.store(true);
    }
    ~RunningCommand() {
        aCommandRuns.store(false);
        commandRunning = false;
    }
};

py::list texts(const std::vector<std::string>& lines) {
    py::list list;
    for (const std::string& line : lines) {
        list.append(py::bytes(line).attr("decode")("utf-8", "replace"));
    }
    return list;
}

// Runs the stage `command` (observer -> result) with the GIL released; returns its result and
// the dict fsc/video.py reads: status, failure (failureKind), error, warnings, notes, output
// and written.
template <typename Result, typename Command>
std::pair<Result, py::dict> runCommand(const py::object& progress, Command command) {
    if (commandRunning) {
        throw std::runtime_error("fsc.video: a command is already running on this thread");
    }
    if (forkedDuringCommand) {
        throw std::runtime_error(
            "fsc.video: this process was forked while a command ran; run commands before "
            "forking or in the parent");
    }
    PythonObserver observer(progress);
    Result result;
    std::string failure;
    {
        py::gil_scoped_release release;
        const std::lock_guard<std::mutex> lock(commandMutex());
        const RunningCommand running;
        const SignalDispositions signals;  // Python's handlers again after the command
        try {
            result = command(observer);
        } catch (const cv::Exception& exception) {
            // As the tool's command line reports it.
            failure = fsc_video::ranOutOfMemory(exception)
                          ? std::string("out of memory")
                          : std::string("OpenCV failed: ") + exception.what();
        } catch (const std::bad_alloc&) {
            failure = "out of memory";
        }
        if (!failure.empty()) {
            fsc_common::removePendingTemporaries();
        }
    }
    if (observer.stopped) {
        throw *observer.stopped;
    }
    if (!failure.empty()) {
        throw std::runtime_error(fsc_common::oneLine(failure));
    }
    py::dict fields(
        py::arg("status") = result.status, py::arg("failure") = failureKind(result.status),
        py::arg("error") = py::bytes(result.error).attr("decode")("utf-8", "replace"),
        py::arg("warnings") = texts(result.warnings()), py::arg("notes") = texts(result.notes()),
        py::arg("output") = py::bytes(result.output).attr("decode")("utf-8", "replace"),
        py::arg("written") = result.written);
    return {std::move(result), fields};
}

// The ranges the command line checks (OptionRanges.h), in its words, named as in Python.
int integerIn(const py::object& value, const char* name, long long low, long long high) {
    const int32_t v = int32Argument(value, name);
    if (v < low || v > high) {
        throw py::value_error(fsc_common::formatted(
            "%s: %d is not a whole number from %lld to %lld", name, v, low, high));
    }
    return v;
}

double numberIn(double value, const char* name, double low, double high) {
    if (!(value >= low && value <= high)) {
        throw py::value_error(
            fsc_common::formatted("%s: %g is not a number from %g to %g", name, value, low, high));
    }
    return value;
}

// frame_offset: None pairs from the pictures; else an offset, checked as the command line
// checks --frame-offset.
std::optional<long> optionalFrameOffset(const py::object& frameOffset) {
    if (frameOffset.is_none()) {
        return std::nullopt;
    }
    return integerIn(frameOffset, "frame_offset", -INT_MAX, INT_MAX);
}

// The options' hasFrameOffset and frameOffset (compensate's, report's) from frame_offset.
template <typename Options>
void setFrameOffset(Options& options, const py::object& frameOffset) {
    const std::optional<long> offset = optionalFrameOffset(frameOffset);
    options.hasFrameOffset = offset.has_value();
    options.frameOffset = static_cast<int>(offset.value_or(0));
}

std::optional<FSC_INIT_STRUCT> optionalCalibration(const py::object& calibration) {
    if (calibration.is_none()) {
        return std::nullopt;
    }
    return calibration.cast<FSC_INIT_STRUCT>();
}

py::dict simulate(const std::string& outDir, const py::object& frames, const py::object& width,
                  const py::object& height, const std::string& lens, bool settle,
                  bool overlappingMoves, double noise, const std::string& scene, bool png,
                  const py::object& trueRatio, const std::string& sweep,
                  const py::object& calibration, const py::object& trueAfTime,
                  const py::object& trueReadoutTime, double fps, const py::object& recordStart,
                  const std::vector<int>& drops, const py::object& recordWidth,
                  const py::object& recordHeight, int rotate, const std::string& codec, bool audio,
                  double shake, const py::object& progress) {
    fsc_video::SimulateOptions options;
    options.outputDir = outDir;
    options.frames = integerIn(frames, "frames", 1, fsc_video::kMaximumFrames);
    options.width = int32Argument(width, "width");
    options.height = int32Argument(height, "height");
    if (lens != "linear" && lens != "curved") {
        throw py::value_error("lens takes linear or curved, got " + lens);
    }
    options.lens = lens == "curved" ? fsc_video::LensCurve::kCurved : fsc_video::LensCurve::kLinear;
    if (sweep != "pull" && sweep != "steps") {
        throw py::value_error("sweep takes pull or steps, got " + sweep);
    }
    options.sweep = sweep == "steps" ? fsc_video::SweepKind::kSteps : fsc_video::SweepKind::kPull;
    options.settle = settle;
    options.overlappingMoves = overlappingMoves;
    options.noiseSigma = numberIn(noise, "noise", 0.0, fsc_video::kMaximumNoiseSigma);
    options.shakePixels = numberIn(shake, "shake", 0.0, fsc_video::kMaximumShakePixels);
    options.sceneImage = scene;
    options.png = png;
    // None: the lens breathes as the calibration says.
    options.trueRatio = trueRatio.is_none()
                            ? 0
                            : integerIn(trueRatio, "true_ratio", fsc_video::kMinimumTrueRatio,
                                        fsc_video::kMaximumTrueRatio);
    // None: as the calibration says.
    options.trueAfTimeMus = trueAfTime.is_none() ? 0
                                                 : integerIn(trueAfTime, "true_af_time", 1,
                                                             fsc_video::kMaximumTrueTimeMus);
    options.trueReadoutTimeMus =
        trueReadoutTime.is_none()
            ? 0
            : integerIn(trueReadoutTime, "true_readout_time", 1, fsc_video::kMaximumTrueTimeMus);
    if (const std::optional<FSC_INIT_STRUCT> init = optionalCalibration(calibration)) {
        options.calibration = fsc_video::cameraModuleOf(*init);
    }
    // The recording as a phone writes it, as simulate's command line takes it.
    options.framesPerSecond = numberIn(fps, "fps", 1.0, fsc_video::kMaximumFramesPerSecond);
    options.recorded.start = integerIn(recordStart, "record_start", 0, fsc_video::kMaximumFrames);
    options.recorded.drops = drops;
    if (!recordWidth.is_none()) {
        options.recorded.width = int32Argument(recordWidth, "record_size width");
        options.recorded.height = int32Argument(recordHeight, "record_size height");
    }
    if (rotate != 0 && rotate != 90 && rotate != 180 && rotate != 270) {
        throw py::value_error("rotate takes 0, 90, 180 or 270 degrees, got " +
                              std::to_string(rotate));
    }
    options.recorded.rotate = rotate;
    if (codec != "ffv1" && codec != "h264") {
        throw py::value_error("codec takes ffv1 or h264, got " + codec);
    }
    options.recorded.codec =
        codec == "h264" ? fsc_video::RecordingCodec::kH264 : fsc_video::RecordingCodec::kFfv1;
    options.recorded.audio = audio;
    return runCommand<fsc_video::SimulateResult>(
               progress,
               [&](fsc_video::CommandObserver& o) { return fsc_video::runSimulate(options, o); })
        .second;
}

// A JSON document (calibrate's) as Python's objects, key order kept; NaN as None, as the
// document writes it.
py::object pythonOf(const nlohmann::ordered_json& json) {
    switch (json.type()) {
        case nlohmann::ordered_json::value_t::object: {
            py::dict dict;
            for (auto it = json.begin(); it != json.end(); ++it) {
                dict[py::str(it.key())] = pythonOf(it.value());
            }
            return dict;
        }
        case nlohmann::ordered_json::value_t::array: {
            py::list list;
            for (const nlohmann::ordered_json& item : json) {
                list.append(pythonOf(item));
            }
            return list;
        }
        case nlohmann::ordered_json::value_t::string:
            return py::str(json.get<std::string>());
        case nlohmann::ordered_json::value_t::boolean:
            return py::bool_(json.get<bool>());
        case nlohmann::ordered_json::value_t::number_integer:
            return py::int_(json.get<int64_t>());
        case nlohmann::ordered_json::value_t::number_unsigned:
            return py::int_(json.get<uint64_t>());
        case nlohmann::ordered_json::value_t::number_float: {
            const double value = json.get<double>();
            return std::isfinite(value) ? py::object(py::float_(value)) : py::object(py::none());
        }
        default:
            return py::none();
    }
}

// The measured series the pairing CSV gives beside a measurement's pairing.
fsc_video::VideoSeries wholeFrameSeries(const fsc_video::Measurement& m) {
    fsc_video::VideoSeries series;
    series.size = m.size;
    for (const fsc_video::Magnification& f : m.frames) {
        series.scale.push_back(f.converged ? f.scale[fsc_video::kWholeFrame] : NAN);
    }
    return series;
}

// A pairing per video frame, as its CSV lists it (pairingCsv), and its summary: per frame
// arrays (queried_frame and capture_line -1 where unpaired; the scales, posterior and expected
// error NaN where the CSV leaves them empty; outside "" or before, after, foreign).
py::dict pairingDict(const fsc_video::FramePairing& p,
                     const std::vector<fsc_video::QueriedFrame>& queried,
                     const fsc_video::VideoSeries& series) {
    const size_t n = p.queried.size();
    py::array_t<int64_t> queriedFrame(static_cast<py::ssize_t>(n));
    py::array_t<int64_t> captureLine(static_cast<py::ssize_t>(n));
    py::array_t<double> matched(static_cast<py::ssize_t>(n));
    py::array_t<double> measuredScale(static_cast<py::ssize_t>(n));
    py::array_t<double> posterior(static_cast<py::ssize_t>(n));
    py::array_t<double> expected(static_cast<py::ssize_t>(n));
    py::list outside;
    static const char* const kOutsideWords[] = {"", "before", "after", "foreign"};
    for (size_t k = 0; k < n; ++k) {
        const long j = p.queried[k];
        const bool paired = j != fsc_video::kUnpaired;
        const fsc_video::QueriedFrame* f = paired ? &queried[static_cast<size_t>(j)] : nullptr;
        queriedFrame.mutable_data()[k] = paired ? j : -1;
        captureLine.mutable_data()[k] = paired ? static_cast<int64_t>(f->line) : -1;
        matched.mutable_data()[k] = paired ? static_cast<double>(f->meanScale) : NAN;
        measuredScale.mutable_data()[k] = k < series.scale.size() ? series.scale[k] : NAN;
        posterior.mutable_data()[k] = k < p.posterior.size() ? p.posterior[k] : NAN;
        expected.mutable_data()[k] = k < p.expectedErrorPpm.size() ? p.expectedErrorPpm[k] : NAN;
        outside.append(k < p.outside.size() ? kOutsideWords[static_cast<int>(p.outside[k])] : "");
    }
    return py::dict(py::arg("queried_frame") = queriedFrame, py::arg("capture_line") = captureLine,
                    py::arg("matched_scale") = matched, py::arg("measured_scale") = measuredScale,
                    py::arg("posterior") = posterior, py::arg("expected_error_ppm") = expected,
                    py::arg("outside") = outside, py::arg("method") = p.method,
                    py::arg("offset") = p.offset, py::arg("dropped") = p.dropped,
                    py::arg("repeated") = p.repeated, py::arg("paired") = p.paired,
                    py::arg("confidence") = p.confidence, py::arg("noise_ppm") = p.noisePpm,
                    py::arg("doubt_ppm") = p.doubtPpm, py::arg("doubtful") = p.doubtful,
                    py::arg("gain") = p.gain, py::arg("summary") = fsc_video::pairingWords(p),
                    py::arg("queried_frames") = queried.size());
}

// threads=: the command's thread budget (ThreadBudget.h), 1 or more; None: one per processor.
size_t threadBudgetArgument(const py::object& threads) {
    return threads.is_none() ? 0 : static_cast<size_t>(integerIn(threads, "threads", 1, INT_MAX));
}

py::dict pair(const std::string& capture, const std::string& video, const py::object& frameOffset,
              const std::string& pairing, const py::object& calibration, const py::object& threads,
              const py::object& progress) {
    fsc_video::PairOptions options;
    options.threads = threadBudgetArgument(threads);
    options.capturePath = capture;
    options.videoPath = video;
    options.pairingPath = pairing;
    options.frameOffset = optionalFrameOffset(frameOffset);
    options.calibration = optionalCalibration(calibration);
    auto [result, fields] = runCommand<fsc_video::PairResult>(
        progress, [&](fsc_video::CommandObserver& o) { return fsc_video::runPair(options, o); });
    if (!result.pairing.queried.empty()) {
        fields["pairing"] = pairingDict(result.pairing, result.queried, result.series);
    }
    return fields;
}

py::dict measurementDict(const fsc_video::Measurement& m) {
    py::array_t<MeasuredFrameRow> frames(static_cast<py::ssize_t>(m.frames.size()));
    py::dict failures;
    for (size_t k = 0; k < m.frames.size(); ++k) {
        const fsc_video::Magnification& f = m.frames[k];
        MeasuredFrameRow row = {};
        row.frame = static_cast<int32_t>(k);
        row.top = f.scale[fsc_video::kTopBand];
        row.middle = f.scale[fsc_video::kMiddleBand];
        row.bottom = f.scale[fsc_video::kBottomBand];
        row.whole = f.scale[fsc_video::kWholeFrame];
        row.converged = f.converged;
        frames.mutable_data()[k] = row;
        if (!f.converged) {
            failures[py::int_(k)] = f.failure;
        }
    }
    py::dict bands;
    for (int b = 0; b < fsc_video::kBandCount; ++b) {
        const fsc_video::BandRows rows =
            fsc_video::bandRows(static_cast<fsc_video::Band>(b), m.size.height);
        bands[fsc_video::kBandNames[b]] = py::dict(
            py::arg("first_row") = rows.first, py::arg("rows") = rows.count,
            py::arg("peak_ppm") = m.bands[b].peakPpm, py::arg("rms_ppm") = m.bands[b].rmsPpm,
            py::arg("floor_ppm") = m.bands[b].floorPpm);
    }
    return py::dict(py::arg("width") = m.size.width, py::arg("height") = m.size.height,
                    py::arg("reference") = m.reference, py::arg("frames") = frames,
                    py::arg("bands") = bands, py::arg("noise_sigma") = m.floorNoiseSigma,
                    py::arg("floor_method") = m.floorMethod,
                    py::arg("failed_frames") = m.failedFrames, py::arg("failures") = failures,
                    py::arg("incomplete") = m.incomplete);
}

py::dict measure(const std::string& video, const py::object& reference, const std::string& capture,
                 const py::object& frameOffset, const py::object& calibration,
                 const py::object& threads, const py::object& progress) {
    fsc_video::MeasureOptions options;
    options.threads = threadBudgetArgument(threads);
    options.videoPath = video;
    options.reference = int32Argument(reference, "reference");
    options.capturePath = capture;
    options.frameOffset = optionalFrameOffset(frameOffset);
    options.calibration = optionalCalibration(calibration);
    auto [result, fields] = runCommand<fsc_video::MeasureResult>(
        progress, [&](fsc_video::CommandObserver& o) { return fsc_video::runMeasure(options, o); });
    if (result.measured) {
        // Frames that did not converge are kept, marked so: no failure here.
        if (result.status == fsc_video::kExitEstimatorFailed) {
            fields["failure"] = "";
        }
        fields["measurement"] = measurementDict(result.measurement);
        if (result.measurement.prediction) {
            const fsc_video::PredictionCheck& p = *result.measurement.prediction;
            fields["prediction"] =
                py::dict(py::arg("predicted") = py::array_t<double>(
                             static_cast<py::ssize_t>(p.predicted.size()), p.predicted.data()),
                         py::arg("frames") = p.frames, py::arg("rms_ppm") = p.rmsPpm,
                         py::arg("largest_ppm") = p.largestPpm,
                         py::arg("pairing") = pairingDict(p.pairing, result.measurement.queried,
                                                          wholeFrameSeries(result.measurement)));
        }
    }
    return fields;
}

// Raises Python's `kind` (OSError, ValueError) with `message`.
[[noreturn]] void raise(PyObject* kind, const std::string& message) {
    PyErr_SetString(kind, message.c_str());
    throw py::error_already_set();
}

// The size and type of the first of a caller's frames, which every later frame's must match.
struct FrameLayout {
    cv::Size size;
    int type = -1;  // none yet
};

// A caller's frame as the tool reads frames, a picture of its own: a uint8 array of H x W grey
// levels, or (with `colour`) H x W x 3 in RGB order, made BGR. fsc/video.py checks the dtype and
// shape first, naming what it expects; this guards the binding.

cv::Mat frameOf(const py::handle& item, const char* command, bool colour, FrameLayout& first) {
    const auto array = py::array_t<uint8_t, py::array::c_style>::ensure(item);
    const bool grey = array && array.ndim() == 2;
    if (!grey && !(colour && array && array.ndim() == 3 && array.shape(2) == 3)) {
        raise(PyExc_ValueError, std::string(command) +
                                    (colour ? ": a frame is a uint8 array, H x W grey levels or "
                                              "H x W x 3 in RGB order"
                                            : ": a frame is a 2-D uint8 array, H x W grey levels"));
    }
    const cv::Size size(static_cast<int>(array.shape(1)), static_cast<int>(array.shape(0)));
    const cv::Mat pixels(size, grey ? CV_8UC1 : CV_8UC3, const_cast<uint8_t*>(array.data()));
    if (first.type < 0) {
        first = {size, pixels.type()};
    } else if (size != first.size || pixels.type() != first.type) {
        raise(PyExc_ValueError,
              std::string(command) + ": every frame has the first's size and channels");
    }
    cv::Mat frame;
    if (grey) {
        frame = pixels.clone();
    } else {
        cv::cvtColor(pixels, frame, cv::COLOR_RGB2BGR);
    }
    return frame;
}

// measure of a caller's frames: `frames` an iterator of 2-D uint8 arrays of one size (fsc/video.py
// checks their type and shape), each copied while the GIL is held, as the measurement asks for
// it. An exception of the iterator ends the frames and is raised once the command is gone.
py::dict measureFrames(const py::iterator& frames, const py::object& total,
                       const py::object& progress) {
    std::optional<py::error_already_set> stopped;
    FrameLayout layout;
    const fsc_video::GreyFrames next = [&](cv::Mat& grey) {
        const py::gil_scoped_acquire gil;
        if (stopped) {
            return false;
        }
        try {
            PyObject* item = PyIter_Next(frames.ptr());
            if (item == nullptr) {
                if (PyErr_Occurred() != nullptr) {
                    throw py::error_already_set();
                }
                return false;
            }
            grey = frameOf(py::reinterpret_steal<py::object>(item), "measure", false, layout);
            return true;
        } catch (py::error_already_set& error) {
            stopped.emplace(std::move(error));
            return false;
        }
    };
    const int expected = total.is_none() ? 0 : integerIn(total, "total", 0, INT_MAX);
    auto [result, fields] =
        runCommand<fsc_video::MeasureResult>(progress, [&](fsc_video::CommandObserver& o) {
            return fsc_video::runMeasureFrames(next, expected, o);
        });
    if (stopped) {
        throw *stopped;
    }
    if (result.measured) {
        if (result.status == fsc_video::kExitEstimatorFailed) {
            fields["failure"] = "";
        }
        fields["measurement"] = measurementDict(result.measurement);
    }
    return fields;
}

// A video's frames, read one at a time by the tool's reader: grey as H x W, colour as
// H x W x 3 in RGB order, each with its presentation time (None for PNG frames, which have
// none of their own). The GIL is held throughout, so that one reader is read by one thread.
class VideoFrames {
  public:
    explicit VideoFrames(const std::string& path) : input_(new fsc_video::VideoInput) {
        std::string error;
        const fsc_video::OpenResult opened = input_->open(path, error);
        if (opened != fsc_video::OpenResult::kOk) {
            const char* kind = failureKind(fsc_video::exitStatusOf(opened));
            raise(std::strcmp(kind, "os") == 0 ? PyExc_OSError : PyExc_ValueError,
                  fsc_common::oneLine(error));
        }
        size_ = input_->size();
        framesPerSecond_ = input_->framesPerSecond();
        const fsc_video::MediaReader* recording = input_->recording();
        rotation_ = recording != nullptr ? recording->rotation() : 0.0;
    }

    // (image, time), or None after the last frame; OSError when a frame does not read.
    py::object next() {
        if (!input_) {
            raise(PyExc_ValueError, "the video's frames are closed");
        }
        cv::Mat frame;
        if (!input_->read(frame)) {
            if (!input_->failure().empty()) {
                raise(PyExc_OSError, fsc_common::oneLine(input_->failure()));
            }
            return py::none();
        }
        std::vector<py::ssize_t> shape = {frame.rows, frame.cols};
        if (frame.channels() == 3) {
            shape.push_back(3);
        }
        py::array_t<uint8_t> image(shape);
        cv::Mat pixels(frame.size(), frame.type(), image.mutable_data());
        if (frame.channels() == 3) {
            cv::cvtColor(frame, pixels, cv::COLOR_BGR2RGB);
        } else {
            frame.copyTo(pixels);
        }
        const py::object time = input_->hasPresentationTimes()
                                    ? py::object(py::float_(input_->presentationTime()))
                                    : py::object(py::none());
        return py::make_tuple(image, time);
    }

    // What the video lacks once read, or "" (VideoInput::incompleteness).
    std::string incompleteness() const { return input_ ? input_->incompleteness() : ""; }
    void close() { input_.reset(); }
    bool closed() const { return !input_; }
    int width() const { return size_.width; }
    int height() const { return size_.height; }
    double framesPerSecond() const { return framesPerSecond_; }
    double rotation() const { return rotation_; }
    // The frames the video holds as known before reading, or None.
    py::object expectedLength() const {
        const int n = input_ ? input_->expectedLength() : 0;
        return n > 0 ? py::object(py::int_(n)) : py::object(py::none());
    }

  private:
    std::unique_ptr<fsc_video::VideoInput> input_;
    cv::Size size_;
    double framesPerSecond_ = 0.0;
    double rotation_ = 0.0;
};

// The frames in hand compensate reads: every frame of `frames` (checked by frameOf), held at
// most kFrameStackBytes, with `times` (None, or a rising time per frame in seconds).
fsc_video::FrameStack framesInHand(const py::iterator& frames, const py::object& times) {
    fsc_video::FrameStack stack;
    FrameLayout layout;
    size_t bytes = 0;
    for (const py::handle item : frames) {
        // Refused before it is copied: a frame past the limit is never held twice.
        const py::array array = py::array::ensure(item);
        bytes += array ? static_cast<size_t>(array.nbytes()) : 0;
        if (bytes > fsc_video::kFrameStackBytes) {
            throw py::value_error(fsc_video::frameStackRefusal("compensate: the frames in hand",
                                                               stack.frames.size() + 1, bytes));
        }
        stack.frames.push_back(frameOf(item, "compensate", true, layout));
    }
    if (times.is_none()) {
        return stack;
    }
    stack.times = times.cast<std::vector<double>>();
    if (stack.times.size() != stack.frames.size()) {
        throw py::value_error(fsc_common::formatted(
            "compensate: times has %zu times for %zu frames; expected one per frame",
            stack.times.size(), stack.frames.size()));
    }
    for (size_t k = 0; k < stack.times.size(); ++k) {
        if (!std::isfinite(stack.times[k]) || (k > 0 && !(stack.times[k] > stack.times[k - 1]))) {
            throw py::value_error(fsc_common::formatted(
                "compensate: times[%zu] is %g; expected finite seconds, each after the one before",
                k, stack.times[k]));
        }
    }
    return stack;
}

// Kept frames as one uint8 array: N x H x W grey, or N x H x W x 3 in RGB order when any is in
// colour (a grey one among them then shows its level in the three channels).
py::array_t<uint8_t> frameArray(const fsc_video::FrameStack& kept) {
    const bool colour = std::any_of(kept.frames.begin(), kept.frames.end(),
                                    [](const cv::Mat& frame) { return frame.channels() == 3; });
    const cv::Size size = kept.frames.empty() ? cv::Size() : kept.frames[0].size();
    std::vector<py::ssize_t> shape = {static_cast<py::ssize_t>(kept.frames.size()), size.height,
                                      size.width};
    if (colour) {
        shape.push_back(3);
    }
    py::array_t<uint8_t> array(shape);
    const size_t frameBytes = static_cast<size_t>(size.area()) * (colour ? 3 : 1);
    for (size_t k = 0; k < kept.frames.size(); ++k) {
        cv::Mat slot(size, colour ? CV_8UC3 : CV_8UC1, array.mutable_data() + k * frameBytes);
        const cv::Mat& frame = kept.frames[k];
        if (!colour) {
            frame.copyTo(slot);
        } else {
            cv::cvtColor(frame, slot,
                         frame.channels() == 3 ? cv::COLOR_BGR2RGB : cv::COLOR_GRAY2RGB);
        }
    }
    return array;
}

// Per video frame, the library's answers it was compensated with: maxScale and the warping
// scale list as plain ratios, NaN for a frame passed through unchanged.
void addAnswers(const std::vector<std::optional<fsc_video::QueriedFrame>>& answers,
                py::dict& fields) {
    const auto n = static_cast<py::ssize_t>(answers.size());
    py::array_t<double> maxScale(n);
    py::array_t<double> scaleList({n, static_cast<py::ssize_t>(FSC_SCALE_LIST_COUNT)});
    for (py::ssize_t k = 0; k < n; ++k) {
        const std::optional<fsc_video::QueriedFrame>& q = answers[static_cast<size_t>(k)];
        maxScale.mutable_data()[k] = q ? static_cast<double>(q->maxScale) : NAN;
        for (int i = 0; i < FSC_SCALE_LIST_COUNT; ++i) {
            scaleList.mutable_data()[k * FSC_SCALE_LIST_COUNT + i] =
                q ? q->scaleList.scaleList[i] / fsc_common::kScaleUnit : NAN;
        }
    }
    fields["max_scale"] = maxScale;
    fields["scale_list"] = scaleList;
}

// The name of frames in hand in the command's messages, where a video's path would be.
constexpr const char* kFramesInHandName = "(frames in hand)";

py::dict compensate(const std::string& capture, const std::string& video, const py::object& frames,
                    const py::object& times, const std::string& out, const std::string& mode,
                    const py::object& frameOffset, const std::string& pairing,
                    const py::object& calibration, const py::object& threads,
                    const py::object& progress) {
    fsc_video::CompensateOptions options;
    options.threads = threadBudgetArgument(threads);
    options.capturePath = capture;
    options.videoPath = frames.is_none() ? video : kFramesInHandName;
    options.outputPath = out;
    if (mode != "warp" && mode != "crop") {
        throw py::value_error("mode takes warp or crop, got " + mode);
    }
    options.mode =
        mode == "crop" ? fsc_video::CompensationMode::kCrop : fsc_video::CompensationMode::kWarp;
    setFrameOffset(options, frameOffset);
    options.pairingPath = pairing;
    options.calibration = optionalCalibration(calibration);
    // Frames in hand are read into memory first, while the GIL is held; an empty output keeps
    // the compensated frames.
    fsc_video::FrameStack inHand;
    if (!frames.is_none()) {
        inHand = framesInHand(py::iter(frames), times);
        options.frames = &inHand;
    }
    fsc_video::FrameStack kept;
    options.kept = out.empty() ? &kept : nullptr;
    auto [result, fields] = runCommand<fsc_video::CompensateResult>(
        progress,
        [&](fsc_video::CommandObserver& o) { return fsc_video::runCompensate(options, o); });
    if (result.overLimit) {
        fields["failure"] = "value";
    }
    if (!result.pairing.queried.empty()) {
        fields["pairing"] = pairingDict(result.pairing, result.queried, result.series);
    }
    addAnswers(result.answers, fields);
    if (options.kept != nullptr && !kept.frames.empty()) {
        fields["frames"] = frameArray(kept);
        fields["times"] =
            py::array_t<double>(static_cast<py::ssize_t>(kept.times.size()), kept.times.data());
    }
    return fields;
}

py::dict calibrate(const std::string& capture, const std::string& video, const py::object& dacInf,
                   const py::object& dacMacro, const py::object& frameOffset,
                   const std::string& pairing, const std::string& json, const std::string& plot,
                   const std::string& fit, const py::object& threads, const py::object& progress) {
    fsc_video::CalibrateOptions options;
    options.threads = threadBudgetArgument(threads);
    options.capturePath = capture;
    options.videoPath = video;
    options.hasDacInf = !dacInf.is_none();
    options.dacInf = options.hasDacInf ? integerIn(dacInf, "dac_inf", -fsc_video::kDacCodeLimit,
                                                   fsc_video::kDacCodeLimit)
                                       : 0;
    options.hasDacMacro = !dacMacro.is_none();
    options.dacMacro =
        options.hasDacMacro
            ? integerIn(dacMacro, "dac_macro", -fsc_video::kDacCodeLimit, fsc_video::kDacCodeLimit)
            : 0;
    options.hasFrameOffset = !frameOffset.is_none();
    options.frameOffset =
        options.hasFrameOffset ? integerIn(frameOffset, "frame_offset", 0, INT_MAX) : 0;
    options.pairingPath = pairing;
    options.jsonPath = json;
    // The plot is SVG: a name that says otherwise is refused, as on the command line.
    if (!plot.empty() && !fsc_common::plot::isPlotName(plot)) {
        throw py::value_error(fsc_common::plot::plotNameRefusal(plot));
    }
    options.plotPath = plot;
    std::string fitError;
    if (!fsc_video::parseFitChoice(fit, options.fit, fitError)) {
        throw py::value_error(fitError);
    }
    auto [result, fields] = runCommand<fsc_video::CalibrateResult>(
        progress,
        [&](fsc_video::CommandObserver& o) { return fsc_video::runCalibrate(options, o); });
    if (result.fit) {
        fields["calibration"] = pythonOf(fsc_video::calibrationDocument(*result.fit));
    }
    return fields;
}

// The verdict's diagnosis as fsc/video.py names it: None for a PASS or no verdict.
py::object diagnosisName(fsc_video::Diagnosis diagnosis) {
    switch (diagnosis) {
        case fsc_video::Diagnosis::kEstimator:
            return py::str("estimator");
        case fsc_video::Diagnosis::kPairing:
            return py::str("pairing");
        case fsc_video::Diagnosis::kGain:
            return py::str("gain");
        case fsc_video::Diagnosis::kMoves:
            return py::str("moves");
        case fsc_video::Diagnosis::kUnexplained:
            return py::str("unexplained");
        case fsc_video::Diagnosis::kNone:
            break;
    }
    return py::none();
}

// --video-crop's X, Y, W, H: W and H above 0, as the command line takes them.
std::optional<cv::Rect> optionalVideoCrop(const py::object& crop) {
    if (crop.is_none()) {
        return std::nullopt;
    }
    const std::vector<py::object> fields = crop.cast<std::vector<py::object>>();
    if (fields.size() != 4) {
        throw py::value_error("video_crop takes (x, y, width, height) in input-image pixels");
    }
    return cv::Rect(integerIn(fields[0], "video_crop x", 0, INT_MAX),
                    integerIn(fields[1], "video_crop y", 0, INT_MAX),
                    integerIn(fields[2], "video_crop width", 1, INT_MAX),
                    integerIn(fields[3], "video_crop height", 1, INT_MAX));
}

py::dict report(const std::string& capture, const std::string& video, const std::string& outDir,
                const py::object& calibration, const std::string& calibrateJson,
                const py::object& videoCrop, const std::string& usePairing, bool noVideo,
                const std::string& title, const py::object& frameOffset,
                const py::object& reference, const std::string& truth, double noise,
                const py::object& threads, const py::object& progress) {
    fsc_video::ReportOptions options;
    options.threads = threadBudgetArgument(threads);
    options.capturePath = capture;
    options.videoPath = video;
    options.outputDir = outDir;
    options.calibration = optionalCalibration(calibration);
    options.calibrateJsonPath = calibrateJson;
    options.videoCrop = optionalVideoCrop(videoCrop);
    options.pairingInput = usePairing;
    options.noVideo = noVideo;
    options.title = title;
    setFrameOffset(options, frameOffset);
    options.reference = integerIn(reference, "reference", 0, INT_MAX);
    options.truthPath = truth;
    options.noiseSigma = numberIn(noise, "noise", 0.0, fsc_video::kMaximumNoiseSigma);
    auto [result, fields] = runCommand<fsc_video::ReportResult>(
        progress, [&](fsc_video::CommandObserver& o) { return fsc_video::runReport(options, o); });
    const fsc_video::Verdict& v = result.verdict;
    fields["verdict"] = v.judged ? py::object(py::str(v.pass ? "PASS" : "FAIL")) : py::none();
    fields["reason"] = v.judged ? py::object(py::str(v.reason)) : py::none();
    fields["diagnosis"] = diagnosisName(v.diagnosis);
    fields["page"] = result.pagePath;
    fields["video"] = result.videoPath;
    if (result.hasPairing) {
        const fsc_video::FramePairing& p = result.pairing.frames;
        fields["pairing"] =
            py::dict(py::arg("method") = p.method, py::arg("offset") = p.offset,
                     py::arg("dropped") = p.dropped, py::arg("repeated") = p.repeated,
                     py::arg("given") = result.pairing.given,
                     py::arg("summary") = fsc_video::pairingWords(p),
                     py::arg("sessions") = result.pairing.sessions);
    }
    return fields;
}

}  // namespace

void bindVideo(py::module_& module) {
    // The commands' messages begin with the tool's name, as on its command line.
    fsc_common::setToolName("fsc-video");
    // FFmpeg's warnings become the commands' own; nothing of FFmpeg's reaches stderr.
    fsc_video::setLibavLog(fsc_video::LibavLog::kWarnings);
    pthread_atfork(nullptr, nullptr, noteForkInChild);
    // The output set installs its signal handlers once, with the first temporary it records
    // (SignalDispositions.h): they are installed here, with one that is forgotten at once, and
    // Python's handlers put back, so that an interrupt reaches Python (the observer raises it)
    // and a stopped command's temporaries go as it unwinds.
    {
        const SignalDispositions python;
        fsc_common::forgetTemporary(fsc_common::rememberTemporary(
            "fsc-python-no-output", fsc_common::TemporaryKind::kFile));
    }
    PYBIND11_NUMPY_DTYPE(MeasuredFrameRow, frame, top, middle, bottom, whole, converged);
    // Each returns {status, failure, out, err} (measure: and measurement); fsc/video.py raises.
    module.def("_video_simulate", &simulate, py::arg("out_dir"), py::arg("frames"),
               py::arg("width"), py::arg("height"), py::arg("lens"), py::arg("settle"),
               py::arg("overlapping_moves"), py::arg("noise"), py::arg("scene"), py::arg("png"),
               py::arg("true_ratio"), py::arg("sweep"), py::arg("calibration"),
               py::arg("true_af_time"), py::arg("true_readout_time"), py::arg("fps"),
               py::arg("record_start"), py::arg("drops"), py::arg("record_width"),
               py::arg("record_height"), py::arg("rotate"), py::arg("codec"), py::arg("audio"),
               py::arg("shake"), py::arg("progress"), "fsc-video simulate.");
    module.def("_video_measure", &measure, py::arg("video"), py::arg("reference"),
               py::arg("capture"), py::arg("frame_offset"), py::arg("calibration"),
               py::arg("threads"), py::arg("progress"), "fsc-video measure.");
    module.def("_video_measure_frames", &measureFrames, py::arg("frames"), py::arg("total"),
               py::arg("progress"), "fsc-video measure of a caller's frames.");
    py::class_<VideoFrames>(module, "_VideoFrames")
        .def(py::init<const std::string&>(), py::arg("path"))
        .def("next", &VideoFrames::next)
        .def("incompleteness", &VideoFrames::incompleteness)
        .def("close", &VideoFrames::close)
        .def_property_readonly("closed", &VideoFrames::closed)
        .def_property_readonly("width", &VideoFrames::width)
        .def_property_readonly("height", &VideoFrames::height)
        .def_property_readonly("frames_per_second", &VideoFrames::framesPerSecond)
        .def_property_readonly("rotation", &VideoFrames::rotation)
        .def_property_readonly("expected_length", &VideoFrames::expectedLength);
    module.def("_video_pair", &pair, py::arg("capture"), py::arg("video"), py::arg("frame_offset"),
               py::arg("pairing"), py::arg("calibration"), py::arg("threads"), py::arg("progress"),
               "fsc-video pair.");
    module.def("_video_compensate", &compensate, py::arg("capture"), py::arg("video"),
               py::arg("frames"), py::arg("times"), py::arg("out"), py::arg("mode"),
               py::arg("frame_offset"), py::arg("pairing"), py::arg("calibration"),
               py::arg("threads"), py::arg("progress"), "fsc-video compensate.");
    module.attr("_video_frame_stack_bytes") = fsc_video::kFrameStackBytes;
    module.def("_video_calibrate", &calibrate, py::arg("capture"), py::arg("video"),
               py::arg("dac_inf"), py::arg("dac_macro"), py::arg("frame_offset"),
               py::arg("pairing"), py::arg("json"), py::arg("plot"), py::arg("fit"),
               py::arg("threads"), py::arg("progress"), "fsc-video calibrate.");
    module.def("_video_report", &report, py::arg("capture"), py::arg("video"), py::arg("out_dir"),
               py::arg("calibration"), py::arg("calibrate_json"), py::arg("video_crop"),
               py::arg("use_pairing"), py::arg("no_video"), py::arg("title"),
               py::arg("frame_offset"), py::arg("reference"), py::arg("truth"), py::arg("noise"),
               py::arg("threads"), py::arg("progress"), "fsc-video report.");
}

}  // namespace fsc_python
