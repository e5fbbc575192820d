// SPDX-License-Identifier: Apache-2.0
// fsc-video's exit statuses as text, from the one table of ExitStatusTable.h: the list a
// command's --help ends with, and the Markdown table of docs/video.md.
#ifndef FSC_VIDEO_EXIT_STATUS_TEXT_H
#define FSC_VIDEO_EXIT_STATUS_TEXT_H

#include <string>

namespace fsc_video {

// The statuses the commands given (CommandBit values) can end with, one a row wrapped to the
// width of the help; for more than one command each row that not all of them share is
// preceded by the commands it belongs to.
std::string exitStatusHelp(unsigned commands);

// The whole table in Markdown: status, name, commands and meaning, a row a status.
std::string exitStatusMarkdown();

}  // namespace fsc_video

#endif  // FSC_VIDEO_EXIT_STATUS_TEXT_H
