// `fsc-video measure`: estimates every frame's magnification relative to a reference frame by
// image registration, in three row bands and over the whole frame, and summarises the
// breathing left.
#ifndef FSC_VIDEO_MEASURE_COMMAND_H
#define FSC_VIDEO_MEASURE_COMMAND_H

#include <string>

namespace fsc_video {

struct MeasureOptions {
    std::string videoPath;
    int reference = 0;  // frame index
    std::string csvPath;
    std::string jsonPath;
};

int runMeasure(const MeasureOptions& options);

}  // namespace fsc_video

#endif  // FSC_VIDEO_MEASURE_COMMAND_H
