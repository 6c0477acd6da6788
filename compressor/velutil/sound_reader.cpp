// Reading an input's sound track through FFmpeg (libavformat, libavcodec, libswresample).
//
// The track is placed on the input's timeline, which starts at the first picture (the
// start of the video stream, else of the container): sample index i of the output plays at
// i / rate seconds. Each decoded frame's time stamp says where its samples belong; a gap
// of more than 40 ms is filled with silence and an overlap of more than that is dropped,
// so a damaged or skipped packet does not shift the rest of the sound against the
// pictures. Samples before the range's start are skipped, the range's end cuts the track.
#include "compressor/velutil/sound_reader.h"
#include "compressor/velutil/reader_support.h"
#include "compressor/velutil/av_library.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace {

// Time stamps within 40 ms of where the samples would fall anyway count as contiguous.
constexpr int kSyncToleranceDivisor = 25;

} // namespace

struct SoundReader {
    SoundReaderSpec spec;
    std::string name; // spec.name points at the caller's text; keep our own copy
    SoundReaderFormat out;
    int64_t start = 0;        // first sample index of the range
    int64_t end = INT64_MAX;  // sample index the range stops before
    int64_t tolerance = 0;    // samples

    // Decoding state; rebuilt by Restart.
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    int64_t t0 = 0; // timeline start, in the stream's time base
    bool flushing = false;
    bool track_done = false;
    // Input form the converter was set up for.
    int swr_rate = 0;
    int swr_format = -1;
    AVChannelLayout swr_layout{};

    // Converted samples waiting, in timeline order: `silence` frames first, then `queue`.
    int64_t pos = 0;     // timeline index of the next sample to be placed
    int64_t drop = 0;    // converted samples still to drop (an overlap)
    int64_t silence = 0; // frames of silence due before the queue
    std::vector<uint8_t> queue;
    size_t queue_read = 0;
    int64_t placed = 0; // samples placed inside the range in this pass (silence included)
    bool range_done = false;

    // Decode errors of this pass, for the report when nothing decodes at all.
    int decode_errors = 0;
    int64_t frames_decoded = 0;
    std::string last_error;
};

