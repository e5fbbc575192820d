// SPDX-License-Identifier: Apache-2.0
// The printed report and the JSON file of `fsc-video calibrate` (see CalibrationResult.h).
#include "calibrate/CalibrationResult.h"

#include <math.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "capture/Calibration.h"
#include "common/Units.h"

namespace fsc_video {
namespace {

using fsc_common::kPpm;
// Turns a finished CalibrationResult into a printed report and a JSON document, and measures
// nothing itself. Both outputs begin with measuredCalibration, which lays the measured values over
// a copy of the capture's, so the device lines, the init struct and the calibration text agree
// between them. Numbers described as the capture's are read from captureCalibration instead, which
// stays unchanged. The text form runs the same printer into a memory stream, and the JSON string
// is a dump of the document, so a change to either base function reaches both of its forms.
constexpr int kJsonIndent = 2;
// The version of calibration.json's keys (docs/video-output.md); it changes with any change to
// them.
constexpr int kCalibrationSchemaVersion = 2;

}  // namespace

// The comparison is strict: with a need of 2000, a capture at 1500 is raised and one at 2000 is
// not. Without a found need the answer is false, whatever maxCroppedRatio holds.
bool maxCroppedRatioRaised(const CalibrationResult& result) {
    return result.cropNeed.found &&
           result.cropNeed.maxCroppedRatio > result.captureCalibration.max_cropped_ratio;
}

// Fields not assigned here, such as the AF table's start and end, keep the capture's values.
FSC_INIT_STRUCT measuredCalibration(const CalibrationResult& result) {
    FSC_INIT_STRUCT init = result.captureCalibration;
    // Unlike the two times below, the ratio has no determined check: macroToInfRatio must hold a
    // usable value whichever source it came from.
    init.macro_to_inf_ratio = result.macroToInfRatio;
    // The fitted time is read only once the slices determined it; otherwise the copy already holds
    // the capture's value.
    if (result.timing.determined[kFitAfTime]) {
        init.af_time_mus = result.timing.fit.fitted.af_time_mus;
    }
    if (result.timing.determined[kFitReadout]) {
        init.readout_time_mus = result.timing.fit.fitted.readout_time_mus;
    }
    init.dac_Inf = result.dacInf;
    init.dac_Macro = result.dacMacro;
    if (maxCroppedRatioRaised(result)) {
        init.max_cropped_ratio = result.cropNeed.maxCroppedRatio;
    }
    return init;
}

namespace {

// The resting frames' lines: what was measured and the ratio fitted to it.
void printRestingFit(FILE* out, const CalibrationResult& r) {
    // The range starts at the reference's code because the reference is left out of frames. With
    // the reference at 100 and frames at 250 and 420 it prints 100 to 420; with no frames it
    // prints the reference's code twice.
    int lowest = r.referenceDac;
    int highest = r.referenceDac;
    for (const MeasuredFrame& f : r.frames) {
        lowest = std::min(lowest, f.dac);
        highest = std::max(highest, f.dac);
    }
    fprintf(out,
            "resting frames: %d measured (%d distinct DAC codes, %d to %d) against frame %d at "
            "DAC %d\n",
            r.fit.used, r.distinctCodes, lowest, highest, r.referenceFrame, r.referenceDac);
    fprintf(out, "estimator floor %.1f ppm, breathing over the resting frames %.0f ppm\n",
            r.floorPpm, r.breathingPpm);
    fprintf(out, "lens model: magnification linear in DAC code, 1.0 at dac_Inf %d\n", r.dacInf);
    fprintf(out, "macro_to_inf_ratio at dac_Macro %d: %d (1/10000), uncertainty %.2f\n", r.dacMacro,
            r.macroToInfRatio, r.uncertainty);
    fprintf(out, "  the capture says %d; the fit's residual is %.1f ppm RMS over %d frames\n",
            r.captureCalibration.macro_to_inf_ratio, r.residualPpm, r.fit.used);
}

// Every index other than kFitRatio is taken as a time, so a further fitted value in another unit
// needs its own case here.
const char* timeUnit(int value) {
    return value == kFitRatio ? " (1/10000)" : " us";
}

// The slices' lines: each value asked for, fitted with its uncertainty or not determined and
// why (left at the capture's).
void printSliceFit(FILE* out, const CalibrationResult& r) {
    const TimingResult& t = r.timing;
    if (std::none_of(t.asked.begin(), t.asked.end(), [](bool a) { return a; })) {
        return;
    }
    const FSC_INIT_STRUCT& capture = r.captureCalibration;
    // This array, the fitted one below and kFitFieldNames share the index v, so all must keep the
    // same order of values, or a line would pair one value's name with another's number.
    const int captured[kFitValueCount] = {capture.macro_to_inf_ratio, capture.af_time_mus,
                                          capture.readout_time_mus};
    // Only the summary depends on a valid fit; the loop below still reports each value asked for,
    // with its reason when it was not determined.
    if (t.fit.valid) {
        fprintf(out,
                "slices: %d frames measured in the library's 18 slices (%d see a lens move "
                "inside their readout) against frame %d; slice floor %.1f ppm, residual %.1f "
                "ppm RMS\n",
                t.measuredFrames, t.movingFrames, r.referenceFrame, t.sliceFloorPpm,
                t.fit.residualPpm);
    }
    for (int v = 0; v < kFitValueCount; ++v) {
        if (!t.asked[v]) {
            continue;
        }
        if (t.determined[v]) {
            const int fitted[kFitValueCount] = {t.fit.fitted.macro_to_inf_ratio,
                                                t.fit.fitted.af_time_mus,
                                                t.fit.fitted.readout_time_mus};
            fprintf(out, "%s from the slices: %d%s, uncertainty %.1f; the capture says %d\n",
                    kFitFieldNames[v], fitted[v], timeUnit(v), t.fit.values[v].uncertainty,
                    captured[v]);
        } else {
            fprintf(out, "%s: not determined by this footage, left at the capture's %d: %s\n",
                    kFitFieldNames[v], captured[v], t.reason[v].c_str());
        }
    }
}

}  // namespace

void printCalibrationReport(FILE* out, const CalibrationResult& r) {
    const FSC_INIT_STRUCT measured = measuredCalibration(r);
    fprintf(out, "calibrate: %s with %s\n", r.capturePath.c_str(), r.videoPath.c_str());
    if (!r.sessions.empty()) {
        fprintf(out, "%s\n", r.sessions.c_str());
    }
    // The resting lines explain macroToInfRatio as the resting frames' fit, so they are left out
    // when the ratio has another source.
    if (r.ratioFromResting) {
        printRestingFit(out, r);
    }
    printSliceFit(out, r);
    if (r.cropNeed.found) {
        // The verdict compares the capture's own ratio, not the measured one, which may already be
        // raised and would then read as enough. A need of 2000 against a capture of 1500 prints
        // "too little"; equality prints "enough".
        fprintf(out,
                "max_cropped_ratio this lens needs so the crop cap does not limit compensation "
                "over the AF table [%d, %d]: %d (1/10000), maximum scale %.6f; the capture has "
                "%d%s\n",
                measured.af_table_start, measured.af_table_end, r.cropNeed.maxCroppedRatio,
                static_cast<double>(r.cropNeed.uncappedMaxScale),
                r.captureCalibration.max_cropped_ratio,
                r.captureCalibration.max_cropped_ratio >= r.cropNeed.maxCroppedRatio
                    ? ", enough"
                    : ", too little: the crop cap would limit compensation");
    } else {
        fprintf(out, "max_cropped_ratio: no ratio below 1.0 lets this lens model through\n");
    }
    if (maxCroppedRatioRaised(r)) {
        fprintf(out,
                "max_cropped_ratio raised from the capture's %d to %d in the lines below, so that "
                "the crop cap does not limit compensation of the measured lens\n",
                r.captureCalibration.max_cropped_ratio, measured.max_cropped_ratio);
    }
    fprintf(out,
            "on the device (the debug switch set before the camera opens; the overrides apply at "
            "the next AF update):\n");
    // These lines take the measured calibration, so they carry a raised max_cropped_ratio, which
    // the line above has announced.
    for (const std::string& line : fsc_capture::setpropLines(measured)) {
        fprintf(out, "%s\n", line.c_str());
    }
    fprintf(out, "%s\n", fsc_capture::initStructLine(measured).c_str());
    fprintf(out, "try it on this recording: --calibration %s\n",
            fsc_capture::calibrationText(measured).c_str());
}

std::string calibrationReportText(const CalibrationResult& result) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* text = open_memstream(&buffer, &size);
    if (text == nullptr) {
        // An empty string means that the stream could not be opened, since a written report has at
        // least its fixed lines.
        return std::string();
    }
    printCalibrationReport(text, result);
    // The stream sets buffer and size when it is flushed or closed, so the close must come before
    // the string is built from them. The buffer is then the caller's to free.
    fclose(text);
    std::string report(buffer, size);
    free(buffer);
    return report;
}

