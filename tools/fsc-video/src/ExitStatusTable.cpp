// SPDX-License-Identifier: Apache-2.0
// The rows of fsc-video's exit statuses (see ExitStatusTable.h); the numbers are ExitStatus.h's,
// the shared statuses' names and meanings common/SharedExitStatus.cpp's.
#include "ExitStatusTable.h"

#include <string.h>

#include "ExitStatus.h"

namespace fsc_video {
namespace {

// The commands that read a video against a capture's queried frames.
constexpr unsigned kVideoCommands =
    kCompensateCommand | kCalibrateCommand | kMeasureCommand | kReportCommand | kPairCommand;

}  // namespace

// The position is the bit number, so this order must follow CommandBit: "report" stands at index 4
// and kReportCommand is 1u << 4. Swapping two names would make commandBit select the other
// command's rows and commandList print the wrong owner. A new command needs its bit, its name
// here, a larger kCommandCount and a wider kEveryCommand together; a count raised without a name
// leaves a null entry, which strcmp must not be given.
const char* const kCommandNames[kCommandCount] = {"simulate", "compensate", "calibrate",
                                                  "measure",  "report",     "pair"};

// Compares the whole name, case included, and turns the matching index into a mask: "measure"
// matches at index 3 and gives 1u << 3, which is 8. `name` must not be null, since strcmp reads
// it.
unsigned commandBit(const char* name) {
    for (size_t i = 0; i < kCommandCount; ++i) {
        if (strcmp(name, kCommandNames[i]) == 0) {
            return 1u << i;
        }
    }
    // No command has the value 0, so it can't be mistaken for a match; as a mask it selects no
    // row.
    return 0;
}

// Each row holds the status, the mask of commands that can end with it, the name and the meaning.
// The name is nullptr just where the status comes from fsc_common. Help and Markdown print the
// rows in this order without sorting, so a new row goes in at its number. Size mismatch has the
// mask 2 | 4 | 16 = 22: help for pair (32) skips it, since 22 & 32 is 0. Meanings are Markdown:
// help drops the back quotes, and a vertical bar would split the table's cell.
const ExitStatusRow kExitStatusRows[] = {
    {kExitOk, kEveryCommand, nullptr, nullptr},
    {kExitUsage, kEveryCommand, nullptr, "also `--reference` beyond the video"},
    {kExitUnreadableInput, kEveryCommand, nullptr,
     "a video, capture or scene image; also a video none of whose PNG frames decodes, such as "
     "one whose header claims 60000×60000, or a frame of another size than the first; and a "
     "recording of more than 8 bits per sample"},
    {kExitSizeMismatch, kCompensateCommand | kCalibrateCommand | kReportCommand, "size mismatch",
     "the video's frames are neither the input image the capture queries, nor a copy of it "
     "scaled at its aspect ratio, nor the `--video-crop` part of it (both geometries are "
     "named)"},
    {kExitNoCalibration, kVideoCommands, nullptr, nullptr},
    {kExitEmptyVideo, kVideoCommands, "empty video", "the video has no frames"},
    {kExitOutputIsInput, kEveryCommand, nullptr,
     "`--csv` and `--json` naming one file included; for a video of PNG frames, also a `.png` "
     "file in its directory, which would become one of its frames"},
    {kExitWriteFailed, kEveryCommand, nullptr, "also: OpenCV failed during the command"},
    {kExitEstimatorFailed, kVideoCommands, "estimator failed",
     "registration did not converge: for measure on a frame (the others are summarised), for "
     "calibrate on a frame it fits, and for a pairing from the pictures on half of the video's "
     "frames or more"},
    {kExitFramesPassedThrough, kCompensateCommand, "frames passed through",
     "the output is written, but video frames without a queried frame in the capture passed "
     "through unchanged; the warning says how many"},
    {kExitNotThisCapture, kVideoCommands, "not this capture",
     "the video does not follow the capture at any pairing of its frames with the queried "
     "frames (a still scene, another recording; for measure, with `--capture`); nothing is "
     "written"},
    {kExitIncompleteVideo, kCompensateCommand | kCalibrateCommand | kMeasureCommand,
     "incomplete video",
     "done, but the video is not whole: frame numbers missing from a sequence of PNG frames, "
     "frames that do not decode (left out), frames a recording lost (damaged, or past where the "
     "file is cut short), or, for compensate paired by count (`--frame-offset`), fewer frames "
     "than the capture queries; the warning says how many"},
    {kExitDoubtfulPairing, kCompensateCommand | kMeasureCommand | kPairCommand, "doubtful pairing",
     "done, but some video frames are paired with doubt (the compensation error their pairing "
     "risks is above 1 % of the breathing, or the chance of an error above that is over 1 %; "
     "for measure, with `--capture`); the outputs are written and the warning names the "
     "frames"},
    {kExitDegenerateCalibration,
     kCompensateCommand | kMeasureCommand | kReportCommand | kPairCommand, "degenerate calibration",
     "`--calibration` is degenerate (the faults `fsc-replay --check-calibration` names, in one "
     "line); refused before anything is read"},
    {kExitNoAfUpdates, kCalibrateCommand, "no AF updates",
     "the capture holds no AF updates (taken with the debug switch off)"},
    {kExitFrameCountMismatch, kCalibrateCommand, "frame count mismatch",
     "paired by count (`--frame-offset`), the video's frame count differs from the frames the "
     "capture queries"},
    {kExitTooFewRestingCodes, kCalibrateCommand, "too few resting codes",
     "the lens rests at fewer than three distinct DAC codes, or in no frame"},
    {kExitNarrowSweep, kCalibrateCommand, "narrow sweep",
     "the resting DAC codes span less than a third of the AF table"},
    {kExitFloorAboveBreathing, kCalibrateCommand, "floor above breathing",
     "the estimator's floor is above a tenth of the breathing to be measured"},
};
// Must be computed here, where the array's size is known: the header declares kExitStatusRows
// without a bound, so sizeof can't be applied to it elsewhere. An added row is counted by itself.
const size_t kExitStatusRowCount = sizeof(kExitStatusRows) / sizeof(kExitStatusRows[0]);

// Each array is paired with its own count, so added rows or commands reach this table without an
// edit here.
const fsc_common::ExitStatusTable kExitStatusTable = {kExitStatusRows, kExitStatusRowCount,
                                                      kCommandNames, kCommandCount};

}  // namespace fsc_video