namespace {

void CloseDecoding(SoundReader& r) {
    if (!AvIsOpen()) return; // nothing of FFmpeg's was made
    Av().swr_free(&r.swr);
    av_channel_layout_uninit(&r.swr_layout);
    r.swr_rate = 0;
    r.swr_format = -1;
    av_frame_free(&r.frame);
    Av().av_packet_free(&r.packet);
    Av().avcodec_free_context(&r.codec);
    Av().avformat_close_input(&r.format);
}

// Opens the file and the decoder of its sound track from the beginning.
bool OpenDecoding(SoundReader& r, std::string& error) {
    // The name is a file's name, whatever it holds: no protocol of FFmpeg's own ("http:",
    // "concat:", ...) and no numbered pattern may be read into it.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "pattern_type", "none", 0);
    // A stop asked for (a cancel) ends even a long read at once.
    r.format = Av().avformat_alloc_context();
    if (r.format) r.format->interrupt_callback = AVIOInterruptCB{StopCallback, nullptr};
    int ret = Av().avformat_open_input(&r.format, ("file:" + r.name).c_str(), nullptr, &options);
    av_dict_free(&options);
    if (ret < 0) {
        error = "cannot be opened (" + AvErrorText(ret) + ")";
        return false;
    }
    ret = Av().avformat_find_stream_info(r.format, nullptr);
    if (ret < 0) {
        error = "cannot be read (" + AvErrorText(ret) + ")";
        return false;
    }
    const AVCodec* decoder = nullptr;
    r.stream = Av().av_find_best_stream(r.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (r.stream == AVERROR_STREAM_NOT_FOUND) {
        error = "has no sound track";
        return false;
    }
    if (r.stream < 0 || !decoder) {
        error = "has a sound track in a form that cannot be decoded";
        return false;
    }
    const AVStream* st = r.format->streams[r.stream];
    r.codec = Av().avcodec_alloc_context3(decoder);
    r.packet = Av().av_packet_alloc();
    r.frame = av_frame_alloc();
    if (!r.codec || !r.packet || !r.frame) {
        error = "cannot be read (out of memory)";
        return false;
    }
    ret = Av().avcodec_parameters_to_context(r.codec, st->codecpar);
    if (ret >= 0) ret = Av().avcodec_open2(r.codec, decoder, nullptr);
    if (ret < 0) {
        error = "has a sound track that cannot be decoded (" + AvErrorText(ret) + ")";
        return false;
    }
    // The timeline starts where the pictures start.
    const int video = Av().av_find_best_stream(r.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    int64_t start_us = r.format->start_time != AV_NOPTS_VALUE ? r.format->start_time : 0;
    if (video >= 0 && r.format->streams[video]->start_time != AV_NOPTS_VALUE)
        start_us = av_rescale_q(r.format->streams[video]->start_time, r.format->streams[video]->time_base,
                                AV_TIME_BASE_Q);
    r.t0 = av_rescale_q(start_us, AV_TIME_BASE_Q, st->time_base);
    r.flushing = false;
    r.track_done = false;
    return true;
}

// Places `count` converted frames (or silence when data is null) at the timeline position,
// keeping only what falls inside the range.
void Place(SoundReader& r, const uint8_t* data, int64_t count) {
    const int fs = r.out.frame_size;
    if (data && r.drop > 0) {
        const int64_t n = std::min(r.drop, count);
        r.drop -= n;
        data += n * fs;
        count -= n;
    }
    if (count <= 0 || r.range_done) return;
    const int64_t skip = std::clamp<int64_t>(r.start - r.pos, 0, count);
    const int64_t keep = std::clamp<int64_t>(r.end - (r.pos + skip), 0, count - skip);
    r.pos += skip + keep;
    if (r.pos >= r.end) r.range_done = true;
    if (keep == 0) return;
    r.placed += keep;
    if (!data) {
        // Silence goes before the queue; it is only added while the queue is empty.
        r.silence += keep;
        return;
    }
    const uint8_t* from = data + skip * fs;
    r.queue.insert(r.queue.end(), from, from + keep * fs);
}

// (Re)creates the converter for the frame's input form.
bool SetUpConverter(SoundReader& r, const AVFrame* f) {
    AVChannelLayout in{};
    if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&f->ch_layout) == 0)
        av_channel_layout_default(&in, std::max(1, f->ch_layout.nb_channels));
    else
        av_channel_layout_copy(&in, &f->ch_layout);
    if (r.swr && f->sample_rate == r.swr_rate && f->format == r.swr_format &&
        av_channel_layout_compare(&in, &r.swr_layout) == 0) {
        av_channel_layout_uninit(&in);
        return true;
    }
    // A change of input form within the track: what the old converter holds comes first.
    if (r.swr) {
        std::vector<uint8_t> tail(size_t(std::max(0, Av().swr_get_out_samples(r.swr, 0))) * r.out.frame_size);
        uint8_t* out[1] = {tail.data()};
        const int n = Av().swr_convert(r.swr, out, Av().swr_get_out_samples(r.swr, 0), nullptr, 0);
        if (n > 0) Place(r, tail.data(), n);
        Av().swr_free(&r.swr);
    }
    AVChannelLayout out_layout{};
    av_channel_layout_default(&out_layout, r.out.channels);
    const AVSampleFormat out_format = r.out.bits == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_U8;
    int ret = Av().swr_alloc_set_opts2(&r.swr, &out_layout, out_format, r.out.rate, &in, AVSampleFormat(f->format),
                                  f->sample_rate, 0, nullptr);
    if (ret >= 0) ret = Av().swr_init(r.swr);
    av_channel_layout_uninit(&out_layout);
    av_channel_layout_uninit(&r.swr_layout);
    r.swr_layout = in;
    r.swr_rate = f->sample_rate;
    r.swr_format = f->format;
    if (ret < 0) {
        Av().swr_free(&r.swr);
        r.last_error = "its samples cannot be converted (" + AvErrorText(ret) + ")";
        ++r.decode_errors;
        return false;
    }
    return true;
}

// Converts one decoded frame and places it where its time stamp says.
void TakeFrame(SoundReader& r, const AVFrame* f) {
    if (f->sample_rate <= 0 || f->nb_samples <= 0 || !SetUpConverter(r, f)) return;
    ++r.frames_decoded;
    const int64_t ts = f->best_effort_timestamp;
    if (ts != AV_NOPTS_VALUE) {
        const AVRational tb = r.format->streams[r.stream]->time_base;
        const int64_t at = av_rescale_q_rnd(ts - r.t0, tb, AVRational{1, r.out.rate},
                                            AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
        // Where this frame's samples fall without correction: after those placed, those
        // still held back inside the converter, less those about to be dropped.
        const int64_t expected = r.pos + Av().swr_get_delay(r.swr, r.out.rate) - r.drop;
        if (at > expected + r.tolerance)
            Place(r, nullptr, at - expected);
        else if (at < expected - r.tolerance)
            r.drop += expected - at;
    }
    const int room = Av().swr_get_out_samples(r.swr, f->nb_samples);
    if (room <= 0) return;
    std::vector<uint8_t> converted(size_t(room) * r.out.frame_size);
    uint8_t* out[1] = {converted.data()};
    const int n = Av().swr_convert(r.swr, out, room, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    if (n > 0) Place(r, converted.data(), n);
}

// Decodes until something is placed or the track ends. False at the end of the track.
bool DecodeMore(SoundReader& r) {
    while (!r.track_done) {
        int ret = Av().avcodec_receive_frame(r.codec, r.frame);
        if (ret == 0) {
            TakeFrame(r, r.frame);
            av_frame_unref(r.frame);
            return true;
        }
        if (ret != AVERROR(EAGAIN)) {
            // The end of the decoder's output: empty the converter.
            if (r.swr) {
                const int room = Av().swr_get_out_samples(r.swr, 0);
                if (room > 0) {
                    std::vector<uint8_t> tail(size_t(room) * r.out.frame_size);
                    uint8_t* out[1] = {tail.data()};
                    const int n = Av().swr_convert(r.swr, out, room, nullptr, 0);
                    if (n > 0) Place(r, tail.data(), n);
                }
            }
            r.track_done = true;
            return false;
        }
        if (r.flushing) { // cannot happen with a conforming decoder; do not spin
            r.track_done = true;
            return false;
        }
        ret = Av().av_read_frame(r.format, r.packet);
        if (ret < 0) {
            // End of file, or a read error, which ends the track the same way.
            Av().avcodec_send_packet(r.codec, nullptr);
            r.flushing = true;
            continue;
        }
        if (r.packet->stream_index == r.stream) {
            ret = Av().avcodec_send_packet(r.codec, r.packet);
            // A damaged packet is skipped; the time stamps keep the rest in place.
            if (ret < 0 && ret != AVERROR(EAGAIN)) {
                ++r.decode_errors;
                r.last_error = AvErrorText(ret);
            }
        }
        Av().av_packet_unref(r.packet);
    }
    return false;
}

// Back to the start of the range, decoding the file from its beginning again. False, with
// the sound ended, when the file cannot be opened again.
bool Restart(SoundReader& r) {
    CloseDecoding(r);
    r.pos = 0;
    r.drop = 0;
    r.placed = 0;
    r.range_done = false;
    std::string error;
    if (OpenDecoding(r, error)) return true;
    // The file went away or changed: the sound ends here for good.
    CloseDecoding(r);
    r.track_done = true;
    r.range_done = true;
    r.spec.ring = false;
    return false;
}

} // namespace

SoundReader* SoundReaderOpen(const SoundReaderSpec& spec, std::string& error) {
    // Our own messages say what went wrong; FFmpeg's notes on probing are noise here.
    if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);
    if (!AvOpen(&error)) return nullptr;
    auto* r = new SoundReader;
    r->spec = spec;
    r->name = spec.name ? spec.name : "";
    r->spec.name = r->name.c_str();
    if (!OpenDecoding(*r, error)) {
        SoundReaderClose(r);
        return nullptr;
    }
    const AVCodecParameters* par = r->format->streams[r->stream]->codecpar;
    const int in_channels = par->ch_layout.nb_channels;
    const bool in_8bit = par->format == AV_SAMPLE_FMT_U8 || par->format == AV_SAMPLE_FMT_U8P;
    r->out.rate = spec.rate > 0 ? spec.rate : par->sample_rate;
    r->out.bits = spec.bits > 0 ? spec.bits : (in_8bit ? 8 : 16);
    r->out.channels = spec.channels > 0 ? spec.channels : (in_channels == 1 ? 1 : 2);
    r->out.frame_size = r->out.bits / 8 * r->out.channels;
    // The header keeps the rate in 24 bits.
    if (r->out.rate <= 0 || r->out.rate > 0xFFFFFF || (r->out.bits != 8 && r->out.bits != 16) ||
        (r->out.channels != 1 && r->out.channels != 2)) {
        error = "has a sound track without a usable sample rate";
        SoundReaderClose(r);
        return nullptr;
    }
    r->tolerance = r->out.rate / kSyncToleranceDivisor;
    r->start = int64_t(spec.start_ms) * r->out.rate / 1000;
    if (spec.end_ms > spec.start_ms) r->end = int64_t(spec.end_ms) * r->out.rate / 1000;
    // Decode the first frame now, so that a track that cannot be decoded is reported here.
    while (r->frames_decoded == 0 && DecodeMore(*r)) {
    }
    if (r->frames_decoded == 0 && r->decode_errors > 0) {
        error = "has a sound track that cannot be decoded (" + r->last_error + ")";
        SoundReaderClose(r);
        return nullptr;
    }
    return r;
}

const SoundReaderFormat& SoundReaderGetFormat(const SoundReader* r) {
    return r->out;
}

uint32_t SoundReaderRead(SoundReader* r, uint8_t* out, uint32_t frames) {
    const int fs = r->out.frame_size;
    const uint8_t zero = r->out.bits == 8 ? 128 : 0;
    uint32_t done = 0;
    while (done < frames) {
        if (r->silence > 0) {
            const uint32_t n = uint32_t(std::min<int64_t>(r->silence, frames - done));
            std::memset(out + size_t{done} * fs, zero, size_t{n} * fs);
            r->silence -= n;
            done += n;
            continue;
        }
        if (r->queue_read < r->queue.size()) {
            const size_t n = std::min<size_t>((r->queue.size() - r->queue_read) / fs, frames - done);
            std::memcpy(out + size_t{done} * fs, r->queue.data() + r->queue_read, n * fs);
            r->queue_read += n * fs;
            done += uint32_t(n);
            continue;
        }
        r->queue.clear();
        r->queue_read = 0;
        if (!r->range_done && DecodeMore(*r)) continue;
        // The range or the track is over.
        if (!r->spec.ring) break;
        // With the ring flag a short track is made up to the range's length with silence,
        // so that the sound starts over in step with the pictures.
        if (!r->range_done && r->end != INT64_MAX && r->pos < r->end) {
            r->placed += r->end - std::max(r->pos, r->start);
            r->silence = r->end - std::max(r->pos, r->start);
            r->pos = r->end;
            r->range_done = true;
            continue;
        }
        if (r->placed == 0 || !Restart(*r)) break;
    }
    return done;
}

void SoundReaderClose(SoundReader* r) {
    if (!r) return;
    CloseDecoding(*r);
    delete r;
}
