// SPDX-License-Identifier: Apache-2.0
// fsc-video's commands for Python (wrapped by fsc/video.py): simulate, measure, compensate and
// calibrate, run in this process through the commands' own entry points, exactly as the tool
// runs them. This file is the module's one contact with fsc-video's types (its options, its
// measurement, its exit statuses), so that a change of those is met here alone.
//
// A command runs with the GIL released, its printed lines caught (CommandOutput.h), and an
// observer (Progress.h) that after each frame takes the GIL back to call the caller's progress
// callback and to let a pending signal (Ctrl-C, a notebook's interrupt) raise. An exception
// there stops the command by unwinding it, which removes its unfinished outputs, and is raised
// again once the command is gone.
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <array>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>
#include <opencv2/core.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Bindings.h"
#include "CommandOutput.h"
#include "ErrorReport.h"
#include "ExitStatus.h"
#include "Format.h"
#include "OptionRanges.h"
#include "PendingTemporaries.h"
#include "Progress.h"
#include "SignalDispositions.h"
#include "calibrate/CalibrateCommand.h"
#include "compensate/CompensateCommand.h"
#include "estimator/MagnificationEstimator.h"
#include "measure/MeasureCommand.h"
#include "plot/PlotName.h"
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

// Thrown by the observer when the caller's callback (or a signal) raised.
struct RunStopped {};

