/*
 * Encodes MediaFrame pictures, either packed RGB or palette indices, into a container file through
 * libavformat and libavcodec, with an optional 16-bit PCM sine-tone track, and encodes single
 * pictures to bare encoder output. WriteMedia opens the muxer and the encoders, writes the header,
 * then for each frame fills the shared AVFrame with fill_frame, passes it to encode, and adds the
 * sound samples that belong up to that frame's end. Afterwards it drains both encoders with null
 * frames and writes the trailer. Encoder owns its libav objects and frees them on scope exit, so
 * early returns release them; every failure goes through fail.
 */
#include "tools/media/media_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdio>
#include <cstring>

namespace test_media {

namespace {

// Turns a negative libav return code into its message, for the error strings.
std::string av_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Writes the message only when the caller passed an error pointer, and returns false so callers
// can write `return fail(...)` or `ok = fail(...)`.
bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// A named format wins; otherwise the codec's first listed format, or yuv420p when the codec lists
// none.
AVPixelFormat pick_format(const AVCodec* codec, const std::string& name) {
    if (!name.empty()) return av_get_pix_fmt(name.c_str());
    return codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
}

// Fills an allocated frame of the encoder's format from a media frame.
bool fill_frame(const MediaFrame& in, AVFrame* out, std::string* error) {
    const auto format = static_cast<AVPixelFormat>(out->format);
    // The encoder may still hold a reference to the previous frame's buffers; this gives the frame
    // its own buffers before they are overwritten.
    if (av_frame_make_writable(out) < 0) return fail(error, "frame not writable");
    const bool palettised_in = !in.indices.empty();
    if (format == AV_PIX_FMT_PAL8) {
        if (!palettised_in) return fail(error, "a pal8 encoder needs palettised frames");
        // Rows are copied one by one because the frame's linesize may be wider than the picture.
        for (int y = 0; y < in.height; ++y)
            std::memcpy(out->data[0] + size_t(y) * out->linesize[0], in.indices.data() + size_t(y) * in.width,
                        size_t(in.width));
        // PAL8 frames keep 256 native-endian 32-bit ARGB entries in data[1]; e.g. palette bytes
        // (10, 20, 30) become 0xFF0A141E.
        auto* pal = reinterpret_cast<uint32_t*>(out->data[1]);
        for (int i = 0; i < 256; ++i)
            pal[i] = 0xFF000000u | uint32_t(in.palette[3 * i]) << 16 | uint32_t(in.palette[3 * i + 1]) << 8 |
                     in.palette[3 * i + 2];
        return true;
    }
    // Everything else goes through swscale from rgb24 or pal8.
    std::vector<uint8_t> pal(1024);
    const uint8_t* src[4] = {};
    int src_stride[4] = {};
    AVPixelFormat src_format;
    if (palettised_in) {
        for (int i = 0; i < 256; ++i) {
            const uint32_t v = 0xFF000000u | uint32_t(in.palette[3 * i]) << 16 |
                               uint32_t(in.palette[3 * i + 1]) << 8 | in.palette[3 * i + 2];
            // memcpy keeps the native byte order of v, which is the layout swscale expects for a
            // PAL8 palette.
            std::memcpy(&pal[4 * size_t(i)], &v, 4);
        }
        src[0] = in.indices.data();
        src[1] = pal.data();
        // One byte per index, rows packed tightly; the palette plane needs no stride.
        src_stride[0] = in.width;
        src_format = AV_PIX_FMT_PAL8;
    } else {
        src[0] = in.rgb.data();
        // Packed RGB, 3 bytes per pixel, no row padding.
        src_stride[0] = in.width * 3;
        src_format = AV_PIX_FMT_RGB24;
    }
    // Same size in and out, so only the pixel format changes; a context is made and freed for each
    // frame.
    SwsContext* sws = sws_getContext(in.width, in.height, src_format, in.width, in.height, format,
                                     SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (!sws) return fail(error, std::string("no conversion to ") + av_get_pix_fmt_name(format));
    sws_scale(sws, src, src_stride, 0, in.height, out->data, out->linesize);
    sws_freeContext(sws);
    return true;
}

// Holds one encoder's context, reusable frame and packet. The free calls take null and reset the
// pointers, so a partly opened Encoder is also cleaned up.
struct Encoder {
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    ~Encoder() {
        avcodec_free_context(&context);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
};

// global_header is set when the muxer wants codec setup data in the container header rather than
// in the stream.
bool open_video_encoder(Encoder& e, const MediaSpec& spec, int width, int height, bool global_header,
                        std::string* error) {
    const AVCodec* codec = avcodec_find_encoder_by_name(spec.codec.c_str());
    if (!codec) return fail(error, "no encoder " + spec.codec);
    e.context = avcodec_alloc_context3(codec);
    e.context->width = width;
    e.context->height = height;
    // One time-base tick per frame, so the frame number serves as pts; e.g. 30000/1001 fps gives
    // ticks of 1001/30000 s.
    e.context->time_base = AVRational{spec.fps_den, spec.fps_num};
    e.context->framerate = AVRational{spec.fps_num, spec.fps_den};
    e.context->pix_fmt = pick_format(codec, spec.pixel_format);
    e.context->gop_size = spec.gop;
    if (spec.bit_rate) e.context->bit_rate = spec.bit_rate;
    // MJPEG is given full JPEG range.
    if (codec->id == AV_CODEC_ID_MJPEG) e.context->color_range = AVCOL_RANGE_JPEG;
    // Lets encoders marked experimental open.
    e.context->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    if (global_header) e.context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int r = avcodec_open2(e.context, codec, nullptr);
    if (r < 0) return fail(error, "cannot open encoder " + spec.codec + ": " + av_text(r));
    // One frame buffer of the encoder's format and size, refilled for every picture.
    e.frame = av_frame_alloc();
    e.frame->format = e.context->pix_fmt;
    e.frame->width = width;
    e.frame->height = height;
    if (av_frame_get_buffer(e.frame, 0) < 0) return fail(error, "no frame buffer");
    e.packet = av_packet_alloc();
    return true;
}

// Sends a frame (or null to drain) and writes the packets that come out.
bool encode(Encoder& e, AVFrame* frame, AVFormatContext* out, AVStream* stream, std::string* error) {
    // A null frame puts the encoder into draining mode.
    int r = avcodec_send_frame(e.context, frame);
    if (r < 0) return fail(error, "encoding failed: " + av_text(r));
    // Pulls every packet that is ready; EAGAIN means it needs more input, EOF means it is fully
    // drained, anything else is an error.
    while ((r = avcodec_receive_packet(e.context, e.packet)) == 0) {
        // The muxer may have changed the stream's time base when writing the header, so timestamps
        // are converted from encoder ticks.
        av_packet_rescale_ts(e.packet, e.context->time_base, stream->time_base);
        e.packet->stream_index = stream->index;
        // The muxer takes the packet's reference and leaves the packet blank for the next receive.
        r = av_interleaved_write_frame(out, e.packet);
        if (r < 0) return fail(error, "writing failed: " + av_text(r));
    }
    return r == AVERROR(EAGAIN) || r == AVERROR_EOF ? true : fail(error, "encoding failed: " + av_text(r));
}

bool open_sound_encoder(Encoder& e, const MediaSpec& spec, bool global_header, std::string* error) {
    // Uncompressed 16-bit little-endian PCM; one time-base tick per sample.
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
    e.context = avcodec_alloc_context3(codec);
    e.context->sample_rate = spec.sample_rate;
    e.context->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&e.context->ch_layout, spec.channels);
    e.context->time_base = AVRational{1, spec.sample_rate};
    if (global_header) e.context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int r = avcodec_open2(e.context, codec, nullptr);
    if (r < 0) return fail(error, "cannot open the sound encoder: " + av_text(r));
    e.frame = av_frame_alloc();
    e.packet = av_packet_alloc();
    return true;
}

// Sound samples from `first` on, a 440 Hz tone (the second channel an octave up).
bool put_sound(Encoder& e, int64_t first, int count, AVFormatContext* out, AVStream* stream,
               std::string* error) {
    // The sample count varies from call to call, so the old buffer is dropped and a new one of the
    // right size allocated.
    av_frame_unref(e.frame);
    e.frame->format = AV_SAMPLE_FMT_S16;
    av_channel_layout_copy(&e.frame->ch_layout, &e.context->ch_layout);
    e.frame->sample_rate = e.context->sample_rate;
    e.frame->nb_samples = count;
    if (av_frame_get_buffer(e.frame, 0) < 0) return fail(error, "no sound buffer");
    // Interleaved samples: sample i of channel c sits at i * channels + c.
    auto* s = reinterpret_cast<int16_t*>(e.frame->data[0]);
    const int channels = e.context->ch_layout.nb_channels;
    // Channel c plays 440 * (c + 1) Hz at amplitude 8000; the phase comes from the absolute sample
    // number first + i, so the tone runs on without jumps across calls.
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < channels; ++c)
            s[i * channels + c] =
                int16_t(8000 * std::sin(2 * M_PI * 440 * (c + 1) * double(first + i) / e.context->sample_rate));
    // pts counts samples, matching the 1/sample_rate time base.
    e.frame->pts = first;
    return encode(e, e.frame, out, stream, error);
}

} // namespace

bool WriteMedia(const std::string& path, const MediaSpec& spec, const std::vector<MediaFrame>& frames,
                std::string* error) {
    if (frames.empty()) return fail(error, "no frames");
    AVFormatContext* out = nullptr;
    int r = avformat_alloc_output_context2(&out, nullptr, spec.container.c_str(), path.c_str());
    if (r < 0 || !out) return fail(error, "no muxer " + spec.container);
    const bool global_header = (out->oformat->flags & AVFMT_GLOBALHEADER) != 0;
    Encoder video, sound;
    // The picture size comes from frames[0]. After a failure ok stays false, so later steps are
    // skipped while the closing steps at the end still run.
    bool ok = open_video_encoder(video, spec, frames[0].width, frames[0].height, global_header, error);
    AVStream* video_stream = nullptr;
    AVStream* sound_stream = nullptr;
    if (ok) {
        video_stream = avformat_new_stream(out, nullptr);
        avcodec_parameters_from_context(video_stream->codecpar, video.context);
        video_stream->time_base = video.context->time_base;
        video_stream->avg_frame_rate = video.context->framerate;
    }
    if (ok && spec.sample_rate) {
        ok = open_sound_encoder(sound, spec, global_header, error);
        if (ok) {
            sound_stream = avformat_new_stream(out, nullptr);
            avcodec_parameters_from_context(sound_stream->codecpar, sound.context);
            sound_stream->time_base = sound.context->time_base;
        }
    }
    // Muxers flagged AVFMT_NOFILE do their own I/O and get no file opened here.
    if (ok && !(out->oformat->flags & AVFMT_NOFILE)) {
        r = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE);
        if (r < 0) ok = fail(error, "cannot create " + path + ": " + av_text(r));
    }
    if (ok) {
        r = avformat_write_header(out, nullptr);
        if (r < 0) ok = fail(error, "cannot write the header: " + av_text(r));
    }
    int64_t samples_done = 0;
    for (size_t i = 0; ok && i < frames.size(); ++i) {
        ok = fill_frame(frames[i], video.frame, error);
        video.frame->pts = int64_t(i);
        ok = ok && encode(video, video.frame, out, video_stream, error);
        if (ok && sound_stream) {
            // Samples due by the end of frame i, computed from running totals so rounding never
            // drifts; e.g. 44100 Hz at 30000/1001 fps gives 1471 for frame 0, then 2942 for frame
            // 1, so 1471 more.
            const int64_t until = int64_t(i + 1) * spec.sample_rate * spec.fps_den / spec.fps_num;
            ok = put_sound(sound, samples_done, int(until - samples_done), out, sound_stream, error);
            samples_done = until;
        }
    }
    // Drains the video encoder first, then the sound encoder.
    ok = ok && encode(video, nullptr, out, video_stream, error);
    if (ok && sound_stream) ok = encode(sound, nullptr, out, sound_stream, error);
    if (ok) {
        r = av_write_trailer(out);
        if (r < 0) ok = fail(error, "cannot finish the file: " + av_text(r));
    }
    // Closes the file after a failure too.
    if (!(out->oformat->flags & AVFMT_NOFILE)) avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}

