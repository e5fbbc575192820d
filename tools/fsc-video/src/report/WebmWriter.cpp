// SPDX-License-Identifier: Apache-2.0
// VP9 in WebM through FFmpeg's libraries (see WebmWriter.h).
#include "report/WebmWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libswscale/swscale.h>
}

#include <new>

namespace fsc_video {
namespace {

// libvpx's speed against quality: "good" at cpu-used 4 encodes several times faster than its
// default at nearly its quality; row-mt spreads each frame over threads.
constexpr const char* kDeadline = "good";
constexpr const char* kCpuUsed = "4";
constexpr int kEncoderThreads = 4;    // fixed, so that every machine writes the same file
constexpr int kTimeBaseScale = 1000;  // frame rate as a fraction of this denominator

// Turns a negative libav code into text; av_strerror writes a generic message for a code it does
// not know, so the result is usable either way.
std::string libavError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

}  // namespace

// Only releases what is held. Frames still in the encoder and the trailer are written by finish(),
// so a caller that wants a complete file must call that first.
WebmWriter::~WebmWriter() {
    close();
}

// Can run at any stage of open() and more than once: the free functions accept null, and each
// pointer freed here ends up null. write() and finish() take a null encoder_ as the sign that
// nothing is open.
void WebmWriter::close() {
    sws_freeContext(convert_);
    convert_ = nullptr;
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&encoder_);
    if (format_ != nullptr) {
        // The file handle hangs off format_, and avformat_free_context does not close it, so it
        // must be closed before the context goes. The result is ignored here; finish() closes the
        // file itself to see it.
        avio_closep(&format_->pb);
        avformat_free_context(format_);
        format_ = nullptr;
    }
}

// Fills `error`, releases everything and returns false, so that callers can end with `return
// fail(...)`. Pass 0 as `code` when libav gave none: only a negative code adds its text in
// brackets. After this the writer refuses further frames.
bool WebmWriter::fail(const std::string& what, int code, std::string& error) {
    error = "cannot write the side-by-side video: " + what +
            (code < 0 ? " (" + libavError(code) + ")" : "");
    close();
    return false;
}

