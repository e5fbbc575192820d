// SPDX-License-Identifier: Apache-2.0
// What the report reads besides the video: the library's answers per frame (its prediction of
// the magnification per band and per boundary, relative to the reference frame), the lens
// moves of the capture placed on the frames, fsc-replay's summary of the capture, and a
// calibration's fit from calibrate's JSON.
#ifndef FSC_VIDEO_REPORT_REPORT_SOURCES_H
#define FSC_VIDEO_REPORT_REPORT_SOURCES_H

#include <string>
#include <vector>

#include "capture/Capture.h"
#include "pairing/QueriedFrames.h"
#include "report/ReportContent.h"
#include "report/ReportPlots.h"

namespace fsc_video {

// For each frame shown, paired with the queried frame `paired` names (kUnpaired: none; a
// FramePairing's queried): per band the mean of the row scales (the interpolation compensate
// uses) over the band's rows of a frame of `height` rows, and each boundary scale, both over
// the reference frame's. NaN for a frame without a queried frame with the whole geometry, and
// everywhere when the reference has none.
void libraryPrediction(const std::vector<QueriedFrame>& queried, const std::vector<long>& paired,
                       int height, int reference, std::vector<BandScales>& bands,
                       std::vector<BoundaryProfile>& profile);

// The capture's AF updates of the queried frames from the first to the last that `paired`
// shows, each at the frame that shows its queried frame (plus its rolling-shutter percentage
// of a frame); the update of a queried frame the recording dropped at the start of the next
// frame shown.
std::vector<DacMove> lensMoves(const fsc_capture::Capture& capture,
                               const std::vector<QueriedFrame>& queried,
                               const std::vector<long>& paired);

// Each profile less the mean of its boundary scales: the shape the rolling-shutter window gives
// a frame during a lens move, flat for a frame the lens held still through.
std::vector<BoundaryProfile> rollingShutterShape(const std::vector<BoundaryProfile>& profile);

// Per queried frame, the crop remain ratio the library gave on replaying the capture's feature-8
// query of the frame, and the maximum scale in force.
std::vector<CropAnswer> cropAnswers(const fsc_capture::Capture& capture,
                                    const std::vector<QueriedFrame>& queried);

// The capture replayed through the library, as fsc-replay summarises it.
ReplaySummary replaySummary(const fsc_capture::Capture& capture);

// calibrate's JSON read back: the fit redone from its frames with the function calibrate
// uses, calibrate's plot, the residuals and the lines to paste. False, with the reason in
// `error`, when the file cannot be read or is not calibrate's JSON.
bool readCalibrationJson(const std::string& path, CalibrationShown& shown, std::string& error);

}  // namespace fsc_video

#endif  // FSC_VIDEO_REPORT_REPORT_SOURCES_H
