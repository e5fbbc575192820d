// SPDX-License-Identifier: Apache-2.0
// The text outputs of fsc-video (measure's CSV and JSON, calibrate's JSON and plot, the report's
// plot) written all or none: each goes to a temporary name beside its target and is renamed only
// when every one of them is complete, so that no half-written file is left under an output name.
#ifndef FSC_VIDEO_IO_OUTPUT_FILES_H
#define FSC_VIDEO_IO_OUTPUT_FILES_H

#include <string>
#include <vector>

namespace fsc_video {

struct OutputFile {
    std::string path;
    std::string content;
};

// A device or pipe among the outputs is written directly, after every other output is written
// under its temporary name. A failure before the renames leaves nothing under any output name
// (an existing file is kept as it was); a rename that fails after others succeeded leaves those.
// `error` names the file and the reason.
bool writeOutputFiles(const std::vector<OutputFile>& files, std::string& error);

// Writes `content` to `path` as it stands (for a name that is already a temporary one). False,
// with the file and the reason in `error`, when it cannot be written completely.
bool writeWholeFile(const std::string& path, const std::string& content, std::string& error);

}  // namespace fsc_video

#endif  // FSC_VIDEO_IO_OUTPUT_FILES_H
