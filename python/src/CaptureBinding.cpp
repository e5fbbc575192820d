// SPDX-License-Identifier: Apache-2.0
// Captures for Python: the rows of CaptureBridge.h as numpy structured arrays, the sessions and
// counts as dicts. fsc/_capture.py wraps them into fsc.read_capture and fsc.replay.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <memory>
#include <string>
#include <vector>

#include "Bindings.h"
#include "CaptureBridge.h"

namespace fsc_python {
namespace {

// Hands captures to Python in two steps: `_read_capture` parses a file into a CaptureData and
// returns it with plain dicts and arrays, and `_replay` takes that same object back and runs it
// through the library. Rows reach numpy as copied memory, so the dtypes registered in bindCapture
// have to describe the structs exactly and exist before the first table is built. Text that can
// hold a capture's own bytes goes through capturedText, because pybind11's default string
// conversion raises on bytes that are not UTF-8.
template <typename Row>
py::array_t<Row> table(const std::vector<Row>& rows) {
    py::array_t<Row> array(static_cast<py::ssize_t>(rows.size()));
    // An empty vector may return a null data(), which memcpy must not get even for zero bytes. The
    // array then has length 0 but still carries the row's fields.
    if (!rows.empty()) {
        // Whole rows are copied, padding included, so a Row must stay trivially copyable (no
        // std::string or vector member). The array owns its copy and outlives the vector.
        memcpy(array.mutable_data(), rows.data(), rows.size() * sizeof(Row));
    }
    return array;
}

py::list noteList(const std::vector<Note>& notes) {
    py::list list;
    for (const Note& note : notes) {
        list.append(py::dict(py::arg("line") = note.line, py::arg("text") = capturedText(note.text),
                             py::arg("reason") = capturedText(note.reason)));
    }
    return list;
}

// The totals `unparseable_lines` and `problem_lines` are separate counters, not the lengths of the
// `unparseable` and `problems` lists; nothing here ties the two together.
py::dict countsDict(const CaptureCounts& c) {
    return py::dict(py::arg("lines") = c.lines, py::arg("library_lines") = c.libraryLines,
                    py::arg("foreign_lines") = c.foreignLines,
                    py::arg("framing_lines") = c.framingLines,
                    py::arg("unparseable_lines") = c.unparseableLines,
                    py::arg("problem_lines") = c.problemLines,
                    py::arg("lines_before_calibration") = c.linesBeforeCalibration,
                    py::arg("results_not_replayed") = c.resultsNotReplayed,
                    py::arg("results_without_query") = c.resultsWithoutQuery,
                    py::arg("unparseable") = noteList(c.unparseable),
                    py::arg("problems") = noteList(c.problems));
}

// A session without a process id gives None for `pid`, since the 0 stored in that case would read
// as a real id.
py::dict sessionDict(const SessionData& s) {
    return py::dict(
        py::arg("number") = s.number,
        py::arg("pid") = s.hasPid ? py::object(py::int_(s.pid)) : py::none(),
        py::arg("calibration_line") = s.calibrationLine, py::arg("calibration") = s.calibration,
        py::arg("debug_enabled") = s.debugEnabled,
        py::arg("supplied_lines") = capturedTextList(s.suppliedLines),
        py::arg("af_updates") = table(s.afUpdates),
        py::arg("crop_ratio_updates") = table(s.cropRatioUpdates),
        py::arg("queries") = table(s.queries), py::arg("logged_results") = table(s.logged));
}

// `recomputed` is the library's own output and takes the default conversion, unlike `logged` and
// `text`, which may quote the capture.
py::dict mismatchDict(const Mismatch& m) {
    return py::dict(py::arg("query_line") = m.queryLine, py::arg("frame") = m.frame,
                    py::arg("field") = m.field, py::arg("logged") = capturedText(m.logged),
                    py::arg("recomputed") = m.recomputed, py::arg("lines") = m.lines,
                    py::arg("text") = capturedText(m.text));
}

// `results` has a row for each replayed query, and the three per-feature tables repeat the same
// queries split by kind, so adding their lengths to it counts queries twice. The initial scale
// goes through float32Scalar because a plain float would be widened to a double: 1.1f would show
// as 1.100000023841858.
py::dict sessionReplayDict(const SessionReplayData& s) {
    py::list mismatches;
    for (const Mismatch& m : s.mismatches) {
        mismatches.append(mismatchDict(m));
    }
    return py::dict(
        py::arg("number") = s.number,
        py::arg("initial_max_scale") = float32Scalar(s.initialMaxScale),
        py::arg("warnings") = capturedTextList(s.warnings),
        py::arg("failures") = capturedTextList(s.failures), py::arg("queries") = s.queries,
        py::arg("af_updates") = s.afUpdates, py::arg("crop_ratio_updates") = s.cropRatioUpdates,
        py::arg("logged_results") = s.loggedResults,
        py::arg("reproduced_results") = s.reproducedResults,
        py::arg("override_updates") = s.overrideUpdates,
        py::arg("followed_overrides") = s.followedOverrides, py::arg("results") = table(s.results),
        py::arg("scale_list_results") = table(s.scaleListResults),
        py::arg("crop_remain_results") = table(s.cropRemainResults),
        py::arg("crop_results") = table(s.cropResults), py::arg("af_rows") = table(s.afRows),
        py::arg("mismatches") = mismatches);
}

}  // namespace

// A row's field names here become the column names Python sees. A field added to a struct but not
// to its list is still copied by table() but stays invisible in numpy.
void bindCapture(py::module_& module) {
    // The rows' numpy dtypes, field by field as the structs declare them.
    PYBIND11_NUMPY_DTYPE(AfUpdateRow, line, frame, percent, dac, has_overrides);
    PYBIND11_NUMPY_DTYPE(CropRatioRow, line, max_cropped_ratio);
    PYBIND11_NUMPY_DTYPE(QueryRow, line, feature, frame, exposure_us, w_sensor_out, h_sensor_out,
                         x_sensor_crop, y_sensor_crop, w_sensor_crop, h_sensor_crop, w_input,
                         h_input, has_geometry);
    PYBIND11_NUMPY_DTYPE(LoggedRow, line, query_line, frame, this_scale, max_scale, result_ratio);
    // The array members become subarray columns: with 3 rows, `crop` reads as shape (3, 8).
    // CropResultRow below holds the same rectangles as nested records with named fields instead.
    PYBIND11_NUMPY_DTYPE(ResultRow, line, feature, frame, exposure_us, mean_scale, max_scale,
                         remain_ratio, scale_list, crop, min_crop, has_geometry, logged,
                         reproduced);
    PYBIND11_NUMPY_DTYPE(AfReplayRow, line, frame, percent, dac, has_overrides, overrides_followed);
    // The per-feature tables name the fields of the geometry and of the crop rectangles as the
    // records of NUVFSC.h do.
    PYBIND11_NUMPY_DTYPE(FSC_CROP_GEOMETRY_STRUCT, w_sensor_out, h_sensor_out, x_sensor_crop,
                         y_sensor_crop, w_sensor_crop, h_sensor_crop, w_input, h_input);
    PYBIND11_NUMPY_DTYPE(FSC_CROP_RESULT_STRUCT, sensorCropLeft, sensorCropTop, sensorCropWidth,
                         sensorCropHeight, inputCropLeft, inputCropTop, inputCropWidth,
                         inputCropHeight);
    // A nested struct's dtype is looked up while the outer row is registered, so the geometry and
    // crop-result records have to come before the rows that contain them; the other order raises
    // at import.
    PYBIND11_NUMPY_DTYPE(ScaleListResultRow, line, frame, exposure_us, geometry, scale_list);
    PYBIND11_NUMPY_DTYPE(CropRemainResultRow, line, frame, exposure_us, h_sensor_out, y_sensor_crop,
                         h_sensor_crop, mean_scale, max_scale, remain_ratio, logged, reproduced);
    PYBIND11_NUMPY_DTYPE(CropResultRow, line, frame, exposure_us, geometry, crop, min_crop);

    // The shared_ptr holder matches the make_shared in `_read_capture`. No constructor is bound,
    // so Python cannot build one by calling the type.
    py::class_<CaptureData, std::shared_ptr<CaptureData>>(
        module, "_CaptureSource", "A capture as the capture library read it, kept for replay.");

    // A `calibration` of None arrives as a null pointer, meaning no fallback. Otherwise the
    // pointer is needed only during the call, as readCapture copies the value.
    module.def(
        "_read_capture",
        [](const py::bytes& encoded, const FSC_INIT_STRUCT* fallback) {
            // The path as the file system's bytes (os.fsencode): a NUL would end it early in
            // the C library, so it is refused as Python's own open refuses it.
            const std::string path = encoded;
            if (path.find('\0') != std::string::npos) {
                throw py::value_error("embedded null byte");
            }
            auto capture = std::make_shared<CaptureData>();
            std::string error;
            if (!readCapture(path, fallback, *capture, error)) {
                // error_already_set picks up the pending Python error, so the OSError has to be
                // set before the throw.
                PyErr_SetObject(PyExc_OSError, capturedText(error).ptr());
                throw py::error_already_set();
            }
            py::list sessions;
            for (const SessionData& session : capture->sessions) {
                // These arrays are copies: changing them in Python does not change a later replay,
                // which works from the capture's `source`.
                sessions.append(sessionDict(session));
            }
            return py::make_tuple(capture, countsDict(capture->counts), sessions);
        },
        py::arg("path"), py::arg("calibration") = py::none(),
        "(source, counts, sessions) of the capture at `path` (bytes, os.fsencode); OSError "
        "when it cannot be read, ValueError for a NUL in the path.");

    module.def(
        "_replay",
        [](const CaptureData& capture) {
            // The GIL stays held for the whole replay, so no other Python thread runs while the
            // library's process-wide state holds a replayed session's values.
            const ReplayData replay = replayCapture(capture);
            py::list sessions;
            for (const SessionReplayData& session : replay.sessions) {
                sessions.append(sessionReplayDict(session));
            }
            // `failures` is a number here, but a list of texts inside each session.
            return py::dict(py::arg("sessions") = sessions,
                            py::arg("logged_results") = replay.loggedResults,
                            py::arg("reproduced_results") = replay.reproducedResults,
                            py::arg("override_updates") = replay.overrideUpdates,
                            py::arg("followed_overrides") = replay.followedOverrides,
                            py::arg("failures") = replay.failures);
        },
        py::arg("source"), "Replays a capture read by _read_capture through the library.");
}

}  // namespace fsc_python