namespace {

// The slice fit: per value asked for, whether the footage determined it, the fitted value and
// its uncertainty, or why not; and its residual curve, the RMS residual against the value.
nlohmann::ordered_json timingJson(const CalibrationResult& r) {
    const TimingResult& t = r.timing;
    nlohmann::ordered_json timing;
    // The resting frames take precedence over the slices, and "capture" remains when neither gave
    // the ratio.
    timing["ratio_from"] = r.ratioFromResting  ? "resting frames"
                           : t.ratioFromSlices ? "slices"
                                               : "capture";
    timing["moving_frames"] = t.movingFrames;
    timing["slice_frames"] = t.measuredFrames;
    timing["slice_floor_ppm"] = t.sliceFloorPpm;
    // A 0.0 here can mean that there was no valid fit, not only a perfect one.
    timing["slice_residual_ppm"] = t.fit.valid ? t.fit.residualPpm : 0.0;
    // A value that was not asked for gets no key, which sets it apart from one that was asked for
    // but not determined.
    for (int v = 0; v < kFitValueCount; ++v) {
        if (!t.asked[v]) {
            continue;
        }
        nlohmann::ordered_json value;
        value["determined"] = t.determined[v];
        // A reader finds either value and uncertainty or a reason, never both, and can choose by
        // the determined flag.
        if (t.determined[v]) {
            value["value"] = t.fit.values[v].value;
            value["uncertainty"] = t.fit.values[v].uncertainty;
        } else {
            value["reason"] = t.reason[v];
        }
        // Made an array explicitly so that an empty profile is written as [] and not as null.
        nlohmann::ordered_json curve = nlohmann::ordered_json::array();
        for (const ProfilePoint& point : t.fit.values[v].profile) {
            curve.push_back(
                {{kFitFieldNames[v], point.value}, {"residual_ppm", point.residualPpm}});
        }
        value["residual_curve"] = curve;
        timing[kFitFieldNames[v]] = value;
    }
    return timing;
}

}  // namespace

