// SPDX-License-Identifier: Apache-2.0
// The simulated recording's sine track (see ToneTrack.h).
#include "io/ToneTrack.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <new>

#include "io/MediaReader.h"

namespace fsc_video {
namespace {

// Synthesises a sine, encodes it and muxes the packets into a container that the caller owns.
// add() has to succeed first, and the container's header has to be written before writeUntil(),
// which can then be called repeatedly with growing times; finish() comes last, since it drains the
// encoder. samples_ links the calls: it gives both the time stamp of the next frame and the phase
// of the sine.
constexpr int kSampleRate = 48000;    // Hz
constexpr double kFrequency = 440.0;  // Hz
constexpr double kAmplitude = 0.25;   // of full scale
constexpr int kBitRate = 96000;       // bits per second
constexpr double kTwoPi = 6.283185307179586;

}  // namespace

ToneTrack::~ToneTrack() {
    // stream_ is not freed here, because it belongs to the format context. The libav free
    // functions accept pointers that are still null, so this also works when add() stopped early.
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&encoder_);
}

bool ToneTrack::add(AVFormatContext* format, std::string& error) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (codec == nullptr) {
        error = "this FFmpeg has no AAC encoder for the audio track";
        return false;
    }
    encoder_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (encoder_ == nullptr || frame_ == nullptr || packet_ == nullptr) {
        throw std::bad_alloc();
    }
    encoder_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder_->sample_rate = kSampleRate;
    encoder_->bit_rate = kBitRate;
    encoder_->time_base = AVRational{1, kSampleRate};
    av_channel_layout_default(&encoder_->ch_layout, 1);
    if (format->oformat->flags & AVFMT_GLOBALHEADER) {
        // Such containers keep the codec's setup data in their own header; the flag has to be set
        // before avcodec_open2.
        encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    const int status = avcodec_open2(encoder_, codec, nullptr);
    if (status < 0) {
        error = "the AAC encoder does not open (" + libavReason(status) + ")";
        return false;
    }
    stream_ = avformat_new_stream(format, nullptr);
    if (stream_ == nullptr) {
        throw std::bad_alloc();
    }
    stream_->time_base = encoder_->time_base;
    avcodec_parameters_from_context(stream_->codecpar, encoder_);
    return true;
}

bool ToneTrack::send(AVFormatContext* format, AVFrame* frame, std::string& error) {
    int status = avcodec_send_frame(encoder_, frame);
    while (status >= 0) {
        status = avcodec_receive_packet(encoder_, packet_);
        // EAGAIN means that the encoder wants more input, EOF that a drain is complete; both are
        // the normal end.
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) {
            return true;
        }
        if (status < 0) {
            break;
        }
        // Writing the container's header may change the stream's time base, so it is read from the
        // stream for each packet.
        av_packet_rescale_ts(packet_, encoder_->time_base, stream_->time_base);
        packet_->stream_index = stream_->index;
        status = av_interleaved_write_frame(format, packet_);
    }
    error = "the audio track is not written (" + libavReason(status) + ")";
    return false;
}

bool ToneTrack::writeUntil(AVFormatContext* format, double seconds, std::string& error) {
    const int64_t until = static_cast<int64_t>(std::floor(std::max(seconds, 0.0) * kSampleRate));
    // Only whole encoder frames are made. With a frame size of 1024, 0.05 s gives 2400 samples:
    // two frames (2048) are written and the other 352 wait for a later call.
    while (samples_ + encoder_->frame_size <= until) {
        // The encoder may still hold a reference to the last frame's buffer, so a new one is
        // allocated instead of overwriting it.
        av_frame_unref(frame_);
        frame_->format = encoder_->sample_fmt;
        frame_->nb_samples = encoder_->frame_size;
        frame_->sample_rate = kSampleRate;
        av_channel_layout_copy(&frame_->ch_layout, &encoder_->ch_layout);
        if (av_frame_get_buffer(frame_, 0) < 0) {
            throw std::bad_alloc();
        }
        float* samples = reinterpret_cast<float*>(frame_->data[0]);
        for (int i = 0; i < frame_->nb_samples; ++i) {
            // Counted from the start of the track, so that the sine runs on without a jump between
            // frames.
            const double t = static_cast<double>(samples_ + i) / kSampleRate;
            samples[i] = static_cast<float>(kAmplitude * std::sin(kTwoPi * kFrequency * t));
        }
        frame_->pts = samples_;
        samples_ += frame_->nb_samples;
        if (!send(format, frame_, error)) {
            return false;
        }
    }
    return true;
}

bool ToneTrack::finish(AVFormatContext* format, double seconds, std::string& error) {
    // A null frame tells the encoder that no more input comes.
    return writeUntil(format, seconds, error) && send(format, nullptr, error);
}

}  // namespace fsc_video
