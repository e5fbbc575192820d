// `fsc-video compensate`: replays a capture through the library and compensates every frame
// of the matching video, warping row by row (the warping scale list) or cropping (the frame's
// input crop rectangle).
#ifndef FSC_VIDEO_COMPENSATE_COMMAND_H
#define FSC_VIDEO_COMPENSATE_COMMAND_H

#include <string>

namespace fsc_video {

enum class CompensationMode { kWarp, kCrop };

struct CompensateOptions {
    std::string capturePath;
    std::string videoPath;  // a video file, or a directory or pattern of PNG frames
    std::string outputPath;
    CompensationMode mode = CompensationMode::kWarp;
    int frameOffset = 0;  // video frame k pairs with the (k + offset)-th frame queried
};

int runCompensate(const CompensateOptions& options);

}  // namespace fsc_video

#endif  // FSC_VIDEO_COMPENSATE_COMMAND_H
