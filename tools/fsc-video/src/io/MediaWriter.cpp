// SPDX-License-Identifier: Apache-2.0
// Encoding and muxing a video file (see MediaWriter.h).
#include "io/MediaWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <string.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "ThreadBudget.h"
#include "common/TextEscape.h"
#include "io/MediaReader.h"
#include "io/ToneTrack.h"

namespace fsc_video {
namespace {

constexpr int kDisplayMatrixBytes = 9 * sizeof(int32_t);
constexpr uint8_t kNeutralChroma = 128;
constexpr const char* kH264Preset = "medium";  // libx264's own default
// libx264 keeps the frames it looks ahead at for its rate control (macroblock tree) and frame
// types, about 6.5 MB each at 1920x1080: its default of 40 at preset medium is some 260 MB
// alone. With 8 the whole encoder holds about 130 MB at 1080p; the macroblock tree then sees
// a quarter of a second ahead, and at the same crf spends fewer bits on the parts later frames
// refer to (docs/performance.md says what that does to the output, and which crf gives it back).
constexpr const char* kH264Lookahead = "8";
// FFV1 codes its slices in parallel: one thread per slice. Its encoder takes only counts of
// v rows of h columns with v <= h < 2v, and no slice of more than about 2^24 samples (fewer
// the more bits and planes a sample has): 8192x8192 takes no 4 slices, 2x8192 no more than 4.
// So the first count of this list the encoder opens with is taken, 4 wherever it can.
constexpr int kFfv1Slices[] = {4, 6, 9, 12, 16, 20, 25, 30};

std::string extensionOf(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

bool isMp4Family(const std::string& extension) {
    return extension == ".mp4" || extension == ".mov" || extension == ".m4v";
}

// A .webm: VP9, sized by quality rather than by a bit rate per pixel (libvpx's constant
// quality under a cap of bits per pixel shown), so that a still scene costs little and a noisy
// one stays bounded; every browser plays it. Quality 0 (best) to 63: 40 keeps the report's
// overlay text and the chart's edges clear. The cap, 0.1 bit per pixel shown, is 2 Mbit/s for
// three 640 x 360 panels at 30 frames per second. libvpx's "realtime" deadline at cpu-used 6
// takes a quarter of the time of its "good" deadline at cpu-used 4, for a few percent more
// bits and the figures' digits as clear (at cpu-used 7 and 8 a changed digit leaves a trace
// of the last one for a frame). No frames looked ahead at (lag-in-frames 0): one pass takes
// no alternate reference from them, and each would hold a frame with its borders, some 2.3 MB
// at 1920 x 360 (58 MB at libvpx's default of 25). One thread encodes some 140 of those frames
// a second, ahead of the report's registrations at any size; each further thread holds some
// 6 MB more. The same thread count on every machine, so that each writes the same frames.
constexpr int kVp9Quality = 40;
constexpr double kVp9BitsPerPixelCap = 0.1;
constexpr const char* kVp9Deadline = "realtime";
constexpr const char* kVp9CpuUsed = "6";
constexpr const char* kVp9LagInFrames = "0";
constexpr int kVp9Threads = 1;

AVPixelFormat planarFormatOf(PlaneLayout layout) {
    switch (layout) {
        case PlaneLayout::kGrey:
            return AV_PIX_FMT_GRAY8;
        case PlaneLayout::kBgr:
            return AV_PIX_FMT_BGR24;
        case PlaneLayout::kYuv420:
            return AV_PIX_FMT_YUV420P;
        case PlaneLayout::kYuv422:
            return AV_PIX_FMT_YUV422P;
        case PlaneLayout::kYuv444:
            return AV_PIX_FMT_YUV444P;
    }
    return AV_PIX_FMT_NONE;
}

// FFV1 stores the layout as it is, BGR as yuv444p (FFmpeg's FFV1 would keep BGR only as BGRA,
// which few programs show).
AVPixelFormat ffv1FormatOf(PlaneLayout layout) {
    return layout == PlaneLayout::kBgr ? AV_PIX_FMT_YUV444P : planarFormatOf(layout);
}

}  // namespace

MediaSource mediaSourceOf(const MediaReader& reader) {
    MediaSource source;
    const AVStream* video = reader.videoStream();
    source.timeBaseNumerator = video->time_base.num;
    source.timeBaseDenominator = video->time_base.den;
    source.framesPerSecond = reader.framesPerSecond();
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(video, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (matrix != nullptr && size >= static_cast<size_t>(kDisplayMatrixBytes)) {
        source.displayMatrix.assign(matrix, matrix + kDisplayMatrixBytes);
    }
    source.carried = reader.carriedStreams();
    return source;
}

MediaSource frameRateSource(double framesPerSecond) {
    MediaSource source;
    const AVRational rate = av_d2q(framesPerSecond > 0.0 ? framesPerSecond : 30.0, 1 << 16);
    source.timeBaseNumerator = rate.den;
    source.timeBaseDenominator = rate.num;
    source.framesPerSecond = framesPerSecond;
    return source;
}

cv::Mat pictureAsImage(const Picture& picture) {
    if (picture.layout == PlaneLayout::kGrey || picture.layout == PlaneLayout::kBgr) {
        return picture.planes[0];
    }
    const cv::Size size = pictureSize(picture);
    SwsContext* convert =
        sws_getContext(size.width, size.height, planarFormatOf(picture.layout), size.width,
                       size.height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (convert == nullptr) {
        throw std::bad_alloc();
    }
    sws_setColorspaceDetails(convert, sws_getCoefficients(SWS_CS_DEFAULT),
                             picture.fullRange ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                             1 << 16, 1 << 16);
    cv::Mat out(size, CV_8UC3);
    const uint8_t* source[3] = {picture.planes[0].data, picture.planes[1].data,
                                picture.planes[2].data};
    const int stride[3] = {static_cast<int>(picture.planes[0].step[0]),
                           static_cast<int>(picture.planes[1].step[0]),
                           static_cast<int>(picture.planes[2].step[0])};
    uint8_t* target[1] = {out.data};
    const int targetStride[1] = {static_cast<int>(out.step[0])};
    sws_scale(convert, source, stride, 0, size.height, target, targetStride);
    sws_freeContext(convert);
    return out;
}

std::vector<uint8_t> displayMatrixOf(double clockwiseDegrees) {
    std::vector<uint8_t> bytes(kDisplayMatrixBytes);
    int32_t matrix[9];
    // The matrix turns clockwise by the angle set (FFmpeg reads it back counter-clockwise).
    av_display_rotation_set(matrix, clockwiseDegrees);
    memcpy(bytes.data(), matrix, kDisplayMatrixBytes);
    return bytes;
}

bool isMediaFileName(const std::string& path) {
    const std::string extension = extensionOf(path);
    return isMp4Family(extension) || extension == ".mkv";
}

MediaWriter::MediaWriter() = default;

MediaWriter::~MediaWriter() {
    close();
}

void MediaWriter::close() {
    delete tone_;
    tone_ = nullptr;
    sws_freeContext(convert_);
    convert_ = nullptr;
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&encoder_);
    if (format_ != nullptr) {
        if (format_->pb != nullptr) {
            avio_closep(&format_->pb);
        }
        avformat_free_context(format_);
        format_ = nullptr;
    }
    regularPages_.reset();
}

bool MediaWriter::fail(const std::string& what, int code, std::string& error) {
    error = "cannot write video " + name_ + ": " + what +
            (code < 0 ? " (" + libavReason(code) + ")" : std::string());
    return false;
}

int MediaWriter::openEncoder(const AVCodec* codec, cv::Size size, PlaneLayout layout,
                             bool fullRange, const MediaSource& source,
                             const EncoderSettings& settings, int slices) {
    avcodec_free_context(&encoder_);
    const bool h264 = codec->id == AV_CODEC_ID_H264;
    const bool vp9 = codec->id == AV_CODEC_ID_VP9;
    encoder_ = avcodec_alloc_context3(codec);
    if (encoder_ == nullptr) {
        throw std::bad_alloc();
    }
    encoder_->width = size.width;
    encoder_->height = size.height;
    encoder_->pix_fmt = h264 || vp9 ? AV_PIX_FMT_YUV420P : ffv1FormatOf(layout);
    encoder_->time_base = AVRational{source.timeBaseNumerator, source.timeBaseDenominator};
    encoder_->framerate =
        av_d2q(source.framesPerSecond > 0.0 ? source.framesPerSecond : 30.0, 1 << 16);
    // Grey written as YUV keeps its levels as luma: full range. BGR converted here is limited.
    encoder_->color_range = layout == PlaneLayout::kBgr                   ? AVCOL_RANGE_MPEG
                            : (fullRange || layout == PlaneLayout::kGrey) ? AVCOL_RANGE_JPEG
                                                                          : AVCOL_RANGE_MPEG;
    // libx264 splits each frame into one slice per thread (sliced threads) rather than coding
    // several frames at once: every frame thread would hold a frame of its own, some 24 MB at
    // 1080p, where a slice thread holds a few. FFV1 codes its slices alike on however many
    // threads, so the command's thread budget caps them.
    encoder_->thread_count = h264  ? settings.threads
                             : vp9 ? kVp9Threads
                                   : std::min(slices, static_cast<int>(threadBudget()));
    encoder_->thread_type = FF_THREAD_SLICE;
    if (vp9) {
        // With crf, a bit rate is libvpx's constrained quality: the rate is the cap.
        const double rate = source.framesPerSecond > 0.0 ? source.framesPerSecond : 30.0;
        encoder_->bit_rate = static_cast<int64_t>(kVp9BitsPerPixelCap * size.area() * rate);
    }
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) {
        encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVDictionary* options = nullptr;
    if (h264) {
        av_dict_set(&options, "crf", std::to_string(settings.crf).c_str(), 0);
        av_dict_set(&options, "preset", kH264Preset, 0);
        av_dict_set(&options, "rc-lookahead", kH264Lookahead, 0);
    } else if (vp9) {
        av_dict_set(&options, "crf", std::to_string(kVp9Quality).c_str(), 0);
        av_dict_set(&options, "deadline", kVp9Deadline, 0);
        av_dict_set(&options, "cpu-used", kVp9CpuUsed, 0);
        av_dict_set(&options, "lag-in-frames", kVp9LagInFrames, 0);
    } else {
        av_dict_set(&options, "slices", std::to_string(slices).c_str(), 0);
        av_dict_set(&options, "level", "3", 0);
    }
    const int status = avcodec_open2(encoder_, codec, &options);
    av_dict_free(&options);
    return status;
}

bool MediaWriter::open(const std::string& file, const std::string& name, cv::Size size,
                       PlaneLayout layout, bool fullRange, const MediaSource& source,
                       const EncoderSettings& settings, std::string& error) {
    close();
    name_ = fsc_common::terminalText(name);
    quietLibav();
    lastTimestamp_ = INT64_MIN;
    headerWritten_ = false;
    finished_ = false;
    const std::string extension = extensionOf(name);
    const bool h264 = isMp4Family(extension);
    const bool vp9 = extension == ".webm";
    if (!h264 && !vp9 && extension != ".mkv") {
        return fail("name a .mp4 (H.264), a .mkv (FFV1, lossless) or a directory for PNG frames", 0,
                    error);
    }
    if (size.width % 2 != 0 || size.height % 2 != 0) {
        // yuv420p halves both; FFV1 through FFmpeg's chroma planes the same for 4:2:x.
        return fail("its frames are " + std::to_string(size.width) + "x" +
                        std::to_string(size.height) +
                        ", and a video file keeps only even widths and heights; name a directory "
                        "(ending in /) for PNG frames",
                    0, error);
    }
    int status = avformat_alloc_output_context2(&format_, nullptr,
                                                h264  ? "mp4"
                                                : vp9 ? "webm"
                                                      : "matroska",
                                                file.c_str());
    if (status < 0 || format_ == nullptr) {
        return fail("no muxer", status, error);
    }
    const char* encoderName = h264 ? "libx264" : vp9 ? "libvpx-vp9" : "FFV1";
    const AVCodec* codec = h264 || vp9 ? avcodec_find_encoder_by_name(encoderName)
                                       : avcodec_find_encoder(AV_CODEC_ID_FFV1);
    if (codec == nullptr) {
        return fail(std::string("this FFmpeg has no ") + encoderName + " encoder", 0, error);
    }
    if (h264) {
        regularPages_.emplace();  // before libx264 allocates its frames
    }
    // The first slice count FFV1 takes for this size (its encoder refuses the others on opening).
    for (const int slices : kFfv1Slices) {
        status = openEncoder(codec, size, layout, fullRange, source, settings, slices);
        if (h264 || vp9 || status >= 0) {
            break;
        }
    }
    if (status < 0) {
        return fail(std::string("its ") + codec->name + " encoder does not open", status, error);
    }
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (frame_ == nullptr || packet_ == nullptr) {
        throw std::bad_alloc();
    }
    video_ = avformat_new_stream(format_, nullptr);
    if (video_ == nullptr) {
        throw std::bad_alloc();
    }
    video_->time_base = encoder_->time_base;
    video_->avg_frame_rate = encoder_->framerate;
    avcodec_parameters_from_context(video_->codecpar, encoder_);
    if (!source.displayMatrix.empty()) {
        uint8_t* matrix =
            av_stream_new_side_data(video_, AV_PKT_DATA_DISPLAYMATRIX, kDisplayMatrixBytes);
        if (matrix == nullptr) {
            throw std::bad_alloc();
        }
        memcpy(matrix, source.displayMatrix.data(), kDisplayMatrixBytes);
    }
    for (const AVStream* in : source.carried) {
        if (avformat_query_codec(format_->oformat, in->codecpar->codec_id, FF_COMPLIANCE_NORMAL) !=
            1) {
            return fail(std::string("the recording's ") + avcodec_get_name(in->codecpar->codec_id) +
                            " audio cannot be carried in a " + extension +
                            " file unchanged; name a .mkv",
                        0, error);
        }
        AVStream* out = avformat_new_stream(format_, nullptr);
        if (out == nullptr || avcodec_parameters_copy(out->codecpar, in->codecpar) < 0) {
            throw std::bad_alloc();
        }
        out->codecpar->codec_tag = 0;  // the container's own tag for the codec
        out->time_base = in->time_base;
        carried_.push_back(out);
        carriedTimeBase_.emplace_back(in->time_base.num, in->time_base.den);
    }
    if (source.tone) {
        tone_ = new ToneTrack();
        if (!tone_->add(format_, error)) {
            return fail(error, 0, error);
        }
    }
    status = avio_open(&format_->pb, file.c_str(), AVIO_FLAG_WRITE);
    if (status < 0) {
        return fail("the file does not open", status, error);
    }
    AVDictionary* muxing = nullptr;
    if (h264) {
        av_dict_set(&muxing, "movflags", "+faststart", 0);
    }
    status = avformat_write_header(format_, &muxing);
    av_dict_free(&muxing);
    if (status < 0) {
        return fail("the container's header is not written", status, error);
    }
    headerWritten_ = true;
    return true;
}

void MediaWriter::writableFrame() {
    // One picture for the whole video: the encoders here copy a frame in (or are done with it)
    // before avcodec_send_frame returns, so that it is writable again for the next, and no
    // picture of 3 MB (at 1080p) is mapped and unmapped per frame.
    if (frame_->buf[0] == nullptr) {
        frame_->format = encoder_->pix_fmt;
        frame_->width = encoder_->width;
        frame_->height = encoder_->height;
        frame_->color_range = encoder_->color_range;
        if (av_frame_get_buffer(frame_, 0) < 0) {
            throw std::bad_alloc();
        }
    } else if (av_frame_make_writable(frame_) < 0) {
        throw std::bad_alloc();
    }
}

bool MediaWriter::framePlanes(PlaneLayout layout, std::vector<cv::Mat>& planes) {
    if (encoder_ == nullptr || frame_ == nullptr ||
        (planarFormatOf(layout) != encoder_->pix_fmt && layout != PlaneLayout::kGrey)) {
        return false;
    }
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(encoder_->pix_fmt);
    if (format == nullptr || (format->flags & AV_PIX_FMT_FLAG_RGB) != 0) {
        return false;
    }
    writableFrame();
    planes.resize(layout == PlaneLayout::kGrey ? 1 : 3);
    for (size_t p = 0; p < planes.size(); ++p) {
        const int columns =
            p == 0 ? encoder_->width : AV_CEIL_RSHIFT(encoder_->width, format->log2_chroma_w);
        const int rows =
            p == 0 ? encoder_->height : AV_CEIL_RSHIFT(encoder_->height, format->log2_chroma_h);
        planes[p] = cv::Mat(rows, columns, CV_8UC1, frame_->data[p],
                            static_cast<size_t>(frame_->linesize[p]));
    }
    return true;
}

bool MediaWriter::fillFrame(const Picture& picture) {
    writableFrame();
    // A plane the caller filled in place (framePlanes) is not copied onto itself.
    const auto copyPlane = [this](const cv::Mat& plane, size_t p) {
        if (plane.data != frame_->data[p]) {
            plane.copyTo(cv::Mat(plane.size(), CV_8UC1, frame_->data[p],
                                 static_cast<size_t>(frame_->linesize[p])));
        }
    };
    const AVPixelFormat from = planarFormatOf(picture.layout);
    if (from == encoder_->pix_fmt) {
        for (size_t p = 0; p < picture.planes.size(); ++p) {
            copyPlane(picture.planes[p], p);
        }
        return true;
    }
    if (picture.layout == PlaneLayout::kGrey) {
        // Grey in YUV: the levels as luma (full range), neutral chroma.
        copyPlane(picture.planes[0], 0);
        const int chromaRows = AV_CEIL_RSHIFT(frame_->height, 1);
        for (int p = 1; p <= 2; ++p) {
            for (int r = 0;
                 r < (encoder_->pix_fmt == AV_PIX_FMT_YUV420P ? chromaRows : frame_->height); ++r) {
                memset(frame_->data[p] + static_cast<ptrdiff_t>(r) * frame_->linesize[p],
                       kNeutralChroma, static_cast<size_t>(frame_->linesize[p]));
            }
        }
        return true;
    }
    convert_ = sws_getCachedContext(convert_, encoder_->width, encoder_->height, from,
                                    encoder_->width, encoder_->height, encoder_->pix_fmt,
                                    SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (convert_ == nullptr) {
        throw std::bad_alloc();
    }
    const uint8_t* source[3] = {};
    int stride[3] = {};
    for (size_t p = 0; p < picture.planes.size() && p < 3; ++p) {
        source[p] = picture.planes[p].data;
        stride[p] = static_cast<int>(picture.planes[p].step[0]);
    }
    sws_scale(convert_, source, stride, 0, encoder_->height, frame_->data, frame_->linesize);
    return true;
}

bool MediaWriter::drain(std::string& error) {
    while (true) {
        const int status = avcodec_receive_packet(encoder_, packet_);
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) {
            return true;
        }
        if (status < 0) {
            return fail("the encoder failed", status, error);
        }
        av_packet_rescale_ts(packet_, encoder_->time_base, video_->time_base);
        packet_->stream_index = video_->index;
        const int written = av_interleaved_write_frame(format_, packet_);
        if (written < 0) {
            return fail("a frame is not written (is the disk full?)", written, error);
        }
    }
}

bool MediaWriter::write(const Picture& picture, std::string& error) {
    fillFrame(picture);
    // Encoders take strictly increasing times; a repeated one is moved on by one unit.
    const int64_t timestamp = lastTimestamp_ == INT64_MIN
                                  ? picture.timestamp
                                  : std::max(picture.timestamp, lastTimestamp_ + 1);
    lastTimestamp_ = timestamp;
    frame_->pts = timestamp;
    const int status = avcodec_send_frame(encoder_, frame_);
    if (status < 0) {
        return fail("the encoder refused a frame", status, error);
    }
    if (!drain(error)) {
        return false;
    }
    if (tone_ != nullptr) {
        const double seconds = static_cast<double>(timestamp) * av_q2d(encoder_->time_base);
        if (!tone_->writeUntil(format_, seconds, error)) {
            return fail(error, 0, error);
        }
    }
    return true;
}

bool MediaWriter::writeCarried(AVPacket* packet, int carried, std::string& error) {
    const AVRational from{carriedTimeBase_[carried].first, carriedTimeBase_[carried].second};
    av_packet_rescale_ts(packet, from, carried_[carried]->time_base);
    packet->stream_index = carried_[carried]->index;
    packet->pos = -1;
    const int status = av_interleaved_write_frame(format_, packet);
    av_packet_free(&packet);
    if (status < 0) {
        return fail("an audio packet is not written (is the disk full?)", status, error);
    }
    return true;
}

bool MediaWriter::finish(std::string& error) {
    if (finished_ || !headerWritten_) {
        return fail("it was not opened", 0, error);
    }
    finished_ = true;
    // The picture the frames were copied in from goes before the encoder drains the frames it
    // still looks ahead at, the peak of its memory on a short recording.
    av_frame_free(&frame_);
    int status = avcodec_send_frame(encoder_, nullptr);
    if (status < 0 && status != AVERROR_EOF) {
        return fail("the encoder does not finish", status, error);
    }
    if (!drain(error)) {
        return false;
    }
    if (tone_ != nullptr) {
        const double end = lastTimestamp_ == INT64_MIN ? 0.0
                                                       : static_cast<double>(lastTimestamp_ + 1) *
                                                             av_q2d(encoder_->time_base);
        if (!tone_->finish(format_, end, error)) {
            return fail(error, 0, error);
        }
    }
    status = av_write_trailer(format_);
    if (status < 0) {
        return fail("the container's trailer is not written (is the disk full?)", status, error);
    }
    status = format_->pb->error;
    if (status < 0) {
        return fail("a write failed (is the disk full?)", status, error);
    }
    status = avio_closep(&format_->pb);
    if (status < 0) {
        return fail("the file does not close (is the disk full?)", status, error);
    }
    return true;
}

}  // namespace fsc_video
