// SPDX-License-Identifier: Apache-2.0
// The max_cropped_ratio a lens needs so that the crop cap does not limit compensation over the
// AF table, asked of the library itself.
#ifndef FSC_VIDEO_CALIBRATE_CROP_NEED_H
#define FSC_VIDEO_CALIBRATE_CROP_NEED_H

#include <fsc/NUVFSC.h>

namespace fsc_video {

struct CropNeed {
    bool found = false;            // false: no ratio below 1.0 lets the lens model through
    float uncappedMaxScale = 0.f;  // feature 7 with the crop cap out of the way
    int maxCroppedRatio = 0;       // 1/10000: the smallest ratio with that maximum scale
};

// The crop of a frame whose scale is s keeps the fraction s / maxScale of each dimension
// (crop geometry), and the smallest scale over the AF table is 1.0, at af_table_start: there
// the crop removes 1 - 1 / maxScale of each dimension. Compensation over the whole table is not
// limited when maxScale is the lens model's own m(af_table_end) / m(af_table_start), that is
// when the crop cap 1 / (1 - max_cropped_ratio) is not below it:
//     max_cropped_ratio >= 1 - m(af_table_start) / m(af_table_end).
// Rather than evaluating that in the tool, the library is asked: the smallest ratio in 1/10000
// for which feature 7 answers the maximum scale it answers with the cap out of the way
// (max_cropped_ratio 9999), found by bisection over fresh instances of `calibration` (its own
// max_cropped_ratio is ignored).
CropNeed neededMaxCroppedRatio(const FSC_INIT_STRUCT& calibration);

}  // namespace fsc_video

#endif  // FSC_VIDEO_CALIBRATE_CROP_NEED_H
