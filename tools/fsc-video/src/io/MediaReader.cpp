// SPDX-License-Identifier: Apache-2.0
// Demuxing and decoding a recording (see MediaReader.h).
#include "io/MediaReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <stdlib.h>

#include <cmath>

#include "common/TextEscape.h"
#include "io/FrameSizeLimit.h"

namespace fsc_video {
namespace {

constexpr int kEightBits = 8;
constexpr int kMinutesPerHour = 60;
constexpr int kSecondsPerMinute = 60;
// The decoder runs on one thread. With frame threads (which took about a third off the
// pairing pass's reading at 1080p) or slice threads, the FFmpeg of Debian 12 drops the flags
// that say a frame was decoded with damaged parts concealed; such a frame is left out and
// counted (damagedFrames()), never measured or compensated as if whole. The encoder of the
// second pass, and the registrations, stay the slower stages.
constexpr int kDecoderThreads = 1;

// The layout a decoded pixel format is handed out in without conversion; false for those that
// are converted to BGR first (packed, semi-planar or RGB formats).
bool nativeLayout(int format, PlaneLayout& layout) {
    switch (format) {
        case AV_PIX_FMT_GRAY8:
            layout = PlaneLayout::kGrey;
            return true;
        case AV_PIX_FMT_YUV420P:
        case AV_PIX_FMT_YUVJ420P:
            layout = PlaneLayout::kYuv420;
            return true;
        case AV_PIX_FMT_YUV422P:
        case AV_PIX_FMT_YUVJ422P:
            layout = PlaneLayout::kYuv422;
            return true;
        case AV_PIX_FMT_YUV444P:
        case AV_PIX_FMT_YUVJ444P:
            layout = PlaneLayout::kYuv444;
            return true;
        default:
            return false;
    }
}

bool fullRangeOf(const AVFrame& frame) {
    return frame.color_range == AVCOL_RANGE_JPEG || frame.format == AV_PIX_FMT_YUVJ420P ||
           frame.format == AV_PIX_FMT_YUVJ422P || frame.format == AV_PIX_FMT_YUVJ444P;
}

// Bits per sample of a pixel format (its deepest component).
int bitsPerSample(int format) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    int bits = 0;
    for (int c = 0; descriptor != nullptr && c < descriptor->nb_components; ++c) {
        bits = std::max(bits, descriptor->comp[c].depth);
    }
    return bits;
}

std::string formatName(int format) {
    const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
    return name != nullptr ? name : "an unknown pixel format";
}

std::string depthRefusal(const std::string& path, int format) {
    return "video " + path + " has " + std::to_string(bitsPerSample(format)) +
           " bits per sample (" + formatName(format) +
           "); fsc-video compensates 8-bit video only and does not reduce a deeper recording to 8 "
           "bits (convert it yourself if 8 bits will do)";
}

}  // namespace

void quietLibav() {
    const char* level = getenv("OPENCV_FFMPEG_LOGLEVEL");
    if (level != nullptr) {
        av_log_set_level(atoi(level));
    }
}

std::string libavReason(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

MediaReader::~MediaReader() {
    close();
}

void MediaReader::close() {
    for (AVPacket* packet : kept_) {
        av_packet_free(&packet);
    }
    kept_.clear();
    keptStream_.clear();
    sws_freeContext(toBgr_);
    toBgr_ = nullptr;
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&decoder_);
    avformat_close_input(&format_);
}

bool MediaReader::open(const std::string& path, std::string& error) {
    close();
    path_ = fsc_common::terminalText(path);
    quietLibav();
    int status = avformat_open_input(&format_, path.c_str(), nullptr, nullptr);
    if (status >= 0) {
        status = avformat_find_stream_info(format_, nullptr);
    }
    if (status < 0) {
        error = "cannot read video " + path_ + ": not a video FFmpeg can decode (" +
                libavReason(status) + ")";
        return false;
    }
    const AVCodec* codec = nullptr;
    videoIndex_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (videoIndex_ < 0 || codec == nullptr) {
        error = "cannot read video " + path_ + ": it holds no video stream FFmpeg can decode";
        return false;
    }
    video_ = format_->streams[videoIndex_];
    carriedOf_.assign(format_->nb_streams, -1);
    carried_.clear();
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        if (format_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            carriedOf_[i] = static_cast<int>(carried_.size());
            carried_.push_back(format_->streams[i]);
        }
    }
    const AVCodecParameters& parameters = *video_->codecpar;
    if (bitsPerSample(parameters.format) > kEightBits) {
        error = depthRefusal(path_, parameters.format);
        return false;
    }
    if (!frameSizeAllowed(parameters.width, parameters.height)) {
        error = frameSizeRefusal(path_, parameters.width, parameters.height);
        return false;
    }
    decoder_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (decoder_ == nullptr || frame_ == nullptr || packet_ == nullptr) {
        throw std::bad_alloc();
    }
    avcodec_parameters_to_context(decoder_, &parameters);
    decoder_->thread_count = kDecoderThreads;
    decoder_->pkt_timebase = video_->time_base;
    status = avcodec_open2(decoder_, codec, nullptr);
    if (status < 0) {
        error = "cannot read video " + path_ + ": its " + codec->name + " decoder does not open (" +
                libavReason(status) + ")";
        return false;
    }
    size_ = cv::Size(parameters.width, parameters.height);
    const AVRational rate =
        video_->avg_frame_rate.num > 0 ? video_->avg_frame_rate : video_->r_frame_rate;
    framesPerSecond_ = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
    size_t matrixSize = 0;
    const uint8_t* matrix = av_stream_get_side_data(video_, AV_PKT_DATA_DISPLAYMATRIX, &matrixSize);
    rotation_ = 0.0;
    if (matrix != nullptr && matrixSize >= 9 * sizeof(int32_t)) {
        const double degrees = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
        rotation_ = std::isfinite(degrees) ? degrees : 0.0;
    }
    draining_ = false;
    ended_ = false;
    frames_ = 0;
    packetsSent_ = 0;
    decoded_ = 0;
    lastPacketEnd_ = AV_NOPTS_VALUE;
    cutShort_.clear();
    failure_.clear();
    return true;
}