// Encodes one frame without a container and writes the packets' bytes, concatenated, as the whole
// file.
bool WritePicture(const std::string& path, const std::string& codec_name, const std::string& pixel_format,
                  const MediaFrame& frame, std::string* error) {
    MediaSpec spec;
    spec.codec = codec_name;
    spec.pixel_format = pixel_format;
    Encoder e;
    if (!open_video_encoder(e, spec, frame.width, frame.height, false, error)) return false;
    if (!fill_frame(frame, e.frame, error)) return false;
    e.frame->pts = 0;
    int r = avcodec_send_frame(e.context, e.frame);
    // Flushes at once so encoders that hold frames back still give their packet.
    if (r >= 0) r = avcodec_send_frame(e.context, nullptr);
    std::vector<uint8_t> bytes;
    while (r >= 0 && (r = avcodec_receive_packet(e.context, e.packet)) == 0) {
        bytes.insert(bytes.end(), e.packet->data, e.packet->data + e.packet->size);
        av_packet_unref(e.packet);
    }
    // The loop ends at EOF or an error; no bytes at all is reported with the last code.
    if (bytes.empty()) return fail(error, "the encoder gave nothing: " + av_text(r));
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return fail(error, "cannot create " + path);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The file is closed before the result is decided, so a failing close also counts as a write
    // failure.
    return std::fclose(f) == 0 && written ? true : fail(error, "cannot write " + path);
}

