// SPDX-License-Identifier: Apache-2.0
// One video frame as its planes, in the pixel layout it was recorded in, with its presentation
// time. Compensation warps each plane on its own (a chroma plane of half the rows and columns
// shows the same part of the input image as the luma plane), so a YUV recording is compensated
// and written back without a colour conversion.
#ifndef FSC_VIDEO_IO_PICTURE_H
#define FSC_VIDEO_IO_PICTURE_H

#include <stdint.h>

#include <opencv2/core.hpp>
#include <vector>

namespace fsc_video {

enum class PlaneLayout {
    kGrey,    // one 8-bit plane
    kBgr,     // one 8-bit BGR plane (PNG frames in colour)
    kYuv420,  // Y, then U and V of half the columns and half the rows
    kYuv422,  // Y, then U and V of half the columns
    kYuv444,  // Y, U and V of the same size
};

struct Picture {
    PlaneLayout layout = PlaneLayout::kGrey;
    bool fullRange = true;        // YUV: luma 0-255 (true) or 16-235
    std::vector<cv::Mat> planes;  // 8-bit; may point into the reader's buffer until the next read
    int64_t timestamp = 0;        // presentation time in the reader's time base
    double seconds = 0.0;         // presentation time from the first frame's, seconds
};

// The size of the picture (its first plane).
inline cv::Size pictureSize(const Picture& picture) {
    return picture.planes.empty() ? cv::Size() : picture.planes[0].size();
}

}  // namespace fsc_video

#endif  // FSC_VIDEO_IO_PICTURE_H