// How fsc/video.py raises a command's failure.
const char* failureKind(int status) {
    switch (status) {
        case fsc_video::kExitOk:
        case fsc_video::kExitFramesPassedThrough:  // written, with a warning
        case fsc_video::kExitIncompleteVideo:      // likewise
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

// The commands catch the descriptors 1 and 2 of the whole process: one runs at a time. A
// progress callback that starts another command on the thread of the first would wait for it
// forever: it raises instead.
std::mutex& commandMutex() {
    static std::mutex mutex;
    return mutex;
}
thread_local bool commandRunning = false;

struct RunningCommand {
    RunningCommand() { commandRunning = true; }
    ~RunningCommand() { commandRunning = false; }
};

void flushPythonStreams() {
    const py::module_ sys = py::module_::import("sys");
    for (const char* name : {"stdout", "stderr"}) {
        const py::object stream = sys.attr(name);
        if (!stream.is_none() && py::hasattr(stream, "flush")) {
            stream.attr("flush")();
        }
    }
}

// Runs `command` (returning an exit status) as the file comment says; returns the dict
// fsc/video.py reads: status, failure (failureKind), out and err.
template <typename Command>
py::dict runCommand(const py::object& progress, Command command) {
    std::optional<py::error_already_set> stopped;
    CommandOutput* streams = nullptr;
    const fsc_video::ProgressObserver observer = [&](int done, int total) {
        streams->pause();
        {
            py::gil_scoped_acquire gil;
            try {
                if (PyErr_CheckSignals() != 0) {
                    throw py::error_already_set();
                }
                if (!progress.is_none()) {
                    progress(done,
                             total > 0 ? py::object(py::int_(total)) : py::object(py::none()));
                }
                flushPythonStreams();
            } catch (py::error_already_set& error) {
                stopped.emplace(error);
            }
        }
        streams->resume();
        if (stopped) {
            throw RunStopped();
        }
    };
    if (commandRunning) {
        throw std::runtime_error("fsc.video: a command is already running on this thread");
    }
    int status = fsc_video::kExitOk;
    std::string out;
    std::string err;
    std::string failure;
    {
        py::gil_scoped_release release;
        const std::lock_guard<std::mutex> lock(commandMutex());
        const RunningCommand running;
        const SignalDispositions signals;  // Python's handlers again after the command
        CommandOutput output;
        streams = &output;
        const fsc_video::ProgressScope scope(observer);
        try {
            status = command();
        } catch (const RunStopped&) {
        } catch (const cv::Exception& exception) {
            // As the tool's command line reports it.
            failure = fsc_video::ranOutOfMemory(exception)
                          ? std::string("out of memory")
                          : std::string("OpenCV failed: ") + exception.what();
        } catch (const std::bad_alloc&) {
            failure = "out of memory";
        }
        output.finish(out, err);
    }
    if (stopped) {
        throw *stopped;
    }
    if (!failure.empty()) {
        throw std::runtime_error(fsc_tools::oneLine(failure));
    }
    return py::dict(py::arg("status") = status, py::arg("failure") = failureKind(status),
                    py::arg("out") = py::bytes(out).attr("decode")("utf-8", "replace"),
                    py::arg("err") = py::bytes(err).attr("decode")("utf-8", "replace"));
}

// The ranges the command line checks (OptionRanges.h), in its words, named as in Python.
int integerIn(const py::object& value, const char* name, long long low, long long high) {
    const int32_t v = int32Argument(value, name);
    if (v < low || v > high) {
        throw py::value_error(fsc_tools::formatted("%s: %d is not a whole number from %lld to %lld",
                                                   name, v, low, high));
    }
    return v;
}

double numberIn(double value, const char* name, double low, double high) {
    if (!(value >= low && value <= high)) {
        throw py::value_error(
            fsc_tools::formatted("%s: %g is not a number from %g to %g", name, value, low, high));
    }
    return value;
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
                  const py::object& calibration, const py::object& progress) {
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
    options.sceneImage = scene;
    options.png = png;
    // None: the lens breathes as the calibration says.
    options.trueRatio = trueRatio.is_none()
                            ? 0
                            : integerIn(trueRatio, "true_ratio", fsc_video::kMinimumTrueRatio,
                                        fsc_video::kMaximumTrueRatio);
    if (const std::optional<FSC_INIT_STRUCT> init = optionalCalibration(calibration)) {
        options.calibration = fsc_video::cameraModuleOf(*init);
    }
    return runCommand(progress, [&]() { return fsc_video::runSimulate(options); });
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

py::dict measure(const std::string& video, const py::object& reference,
                 const py::object& progress) {
    fsc_video::MeasureOptions options;
    options.videoPath = video;
    options.reference = int32Argument(reference, "reference");
    fsc_video::Measurement measurement;
    py::dict result =
        runCommand(progress, [&]() { return fsc_video::measureVideo(options, measurement); });
    if (result["status"].cast<int>() == fsc_video::kExitOk) {
        result["measurement"] = measurementDict(measurement);
    }
    return result;
}

py::dict compensate(const std::string& capture, const std::string& video, const std::string& out,
                    const std::string& mode, const py::object& frameOffset,
                    const std::string& pairing, const py::object& calibration,
                    const py::object& progress) {
    fsc_video::CompensateOptions options;
    options.capturePath = capture;
    options.videoPath = video;
    options.outputPath = out;
    if (mode != "warp" && mode != "crop") {
        throw py::value_error("mode takes warp or crop, got " + mode);
    }
    options.mode =
        mode == "crop" ? fsc_video::CompensationMode::kCrop : fsc_video::CompensationMode::kWarp;
    // None: the pairing is found from the pictures.
    options.hasFrameOffset = !frameOffset.is_none();
    options.frameOffset =
        options.hasFrameOffset ? integerIn(frameOffset, "frame_offset", -INT_MAX, INT_MAX) : 0;
    options.pairingPath = pairing;
    options.calibration = optionalCalibration(calibration);
    return runCommand(progress, [&]() { return fsc_video::runCompensate(options); });
}

py::dict calibrate(const std::string& capture, const std::string& video, const py::object& dacInf,
                   const py::object& dacMacro, const py::object& frameOffset,
                   const std::string& pairing, const std::string& json, const std::string& plot,
                   const py::object& progress) {
    fsc_video::CalibrateOptions options;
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
    if (!plot.empty() && !fsc_tools::plot::isPlotName(plot)) {
        throw py::value_error(fsc_tools::plot::plotNameRefusal(plot));
    }
    options.plotPath = plot;
    return runCommand(progress, [&]() { return fsc_video::runCalibrate(options); });
}

}  // namespace

void bindVideo(py::module_& module) {
    // The commands' messages begin with the tool's name, as on its command line.
    fsc_tools::setToolName("fsc-video");
    // The output set installs its signal handlers once, with the first temporary it records
    // (SignalDispositions.h): they are installed here, with one that is forgotten at once, and
    // Python's handlers put back, so that an interrupt reaches Python (the observer raises it)
    // and a stopped command's temporaries go as it unwinds.
    {
        const SignalDispositions python;
        fsc_tools::forgetTemporary(
            fsc_tools::rememberTemporary("fsc-python-no-output", fsc_tools::TemporaryKind::kFile));
    }
    PYBIND11_NUMPY_DTYPE(MeasuredFrameRow, frame, top, middle, bottom, whole, converged);
    // Each returns {status, failure, out, err} (measure: and measurement); fsc/video.py raises.
    module.def("_video_simulate", &simulate, py::arg("out_dir"), py::arg("frames"),
               py::arg("width"), py::arg("height"), py::arg("lens"), py::arg("settle"),
               py::arg("overlapping_moves"), py::arg("noise"), py::arg("scene"), py::arg("png"),
               py::arg("true_ratio"), py::arg("sweep"), py::arg("calibration"), py::arg("progress"),
               "fsc-video simulate.");
    module.def("_video_measure", &measure, py::arg("video"), py::arg("reference"),
               py::arg("progress"), "fsc-video measure.");
    module.def("_video_compensate", &compensate, py::arg("capture"), py::arg("video"),
               py::arg("out"), py::arg("mode"), py::arg("frame_offset"), py::arg("pairing"),
               py::arg("calibration"), py::arg("progress"), "fsc-video compensate.");
    module.def("_video_calibrate", &calibrate, py::arg("capture"), py::arg("video"),
               py::arg("dac_inf"), py::arg("dac_macro"), py::arg("frame_offset"),
               py::arg("pairing"), py::arg("json"), py::arg("plot"), py::arg("progress"),
               "fsc-video calibrate.");
}

}  // namespace fsc_python
