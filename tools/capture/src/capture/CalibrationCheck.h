// SPDX-License-Identifier: Apache-2.0
// Checks a calibration by asking the library: its maximum scale (feature 7) and the scale of a
// still lens at both ends of the AF table (features 5 and 4). What comes back not a number,
// infinite, below 1.0, or 1.0 although the lens moves, is named with the field that causes it,
// and so are times that are negative or zero.
#ifndef FSC_CAPTURE_CALIBRATION_CHECK_H
#define FSC_CAPTURE_CALIBRATION_CHECK_H

#include <fsc/NUVFSC.h>

#include <string>
#include <vector>

namespace fsc_capture {

struct CalibrationReport {
    float maxScale = 0.0f;              // feature 7 right after FSCInit
    float stillScaleAtStart = 0;        // feature 5, the lens resting at af_table_start
    float stillScaleAtEnd = 0;          // feature 5, the lens resting at af_table_end
    int stillListAtStart = 0;           // feature 4, first boundary, millionths
    int stillListAtEnd = 0;             // feature 4, first boundary, millionths
    std::vector<std::string> warnings;  // one per fault, each naming its fields; empty: sound
};

// Runs the calibration through fresh instances of the library, with the debug switch and the
// override properties cleared (it leaves them cleared) and its log lines kept quiet. It builds
// models, so it rewrites the library's process-wide globals.
CalibrationReport checkCalibration(const FSC_INIT_STRUCT& init);

}  // namespace fsc_capture

#endif  // FSC_CAPTURE_CALIBRATION_CHECK_H