AVPacket* MediaReader::takePacket(int& carried) {
    if (kept_.empty()) {
        return nullptr;
    }
    AVPacket* packet = kept_.front();
    carried = keptStream_.front();
    kept_.pop_front();
    keptStream_.pop_front();
    return packet;
}

bool MediaReader::read(Picture& picture) {
    if (ended_ || !failure_.empty()) {
        return false;
    }
    while (true) {
        const int received = avcodec_receive_frame(decoder_, frame_);
        if (received == 0 &&
            (frame_->decode_error_flags != 0 || (frame_->flags & AV_FRAME_FLAG_CORRUPT) != 0)) {
            continue;  // decoded with damaged parts concealed: left out, counted as damaged
        }
        if (received == 0) {
            ++decoded_;
            return receive(picture);
        }
        if (received == AVERROR_EOF) {
            endDecoding();
            return false;
        }
        if (received == AVERROR_INVALIDDATA) {
            continue;  // a damaged frame, left out: counted by damagedFrames()
        }
        if (received != AVERROR(EAGAIN)) {
            failure_ = "cannot decode video " + path_ + " after frame " + std::to_string(frames_) +
                       ": " + libavReason(received);
            return false;
        }
        if (draining_) {
            endDecoding();  // a decoder that wants input while drained has nothing left
            return false;
        }
        const int status = av_read_frame(format_, packet_);
        if (status < 0) {
            // The end of the file, or where it stops reading (a truncated file): the frames the
            // decoder holds are drained, and those the file's index promised beyond are counted.
            if (status != AVERROR_EOF) {
                cutShort_ = libavReason(status);
            }
            avcodec_send_packet(decoder_, nullptr);
            draining_ = true;
            continue;
        }
        if (packet_->stream_index == videoIndex_) {
            notePacket(*packet_);
            const int sent = avcodec_send_packet(decoder_, packet_);
            av_packet_unref(packet_);
            // A damaged packet is refused and left out (counted by damagedFrames()); only a decoder
            // that fails on its own (no memory) ends the read.
            if (sent < 0 && sent != AVERROR_INVALIDDATA) {
                failure_ = "cannot decode video " + path_ + " after frame " +
                           std::to_string(frames_) + ": " + libavReason(sent);
                return false;
            }
        } else if (keepCarried_ && carriedOf_[packet_->stream_index] >= 0) {
            AVPacket* kept = av_packet_alloc();
            if (kept == nullptr) {
                throw std::bad_alloc();
            }
            av_packet_move_ref(kept, packet_);
            kept_.push_back(kept);
            keptStream_.push_back(carriedOf_[kept->stream_index]);
        } else {
            av_packet_unref(packet_);
        }
    }
}

void MediaReader::endDecoding() {
    ended_ = true;
    // The decoder's frames (FFV1 keeps the one before for its concealment, H.264 its reference
    // frames) go with it once it has given its last: at the end of compensate the encoder's
    // drain of the frames it looks ahead at would otherwise hold them beside its own.
    avcodec_free_context(&decoder_);
}

void MediaReader::notePacket(const AVPacket& packet) {
    if (packet.size <= 0) {
        return;
    }
    ++packetsSent_;
    if (packet.pts != AV_NOPTS_VALUE) {
        const int64_t end = packet.pts + (packet.duration > 0 ? packet.duration : frameStep());
        lastPacketEnd_ = lastPacketEnd_ == AV_NOPTS_VALUE ? end : std::max(lastPacketEnd_, end);
    }
}

int64_t MediaReader::frameStep() const {
    const AVRational rate =
        video_->avg_frame_rate.num > 0 ? video_->avg_frame_rate : AVRational{30, 1};
    return std::max<int64_t>(av_rescale_q(1, av_inv_q(rate), video_->time_base), 1);
}

