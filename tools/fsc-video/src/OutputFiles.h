// SPDX-License-Identifier: Apache-2.0
// Writes the output files of `fsc-video calibrate` all or none: each goes to a temporary name
// beside its target and is renamed only when every one of them is complete, so that no
// half-written file is left under an output name.
#ifndef FSC_VIDEO_CALIBRATE_FILES_H
#define FSC_VIDEO_CALIBRATE_FILES_H

#include <string>
#include <vector>

namespace fsc_video {

struct OutputFile {
    std::string path;
    std::string content;
};

// On failure nothing is left under any output name (an existing file is kept as it was) and
// `error` names the file and the reason.
bool writeOutputFiles(const std::vector<OutputFile>& files, std::string& error);

}  // namespace fsc_video

#endif  // FSC_VIDEO_CALIBRATE_FILES_H
