// SPDX-License-Identifier: Apache-2.0
// What a video path names: a file, a directory of PNG frames, or a printf pattern of PNG frames
// such as "raw/%05d.png" (exactly one %d, with an optional zero flag and width).
#ifndef FSC_VIDEO_IO_VIDEO_PATHS_H
#define FSC_VIDEO_IO_VIDEO_PATHS_H

#include <filesystem>
#include <string>

namespace fsc_video {

// True for a path with exactly one conversion of the frame number (%d, %05d) and any other '%'
// only as "%%": only such a path is handed to snprintf as a format.
bool isPattern(const std::string& path);

// Frame `index` of a pattern that isPattern accepts.
std::string formatPattern(const std::string& pattern, int index);

// True when the name ends in .png, in any case.
bool hasPngExtension(const std::filesystem::path& path);

std::string withoutTrailingSlash(std::string path);

// True when the output path ends in '/' or names an existing directory.
bool isDirectoryOutput(const std::string& path);

// True when the two paths name the same file or directory (the output need not exist yet).
bool samePath(const std::string& a, const std::string& b);

// Where a video lives: the file or directory itself, or the directory of a frame pattern.
std::string videoLocation(const std::string& path);

// True when writing `output` would overwrite or add to the video at `video`: the video file or
// frame directory itself, or, for a video of PNG frames (a directory or a pattern), a PNG file
// in the frames' directory, which the next read of the video takes for one of its frames.
bool namesVideoInput(const std::string& output, const std::string& video);

}  // namespace fsc_video

#endif  // FSC_VIDEO_IO_VIDEO_PATHS_H