int64_t MediaReader::promisedEnd() const {
    if (video_->duration != AV_NOPTS_VALUE && video_->duration > 0) {
        const int64_t start = video_->start_time != AV_NOPTS_VALUE ? video_->start_time : 0;
        return start + video_->duration;
    }
    // Matroska keeps a stream's length as a tag, "HH:MM:SS.nnnnnnnnn".
    const AVDictionaryEntry* tag = av_dict_get(video_->metadata, "DURATION", nullptr, 0);
    int hours = 0;
    int minutes = 0;
    double seconds = 0.0;
    if (tag == nullptr || sscanf(tag->value, "%d:%d:%lf", &hours, &minutes, &seconds) != 3) {
        return AV_NOPTS_VALUE;
    }
    const double total = (hours * kMinutesPerHour + minutes) * kSecondsPerMinute + seconds;
    const int64_t start = video_->start_time != AV_NOPTS_VALUE ? video_->start_time : 0;
    return start + static_cast<int64_t>(std::llround(total / av_q2d(video_->time_base)));
}

int64_t MediaReader::damagedFrames() const {
    // Packets the decoder refused, or took and gave no frame for.
    return std::max<int64_t>(packetsSent_ - decoded_, 0);
}

int64_t MediaReader::promisedFrames() const {
    if (video_ == nullptr) {
        return 0;
    }
    if (video_->nb_frames > 0) {
        return video_->nb_frames;
    }
    const int64_t end = promisedEnd();
    if (end == AV_NOPTS_VALUE) {
        return 0;
    }
    const int64_t start = video_->start_time != AV_NOPTS_VALUE ? video_->start_time : 0;
    return std::max<int64_t>(std::llround(static_cast<double>(end - start) / frameStep()), 0);
}

int64_t MediaReader::missingAtEnd() const {
    if (video_ == nullptr) {
        return 0;
    }
    if (video_->nb_frames > 0) {
        return std::max<int64_t>(video_->nb_frames - packetsSent_, 0);
    }
    const int64_t end = promisedEnd();
    if (end == AV_NOPTS_VALUE || lastPacketEnd_ == AV_NOPTS_VALUE || end <= lastPacketEnd_) {
        return 0;
    }
    return std::llround(static_cast<double>(end - lastPacketEnd_) / frameStep());
}

bool MediaReader::receive(Picture& picture) {
    if (bitsPerSample(frame_->format) > kEightBits) {
        failure_ = depthRefusal(path_, frame_->format);
        return false;
    }
    if (frame_->width != size_.width || frame_->height != size_.height) {
        failure_ = "video frame " + std::to_string(frames_) + " of " + path_ + " is " +
                   std::to_string(frame_->width) + "x" + std::to_string(frame_->height) +
                   ", the first frame " + std::to_string(size_.width) + "x" +
                   std::to_string(size_.height);
        return false;
    }
    int64_t timestamp = frame_->best_effort_timestamp;
    if (timestamp == AV_NOPTS_VALUE) {
        // No time of its own: one frame duration after the one before.
        timestamp = frames_ == 0 ? 0 : lastTimestamp_ + frameStep();
    }
    if (frames_ == 0) {
        firstTimestamp_ = timestamp;
    }
    lastTimestamp_ = timestamp;
    picture.timestamp = timestamp;
    picture.seconds = static_cast<double>(timestamp - firstTimestamp_) * av_q2d(video_->time_base);
    picture.fullRange = fullRangeOf(*frame_);
    picture.planes.clear();
    if (nativeLayout(frame_->format, picture.layout)) {
        const int planes = picture.layout == PlaneLayout::kGrey ? 1 : 3;
        const int chromaWidth =
            picture.layout == PlaneLayout::kYuv444 ? frame_->width : (frame_->width + 1) / 2;
        const int chromaHeight =
            picture.layout == PlaneLayout::kYuv420 ? (frame_->height + 1) / 2 : frame_->height;
        for (int p = 0; p < planes; ++p) {
            const cv::Size size = p == 0 ? cv::Size(frame_->width, frame_->height)
                                         : cv::Size(chromaWidth, chromaHeight);
            picture.planes.emplace_back(size, CV_8UC1, frame_->data[p],
                                        static_cast<size_t>(frame_->linesize[p]));
        }
    } else {
        toBgr(converted_);
        picture.layout = PlaneLayout::kBgr;
        picture.planes.push_back(converted_);
    }
    ++frames_;
    return true;
}

void MediaReader::toBgr(cv::Mat& out) {
    const AVPixelFormat format = static_cast<AVPixelFormat>(frame_->format);
    toBgr_ = sws_getCachedContext(toBgr_, frame_->width, frame_->height, format, frame_->width,
                                  frame_->height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr,
                                  nullptr);
    if (toBgr_ == nullptr) {
        throw std::bad_alloc();
    }
    const int* coefficients =
        sws_getCoefficients(frame_->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
    sws_setColorspaceDetails(toBgr_, coefficients, fullRangeOf(*frame_) ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    out.create(frame_->height, frame_->width, CV_8UC3);
    uint8_t* destination[1] = {out.data};
    const int stride[1] = {static_cast<int>(out.step[0])};
    sws_scale(toBgr_, frame_->data, frame_->linesize, 0, frame_->height, destination, stride);
}

}  // namespace fsc_video