// Frame t of a moving test scene: the colour fields and windows slide by (2t, t) in 320-wide
// units, and the disc's centre moves left by t. Channels stay within 28..230, so no clamping is
// needed.
MediaFrame ColourFrame(int width, int height, int t) {
    MediaFrame f;
    f.width = width;
    f.height = height;
    f.rgb.resize(size_t(width) * height * 3);
    // Coordinates of a 320-wide picture, so that every size shows the same scene.
    const double k = 320.0 / width;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double u = x * k + 2 * t, v = y * k + t;
            double r = 128 + 100 * std::sin(u / 23 + v / 37), g = 128 + 100 * std::sin(v / 19 - u / 51),
                   b = 128 + 90 * std::cos((u + v) / 29);
            if (std::fmod(u, 80) < 30 && std::fmod(v, 60) < 20) r = 230, g = 220, b = 40;
            if (std::hypot(x * k - 200 + t, y * k - 120) < 40) r = 40, g = 60, b = 200;
            uint8_t* p = &f.rgb[(size_t(y) * width + x) * 3];
            p[0] = uint8_t(std::lround(r));
            p[1] = uint8_t(std::lround(g));
            p[2] = uint8_t(std::lround(b));
        }
    return f;
}

// Index x + 3y + seed, wrapping at 256. The palette's red rises with the index, so all 256 entries
// are distinct colours.
MediaFrame IndexedFrame(int width, int height, int seed) {
    MediaFrame f;
    f.width = width;
    f.height = height;
    f.indices.resize(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            f.indices[size_t(y) * width + x] = uint8_t(x + 3 * y + seed);
    f.palette.resize(768);
    for (int i = 0; i < 256; ++i) {
        f.palette[3 * i] = uint8_t(i);
        f.palette[3 * i + 1] = uint8_t(255 - i);
        f.palette[3 * i + 2] = uint8_t((i * 37) & 0xFF);
    }
    return f;
}

} // namespace test_media
