// SPDX-License-Identifier: Apache-2.0
// What a video's frames must be to go into a video file, and the names of PNG frames
// (%05d.png from 00000).
#ifndef FSC_VIDEO_IO_FRAME_WRITER_H
#define FSC_VIDEO_IO_FRAME_WRITER_H

#include <opencv2/core.hpp>
#include <string>

namespace fsc_video {

// A video file holds frames of even width and height only (yuv420p halves both; FFV1's
// chroma planes the same).
bool videoKeepsSize(cv::Size frameSize);

// The name of PNG frame k, as `raw/%05d.png` gives it.
std::string pngFrameName(int frame);

}  // namespace fsc_video

#endif  // FSC_VIDEO_IO_FRAME_WRITER_H
