// SPDX-License-Identifier: Apache-2.0
// The types of FFmpeg's libraries the recording reader and writer hold pointers to, declared
// without FFmpeg's headers, which only their sources include.
#ifndef FSC_VIDEO_IO_LIBAV_TYPES_H
#define FSC_VIDEO_IO_LIBAV_TYPES_H

struct AVCodec;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

#endif  // FSC_VIDEO_IO_LIBAV_TYPES_H
