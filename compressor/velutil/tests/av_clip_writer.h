// Writes small video and sound files for the tests through FFmpeg's muxers and encoders:
// raw BGR pictures and PCM sound in whatever container the name's extension picks (".avi",
// ".wav", ".nut"). Header-only so that every test program that needs a clip can include it.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <string>
#include <vector>

namespace av_test {

// Describes one test clip; the picture part and the sound part are independent, so a clip can hold
// pictures only, sound only, or both.
struct ClipSpec {
    // Pictures: none when frames is 0. Frame i is a horizontal ramp moved by 8 i pixels.
    int width = 32, height = 24, frames = 0, fps = 15;
    // Sound: none when pcm is empty. Interleaved samples: 8-bit unsigned or 16-bit signed.
    int rate = 22050, channels = 1, bits = 16;
    std::vector<uint8_t> pcm;
    // Moves the sound's timestamps: 500 ms at 22050 samples per second puts the first sample at
    // pts 11025.
    int64_t sound_start_ms = 0; // the first sound sample's time
};

// A tone with a little deterministic noise; `frames` sample frames.
inline std::vector<uint8_t> MakeTone(uint32_t frames, int bits, int channels, int rate, uint32_t seed = 1) {
    std::vector<uint8_t> pcm;
    // The generator state; the same seed always gives the same noise bytes.
    uint32_t s = seed;
    for (uint32_t n = 0; n < frames; ++n)
        for (int c = 0; c < channels; ++c) {
            // Steps a linear congruential generator once per sample, so channels and frames each
            // get their own noise value.
            s = s * 1664525u + 1013904223u;
            const double t = double(n) / rate;
            // A 330 Hz sine on channel 0 and a 440 Hz sine on channel 1 at amplitude 0.6, plus
            // noise from the top 12 bits of the state: (0..4095 - 2048) / 40000, at most about
            // 0.051, so v stays within about ±0.652.
            const double v = std::sin(2 * M_PI * (330 + 110 * c) * t) * 0.6 + (int32_t(s >> 20) - 2048) / 40000.0;
            if (bits == 16) {
                // ±0.652 x 30000 is at most about ±19560, inside int16_t; the low byte is pushed
                // first, as S16LE wants.
                const int16_t x = int16_t(std::lround(v * 30000));
                pcm.push_back(uint8_t(x));
                pcm.push_back(uint8_t(uint16_t(x) >> 8));
            } else {
                // Unsigned 8-bit samples centre on 128: 128 ± 0.652 x 120 stays within about
                // 50..206.
                pcm.push_back(uint8_t(std::lround(128 + v * 120)));
            }
        }
    return pcm;
}

namespace detail {

// Feeds one frame to the encoder (a null frame starts its flush) and writes every packet it has
// ready. Timestamps are moved from the encoder's time base to the stream's, since the muxer may
// change the stream's base when it writes the header. Returns false at the first refused send or
// write.
inline bool Send(AVFormatContext* oc, AVCodecContext* enc, AVStream* st, AVFrame* frame, AVPacket* pkt) {
    if (avcodec_send_frame(enc, frame) < 0) return false;
    while (avcodec_receive_packet(enc, pkt) == 0) {
        av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
        pkt->stream_index = st->index;
        if (av_interleaved_write_frame(oc, pkt) < 0) return false;
    }
    return true;
}

} // namespace detail

// Writes the clip; false when FFmpeg refuses any step.
inline bool WriteClip(const std::string& name, const ClipSpec& spec) {
    AVFormatContext* oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, nullptr, name.c_str()) < 0) return false;
    AVCodecContext* venc = nullptr;
    AVCodecContext* aenc = nullptr;
    AVStream* vst = nullptr;
    AVStream* ast = nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* vf = av_frame_alloc();
    AVFrame* af = av_frame_alloc();
    // Every later step is guarded by ok rather than by an early return, so the frees at the end
    // run on every path.
    bool ok = pkt && vf && af;
    if (ok && spec.frames > 0) {
        const AVCodec* c = avcodec_find_encoder(AV_CODEC_ID_RAWVIDEO);
        venc = avcodec_alloc_context3(c);
        venc->width = spec.width;
        venc->height = spec.height;
        venc->pix_fmt = AV_PIX_FMT_BGR24;
        venc->time_base = AVRational{1, spec.fps};
        vst = avformat_new_stream(oc, nullptr);
        ok = vst && avcodec_open2(venc, c, nullptr) >= 0 && avcodec_parameters_from_context(vst->codecpar, venc) >= 0;
        if (ok) vst->time_base = venc->time_base;
    }
    // Bytes per sample frame: 16-bit stereo gives 2 x 2 = 4.
    const int frame_bytes = spec.bits / 8 * spec.channels;
    if (ok && !spec.pcm.empty()) {
        const AVCodec* c = avcodec_find_encoder(spec.bits == 16 ? AV_CODEC_ID_PCM_S16LE : AV_CODEC_ID_PCM_U8);
        aenc = avcodec_alloc_context3(c);
        aenc->sample_rate = spec.rate;
        aenc->sample_fmt = spec.bits == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_U8;
        av_channel_layout_default(&aenc->ch_layout, spec.channels);
        aenc->time_base = AVRational{1, spec.rate};
        ast = avformat_new_stream(oc, nullptr);
        ok = ast && avcodec_open2(aenc, c, nullptr) >= 0 && avcodec_parameters_from_context(ast->codecpar, aenc) >= 0;
        if (ok) ast->time_base = aenc->time_base;
    }
    // Formats flagged AVFMT_NOFILE need no opened file.
    if (ok && !(oc->oformat->flags & AVFMT_NOFILE)) ok = avio_open(&oc->pb, name.c_str(), AVIO_FLAG_WRITE) >= 0;
    if (ok) ok = avformat_write_header(oc, nullptr) >= 0;

    // For example, 8820 bytes of 16-bit mono give 4410 sample frames.
    const int64_t sound_frames = spec.pcm.empty() ? 0 : int64_t(spec.pcm.size()) / frame_bytes;
    const int64_t sound_offset = spec.sound_start_ms * spec.rate / 1000;
    int64_t sound_sent = 0;
    // Sends sound in chunks of up to 1024 frames until `until` frames have gone out, capped at the
    // total. A chunk is not cut at `until`, so the sound can run up to 1023 frames ahead of it.
    // The loop only runs when pcm is non-empty, so aenc and ast are set whenever it does.
    auto send_sound_until = [&](int64_t until) {
        while (ok && sound_sent < std::min(until, sound_frames)) {
            const int n = int(std::min<int64_t>(1024, sound_frames - sound_sent));
            // Drops the previous chunk's buffer, so av_frame_get_buffer allocates a fresh one.
            av_frame_unref(af);
            af->nb_samples = n;
            af->format = aenc->sample_fmt;
            af->sample_rate = spec.rate;
            av_channel_layout_copy(&af->ch_layout, &aenc->ch_layout);
            ok = av_frame_get_buffer(af, 0) >= 0;
            if (!ok) break;
            std::memcpy(af->data[0], spec.pcm.data() + sound_sent * frame_bytes, size_t(n) * frame_bytes);
            // The encoder's time base is 1/rate, so pts counts samples from the offset.
            af->pts = sound_offset + sound_sent;
            ok = detail::Send(oc, aenc, ast, af, pkt);
            sound_sent += n;
        }
    };
    for (int i = 0; ok && i < spec.frames; ++i) {
        av_frame_unref(vf);
        vf->width = spec.width;
        vf->height = spec.height;
        vf->format = AV_PIX_FMT_BGR24;
        ok = av_frame_get_buffer(vf, 0) >= 0;
        if (!ok) break;
        for (int y = 0; y < spec.height; ++y)
            for (int x = 0; x < spec.width; ++x) {
                uint8_t* p = vf->data[0] + y * vf->linesize[0] + 3 * x;
                // The blue ramp wraps mod 256 and shifts 8 per frame, green rises per row, and red
                // carries the frame index.
                p[0] = uint8_t(x * 8 + i * 8);
                p[1] = uint8_t(y * 8);
                p[2] = uint8_t(128 + i);
            }
        vf->pts = i;
        ok = detail::Send(oc, venc, vst, vf, pkt);
        // After each picture, the sound catches up to the picture's end time. With rate 22050, fps
        // 15 and i = 0, that is 1470 sample frames minus the offset.
        send_sound_until(int64_t(i + 1) * spec.rate / spec.fps - sound_offset);
    }
    // Sends whatever sound is left after the last picture, or all of it when the clip has no
    // pictures.
    send_sound_until(sound_frames);
    // A null frame drains each encoder's remaining packets before the trailer.
    if (ok && venc) ok = detail::Send(oc, venc, vst, nullptr, pkt);
    if (ok && aenc) ok = detail::Send(oc, aenc, ast, nullptr, pkt);
    if (ok) ok = av_write_trailer(oc) >= 0;
    if (oc && oc->pb && !(oc->oformat->flags & AVFMT_NOFILE)) avio_closep(&oc->pb);
    avcodec_free_context(&venc);
    avcodec_free_context(&aenc);
    av_frame_free(&vf);
    av_frame_free(&af);
    av_packet_free(&pkt);
    avformat_free_context(oc);
    return ok;
}

} // namespace av_test