nlohmann::ordered_json calibrationDocument(const CalibrationResult& r) {
    const FSC_INIT_STRUCT measured = measuredCalibration(r);
    nlohmann::ordered_json json;
    json["schema_version"] = kCalibrationSchemaVersion;
    json["macro_to_inf_ratio"] = r.macroToInfRatio;
    json["uncertainty"] = r.uncertainty;
    json["residual_ppm"] = r.residualPpm;
    json["frames_used"] = r.fit.used;
    json["setprop"] = fsc_capture::setpropLines(measured);
    // A plain list of numbers becomes a JSON array without names, so readers depend on the
    // position of each field and the order must not change.
    json["fsc_init_struct"] = {
        measured.macro_to_inf_ratio, measured.max_cropped_ratio, measured.dac_Inf,
        measured.dac_Macro,          measured.af_table_start,    measured.af_table_end,
        measured.readout_time_mus,   measured.af_time_mus};
    json["calibration_option"] = fsc_capture::calibrationText(measured);
    json["calibration"] = fsc_capture::calibrationToJson(measured);
    json["capture_macro_to_inf_ratio"] = r.captureCalibration.macro_to_inf_ratio;
    json["capture_max_cropped_ratio"] = r.captureCalibration.max_cropped_ratio;
    // Null tells "no ratio is enough" apart from a need of 0. Both branches are wrapped because
    // the conditional needs one common type.
    json["max_cropped_ratio_needed"] = r.cropNeed.found
                                           ? nlohmann::ordered_json(r.cropNeed.maxCroppedRatio)
                                           : nlohmann::ordered_json(nullptr);
    // Written even when no need was found; it is then the scale the library gave at the largest
    // ratio tried, still limited by the cap.
    json["max_scale"] = r.cropNeed.uncappedMaxScale;
    json["dac_inf"] = r.dacInf;
    json["dac_macro"] = r.dacMacro;
    json["reference_frame"] = r.referenceFrame;
    json["reference_dac"] = r.referenceDac;
    json["distinct_dac_codes"] = r.distinctCodes;
    json["estimator_floor_ppm"] = r.floorPpm;
    json["breathing_ppm"] = r.breathingPpm;
    nlohmann::ordered_json frames = nlohmann::ordered_json::array();
    for (size_t i = 0; i < r.frames.size(); ++i) {
        const MeasuredFrame& f = r.frames[i];
        // Residual i belongs to frame i, so the two vectors must keep the same order. A frame
        // beyond the residuals gets 0, which makes its fitted ratio equal to the measured one.
        const double residual = i < r.fit.residuals.size() ? r.fit.residuals[i] : 0.0;
        // The residual is measured minus fitted, so subtracting it gives back the line's value: a
        // ratio of 1.1000 with a residual of 0.0002 has a fitted ratio of 1.0998 and 200 ppm.
        frames.push_back({{"frame", f.videoFrame},
                          {"dac", f.dac},
                          {"ratio", f.ratio},
                          {"fitted", f.ratio - residual},
                          {"residual_ppm", residual * kPpm}});
    }
    json["frames"] = frames;
    json["timing"] = timingJson(r);
    return json;
}

std::string calibrationJson(const CalibrationResult& result) {
    return calibrationDocument(result).dump(kJsonIndent) + "\n";
}

}  // namespace fsc_video