bool WebmWriter::open(const std::string& path, cv::Size size, double framesPerSecond,
                      std::string& error) {
    // 4:2:0 halves the colour planes in both directions: 960x180 has planes of 480x90, while an
    // odd side would not divide evenly.
    if (size.width % 2 != 0 || size.height % 2 != 0) {
        return fail("its frames are " + std::to_string(size.width) + "x" +
                        std::to_string(size.height) + ", and VP9's 4:2:0 takes even sides",
                    0, error);
    }
    // The format is named, so the extension of `path` does not decide it.
    int status = avformat_alloc_output_context2(&format_, nullptr, "webm", path.c_str());
    if (status < 0 || format_ == nullptr) {
        return fail("no WebM muxer", status, error);
    }
    const AVCodec* codec = avcodec_find_encoder_by_name("libvpx-vp9");
    if (codec == nullptr) {
        return fail("this FFmpeg has no libvpx-vp9 encoder", 0, error);
    }
    encoder_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (encoder_ == nullptr || frame_ == nullptr || packet_ == nullptr) {
        // Whatever was allocated before a throw is already held in members, so the destructor
        // releases it.
        throw std::bad_alloc();
    }
    // A rate that is zero, negative or NaN fails the comparison and becomes 30.
    const double rate = framesPerSecond > 0.0 ? framesPerSecond : 30.0;
    // The second argument bounds the fraction's terms: 30.0 becomes 30/1, and 29.97 becomes
    // 2997/100. The time base is the inverse, so one tick is one frame and timestamps can simply
    // count frames.
    const AVRational frameRate = av_d2q(rate, kTimeBaseScale * kTimeBaseScale);
    encoder_->width = size.width;
    encoder_->height = size.height;
    encoder_->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder_->time_base = av_inv_q(frameRate);
    encoder_->framerate = frameRate;
    encoder_->color_range = AVCOL_RANGE_MPEG;
    encoder_->thread_count = kEncoderThreads;
    // With crf, a bit rate is libvpx's constrained quality: the rate is the cap.
    encoder_->bit_rate = static_cast<int64_t>(kWebmBitsPerPixelCap * size.area() * rate);
    // Must be set before avcodec_open2: such a muxer wants the codec's headers once in the file
    // header, not in the packets.
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) {
        encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "crf", std::to_string(kWebmQuality).c_str(), 0);
    av_dict_set(&options, "deadline", kDeadline, 0);
    av_dict_set(&options, "cpu-used", kCpuUsed, 0);
    av_dict_set(&options, "row-mt", "1", 0);
    status = avcodec_open2(encoder_, codec, &options);
    // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed before the
    // status is looked at, on success and failure alike.
    av_dict_free(&options);
    if (status < 0) {
        return fail("its VP9 encoder does not open", status, error);
    }
    stream_ = avformat_new_stream(format_, nullptr);
    if (stream_ == nullptr) {
        throw std::bad_alloc();
    }
    // Only a request to the muxer: avformat_write_header may replace it, which is why drain()
    // rescales each packet.
    stream_->time_base = encoder_->time_base;
    stream_->avg_frame_rate = frameRate;
    avcodec_parameters_from_context(stream_->codecpar, encoder_);
    status = avio_open(&format_->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (status < 0) {
        return fail("cannot open " + path, status, error);
    }
    status = avformat_write_header(format_, nullptr);
    if (status < 0) {
        return fail("cannot write its header", status, error);
    }
    headerWritten_ = true;
    frame_->format = AV_PIX_FMT_YUV420P;
    frame_->width = size.width;
    frame_->height = size.height;
    // The format and the size must be set first, since the buffer's layout is worked out from
    // them.
    if (av_frame_get_buffer(frame_, 0) < 0) {
        throw std::bad_alloc();
    }
    convert_ = sws_getContext(size.width, size.height, AV_PIX_FMT_BGR24, size.width, size.height,
                              AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (convert_ == nullptr) {
        return fail("no conversion from BGR to YUV 4:2:0", 0, error);
    }
    return true;
}

// Writes every packet the encoder has ready. EAGAIN means it wants more input and ends the loop
// normally; the end of the stream does so only when flushing, and counts as a failure between
// frames.
bool WebmWriter::drain(bool flushing, std::string& error) {
    for (;;) {
        const int received = avcodec_receive_packet(encoder_, packet_);
        if (received == AVERROR(EAGAIN) || (flushing && received == AVERROR_EOF)) {
            return true;
        }
        if (received < 0) {
            return fail("the encoder failed", received, error);
        }
        // From encoder ticks to the stream's: with a stream in milliseconds, frame 1 at 30 frames
        // per second goes from 1 to 33.
        av_packet_rescale_ts(packet_, encoder_->time_base, stream_->time_base);
        packet_->stream_index = stream_->index;
        // Takes over the packet's data and leaves packet_ blank, so the same packet serves the
        // next round.
        const int written = av_interleaved_write_frame(format_, packet_);
        if (written < 0) {
            return fail("a frame does not write", written, error);
        }
    }
}

bool WebmWriter::write(const cv::Mat& bgr, std::string& error) {
    if (encoder_ == nullptr || bgr.type() != CV_8UC3 || bgr.cols != encoder_->width ||
        bgr.rows != encoder_->height) {
        return fail("a frame of another size or kind", 0, error);
    }
    // The encoder may still hold a reference to the last frame's buffer; this gives frame_ a
    // buffer of its own before sws_scale overwrites it.
    if (av_frame_make_writable(frame_) < 0) {
        throw std::bad_alloc();
    }
    const uint8_t* source[1] = {bgr.data};
    // The stride is the Mat's own step, so rows with padding, or a view into a larger image,
    // convert correctly.
    const int stride[1] = {static_cast<int>(bgr.step)};
    sws_scale(convert_, source, stride, 0, bgr.rows, frame_->data, frame_->linesize);
    frame_->pts = next_++;
    const int sent = avcodec_send_frame(encoder_, frame_);
    if (sent < 0) {
        return fail("the encoder refused a frame", sent, error);
    }
    // Draining after each frame empties the encoder's output, so the next avcodec_send_frame is
    // not turned away with EAGAIN.
    return drain(false, error);
}

bool WebmWriter::finish(std::string& error) {
    if (encoder_ == nullptr || !headerWritten_) {
        return fail("nothing was opened", 0, error);
    }
    // A null frame starts the flush: the encoder gives up the frames it held back and takes no
    // more.
    const int sent = avcodec_send_frame(encoder_, nullptr);
    if (sent < 0) {
        return fail("the encoder does not drain", sent, error);
    }
    if (!drain(true, error)) {
        return false;
    }
    const int trailer = av_write_trailer(format_);
    if (trailer < 0) {
        return fail("its trailer does not write", trailer, error);
    }
    // Closing flushes the last buffered bytes, so a full disk may show only here. It comes before
    // close(), which would discard the result.
    const int closed = avio_closep(&format_->pb);
    if (closed < 0) {
        return fail("it does not close", closed, error);
    }
    close();
    return true;
}

}  // namespace fsc_video
