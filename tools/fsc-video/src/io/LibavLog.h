// SPDX-License-Identifier: Apache-2.0
// What FFmpeg's libraries say, and libx264 through libavcodec, as the host of the commands
// wants it: quiet by default (every failure is said in the tool's own line), FFmpeg's own
// output when OPENCV_FFMPEG_LOGLEVEL asks for it, or, for a host that keeps the commands'
// warnings (the Python module), each warning and error line kept to be said as a warning of
// the command that ran (takeLibavWarnings). Lines may come from the decoder's and encoder's
// threads, so they are kept under a lock.
#ifndef FSC_VIDEO_IO_LIBAV_LOG_H
#define FSC_VIDEO_IO_LIBAV_LOG_H

#include <string>
#include <vector>

namespace fsc_video {

enum class LibavLog { kQuiet, kWarnings };

// Installs the log callback (av_log_set_callback); called by the host once, before a command.
void setLibavLog(LibavLog mode);

// The warning lines said since the last call, without their line ends, each once.
std::vector<std::string> takeLibavWarnings();

}  // namespace fsc_video

#endif  // FSC_VIDEO_IO_LIBAV_LOG_H
