// SPDX-License-Identifier: Apache-2.0
// The library's scales inside its slices. Its warping list gives a frame's scale at the 19
// boundaries of 18 slices, and a warp takes the rows between two boundaries on the straight line
// between them; but the rows' magnification is not straight there during a move: a row's scale
// is the lens averaged over the row's exposure, so a move's ramp starts and ends in curves as
// long as the exposure, and the straight line cuts across them. A fit of the timing that
// compares a slice's measured magnification with the straight line moves the ramp to make up
// for the cut: on simulated pulls the readout fitted 0.5 to 1.8 % long even against the
// rendered rows themselves.
//
// So every frame the fit measures is asked again, right after its own query, with the sensor
// crop window moved down by a share of a slice: the library's 19 boundaries then fall inside the
// slices, and one replay under a candidate calibration gives each slice's scale at several rows
// of it, from the library's own model of the rows. Nothing of its arithmetic is done here. A
// slice's measurement, the estimator's one scale for its rows, is their mean weighted by the
// detail each holds; it is predicted as the mean over a slice's height of rows centred on the
// row it stands for (SliceWeighting.h), the slice itself where its detail is even.
#ifndef FSC_VIDEO_CALIBRATE_SLICE_SAMPLES_H
#define FSC_VIDEO_CALIBRATE_SLICE_SAMPLES_H

#include <fsc/NUVFSC.h>

#include <map>
#include <vector>

#include "capture/Capture.h"

namespace fsc_video {

// Rows of a slice the library is asked for: its top boundary, kSliceSteps - 1 rows inside it
// evenly spread, and its bottom boundary.
constexpr int kSliceSteps = 4;

// One frame's scales down its rows: scale[k] at position[k], in slices from the crop window's
// top edge (0) to its bottom edge (18), increasing; plain ratios. The library's model between
// two of them is taken as straight.
struct SliceScales {
    std::vector<double> position;
    std::vector<double> scale;

    // The mean scale over the rows from position `from` to `to` (within the window's edges).
    double meanOver(double from, double to) const;
    // The scale at position p, the end ones beyond the ends.
    double scaleAt(double p) const;
};

class SliceSampling {
  public:
    // The capture with the queries at `lines` (the frames the fit reads, the reference among
    // them) asked again inside their slices.
    SliceSampling(const fsc_capture::Capture& capture, const std::vector<int>& lines);

    // The scales of every frame of `lines` under `init`; false when the library does not answer
    // one of them.
    bool replay(const FSC_INIT_STRUCT& init, std::map<int, SliceScales>& byLine) const;

  private:
    fsc_capture::Capture capture_;
};

}  // namespace fsc_video

#endif  // FSC_VIDEO_CALIBRATE_SLICE_SAMPLES_H
