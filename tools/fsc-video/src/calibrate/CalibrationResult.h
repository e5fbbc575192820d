// SPDX-License-Identifier: Apache-2.0
// What `fsc-video calibrate` measured, and the three ways it is handed out: the printed
// report, the JSON file and the SVG plot.
#ifndef FSC_VIDEO_CALIBRATE_CALIBRATION_RESULT_H
#define FSC_VIDEO_CALIBRATE_CALIBRATION_RESULT_H

#include <fsc/NUVFSC.h>
#include <stdio.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "calibrate/CropNeed.h"
#include "calibrate/LensFit.h"
#include "calibrate/TimingCalibration.h"

namespace fsc_video {

struct MeasuredFrame {
    int videoFrame = 0;
    int dac = 0;         // DAC code the lens rests at
    double ratio = 1.0;  // measured magnification over that of the reference frame
};

struct CalibrationResult {
    std::string capturePath;
    std::string videoPath;
    std::string sessions;  // which of the capture's sessions the video pairs with, when several
    FSC_INIT_STRUCT captureCalibration = {};  // as the capture logged it
    int dacInf = 0;                           // DAC codes the fit uses
    int dacMacro = 0;
    int referenceFrame = 0;  // video frame
    int referenceDac = 0;
    std::vector<MeasuredFrame> frames;  // the resting frames measured, reference left out
    int distinctCodes = 0;              // distinct DAC codes among the resting frames
    LensFit fit;
    int macroToInfRatio = 0;    // 1/10000, rounded to nearest
    double uncertainty = 0.0;   // 1/10000
    double residualPpm = 0.0;   // RMS of measured minus fitted ratio, millionths
    double floorPpm = 0.0;      // the estimator's floor, millionths
    double breathingPpm = 0.0;  // spread of the measured ratios, millionths
    CropNeed cropNeed;
    bool ratioFromResting = true;  // the ratio is the resting frames' fit (else the slices')
    TimingResult timing;           // the values fitted to the rows' slices
};

// The calibration the measured lens can use, which the report's lines and the JSON carry: the
// capture's, with the measured macro_to_inf_ratio, the af_time_mus and readout_time_mus the
// slices determined, the DAC codes the fit used, and
// max_cropped_ratio raised to the crop need when the capture's is below it (with the capture's
// too little, the crop cap limits compensation: a lens of 1.25 left 15 % of its breathing under
// a cap of 0.15). The crop need is asked of this calibration, whose own max_cropped_ratio it
// ignores, so it is the same before and after the need is known.
FSC_INIT_STRUCT measuredCalibration(const CalibrationResult& result);

// Whether measuredCalibration raised the capture's max_cropped_ratio.
bool maxCroppedRatioRaised(const CalibrationResult& result);

void printCalibrationReport(FILE* out, const CalibrationResult& result);

// The same report as text.
std::string calibrationReportText(const CalibrationResult& result);
std::string calibrationJson(const CalibrationResult& result);

// The same as a document, before it is written.
nlohmann::ordered_json calibrationDocument(const CalibrationResult& result);

// Measured ratio against DAC code with the fitted line, and below it the residual against DAC
// code: what the linear model cannot take out (a curved lens shows there).
std::string calibrationPlot(const CalibrationResult& result);

}  // namespace fsc_video

#endif  // FSC_VIDEO_CALIBRATE_CALIBRATION_RESULT_H
