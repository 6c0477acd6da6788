// Input files: our BMP reader, our Quaver decoder, or FFmpeg.
#include "compressor/velutil/picture_input.h"
#include "compressor/velutil/reader_support.h"
#include "compressor/velutil/av_library.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "compressor/format/quaver_decoder.h"
#include "compressor/velutil/bmp_reader.h"
#include "compressor/velutil/regular_file.h"

namespace {

enum class Kind { bmp, quaver, av };

bool size_ok(int width, int height) {
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           int64_t(width) * height <= kMaxPicturePixels;
}

// A PAL8 frame of the given size with its buffers.
bool alloc_pal8(AVFrame* frame, int width, int height) {
    av_frame_unref(frame);
    frame->format = AV_PIX_FMT_PAL8;
    frame->width = width;
    frame->height = height;
    return av_frame_get_buffer(frame, 0) >= 0;
}

void set_palette(AVFrame* frame, const uint8_t* rgb, int entries) {
    auto* pal = reinterpret_cast<uint32_t*>(frame->data[1]);
    for (int i = 0; i < 256; ++i) {
        const uint8_t* c = &rgb[3 * (i < entries ? i : 0)];
        pal[i] = i < entries ? 0xFF000000u | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2] : 0xFF000000u;
    }
}

bool is_palettised(int format) {
    return format == AV_PIX_FMT_PAL8 || format == AV_PIX_FMT_GRAY8 || format == AV_PIX_FMT_MONOBLACK ||
           format == AV_PIX_FMT_MONOWHITE;
}

// Grey and 1-bit frames become PAL8 with a grey ramp or black and white, so that they can be
// copied like any palettised picture.
bool to_pal8(AVFrame* frame) {
    const int format = frame->format;
    if (format == AV_PIX_FMT_PAL8 || !is_palettised(format)) return true;
    AVFrame* out = av_frame_alloc();
    if (!out || !alloc_pal8(out, frame->width, frame->height)) {
        av_frame_free(&out);
        return false;
    }
    uint8_t ramp[768];
    for (int i = 0; i < 256; ++i)
        ramp[3 * i] = ramp[3 * i + 1] = ramp[3 * i + 2] = uint8_t(i);
    if (format == AV_PIX_FMT_MONOWHITE) ramp[0] = ramp[1] = ramp[2] = 255, ramp[3] = ramp[4] = ramp[5] = 0;
    if (format == AV_PIX_FMT_MONOBLACK) ramp[3] = ramp[4] = ramp[5] = 255;
    set_palette(out, ramp, 256);
    for (int y = 0; y < frame->height; ++y) {
        const uint8_t* in = frame->data[0] + ptrdiff_t(y) * frame->linesize[0];
        uint8_t* row = out->data[0] + ptrdiff_t(y) * out->linesize[0];
        if (format == AV_PIX_FMT_GRAY8)
            std::memcpy(row, in, size_t(frame->width));
        else
            for (int x = 0; x < frame->width; ++x)
                row[x] = (in[x >> 3] >> (7 - (x & 7))) & 1;
    }
    av_frame_copy_props(out, frame);
    av_frame_unref(frame);
    av_frame_move_ref(frame, out);
    av_frame_free(&out);
    return true;
}

bool read_prefix(const std::string& path, uint8_t* head, size_t size, size_t* got, std::string* error) {
    std::string why;
    FILE* f = OpenRegularStream(path, &why);
    if (!f) return FailWith(error, why);
    *got = std::fread(head, 1, size, f);
    std::fclose(f);
    return true;
}

bool read_whole(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    std::string why;
    FILE* f = OpenRegularStream(path, &why);
    if (!f) return FailWith(error, why);
    uint8_t chunk[65536];
    size_t n;
    bool ok = true;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        bytes->insert(bytes->end(), chunk, chunk + n);
        if (bytes->size() > (size_t(1) << 31)) {
            ok = FailWith(error, "file too large");
            break;
        }
    }
    if (ok && std::ferror(f)) ok = FailWith(error, "read error");
    std::fclose(f);
    return ok;
}

} // namespace

struct InputReader {
    Kind kind = Kind::av;
    std::string path;
    int delivered = 0;
    int frames = 0;
    // Quaver files
    quaver::QuaverDecoder quaver;
    std::vector<uint8_t> expanded;
    // FFmpeg
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* pending = nullptr; // the frame decoded by a validating open
    int stream = -1;
    bool draining = false;
    bool still = false;
    int sent = 0;       // frames of the stream handed to the decoder or passed over unread
    bool alone = false; // every frame decodes on its own
    std::shared_ptr<const InputEntries> entries;
};

namespace {

// The name of the format FFmpeg sees in the file's first bytes, or empty: tells a damaged
// file of a known kind from a file of no known kind.
std::string recognised_format(const std::string& path) {
    std::vector<uint8_t> head(4096 + AVPROBE_PADDING_SIZE, 0);
    size_t got = 0;
    if (!read_prefix(path, head.data(), 4096, &got, nullptr) || got == 0) return {};
    AVProbeData probe{};
    probe.filename = "";
    probe.buf = head.data();
    probe.buf_size = int(got);
    int score = 0;
    const AVInputFormat* format = Av().av_probe_input_format2(&probe, 1, &score);
    return format && score >= AVPROBE_SCORE_MAX / 4 ? format->name : std::string();
}

void close_av(InputReader* r) {
    if (!AvIsOpen()) return; // nothing of FFmpeg's was made
    Av().avcodec_free_context(&r->decoder);
    Av().avformat_close_input(&r->format);
    Av().av_packet_free(&r->packet);
}

// Opens the container and the decoder of its best video stream.
bool open_av(InputReader* r, InputInfo* info, std::string* error) {
    // The name is a file's name, whatever it holds: no protocol ("http:", "concat:", ...) and
    // no numbered pattern ("%03d") of FFmpeg's own may be read into it, since list files name
    // inputs too.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "pattern_type", "none", 0);
    // A stop asked for (a cancel) ends even a long read at once.
    r->format = Av().avformat_alloc_context();
    if (r->format) r->format->interrupt_callback = AVIOInterruptCB{StopCallback, nullptr};
    int ret = Av().avformat_open_input(&r->format, ("file:" + r->path).c_str(), nullptr, &options);
    av_dict_free(&options);
    if (ret >= 0) ret = Av().avformat_find_stream_info(r->format, nullptr);
    if (ret < 0) {
        const std::string known = recognised_format(r->path);
        if (!known.empty())
            return FailWith(error,
                            "the " + known + " file is damaged or truncated (" + AvErrorText(ret) + ")");
        return FailWith(error, "not a picture or video file this program reads (" + AvErrorText(ret) + ")");
    }
    const AVCodec* codec = nullptr;
    r->stream = Av().av_find_best_stream(r->format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (r->stream < 0 || !codec) return FailWith(error, "the file holds no picture this program can decode");
    const AVStream* st = r->format->streams[r->stream];
    r->decoder = Av().avcodec_alloc_context3(codec);
    r->packet = Av().av_packet_alloc();
    if (!r->decoder || !r->packet) return FailWith(error, "not enough memory");
    Av().avcodec_parameters_to_context(r->decoder, st->codecpar);
    const AVCodecDescriptor* about = Av().avcodec_descriptor_get(codec->id);
    r->alone = about && (about->props & AV_CODEC_PROP_INTRA_ONLY);
    if (!info) return true;
    info->width = st->codecpar->width;
    info->height = st->codecpar->height;
    info->palettised = is_palettised(st->codecpar->format);
    info->eight_bit = info->palettised || st->codecpar->codec_id == AV_CODEC_ID_GIF;
    info->kind = r->format->iformat->name;
    AVRational rate = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate
                                                                               : st->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) av_reduce(&info->rate_num, &info->rate_den, rate.num, rate.den, 1 << 30);
    for (unsigned i = 0; i < r->format->nb_streams; ++i)
        if (r->format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) info->has_sound = true;
    return true;
}

bool start_decoder(InputReader* r, std::string* error) {
    // Damage in a single picture is an error, not something to hide; videos are decoded as
    // leniently as players do.
    if (r->still) r->decoder->err_recognition |= AV_EF_CRCCHECK;
    // One decoding thread: the pictures are the same with any number, and the compressor
    // keeps both processors busy with its own work, so the decoder's extra threads would
    // only add their hand-overs to the processor time.
    r->decoder->thread_count = 1;
    const int ret = Av().avcodec_open2(r->decoder, r->decoder->codec, nullptr);
    return ret < 0 ? FailWith(error, "cannot start the decoder (" + AvErrorText(ret) + ")") : true;
}

// A JPEG picture ends with its EOI marker (FF D9), perhaps followed by a few stray bytes;
// decoders show a cut one without complaint.
bool jpeg_complete(const AVPacket* p) {
    const int from = p->size > 1024 ? p->size - 1024 : 0;
    for (int i = p->size - 2; i >= from; --i)
        if (p->data[i] == 0xFF && p->data[i + 1] == 0xD9) return true;
    return false;
}

// MPEG-4 Part 2: the coding type of the packet's video object plane (start code 00 00 01 B6,
// then two bits: 0 intra, 1 predicted, 2 bidirectional, 3 sprite), or -1 unless the packet
// holds exactly one.
int vop_type(const AVPacket* p) {
    int type = -1, planes = 0;
    for (int i = 0; i + 4 < p->size; ++i)
        if (p->data[i] == 0 && p->data[i + 1] == 0 && p->data[i + 2] == 1 && p->data[i + 3] == 0xB6) {
            type = p->data[i + 4] >> 6;
            ++planes;
            i += 3;
        }
    return planes == 1 ? type : -1;
}

// Collects the entries of an MPEG-4 Part 2 video while its packets are counted: every packet
// one plane, intra or predicted (no reordering, no sprites), the key frames intra, the times
// increasing. Anything else leaves the video without entries.
struct EntryScan {
    std::shared_ptr<InputEntries> entries;
    int64_t last = INT64_MIN;

    explicit EntryScan(AVCodecID codec) {
        if (codec == AV_CODEC_ID_MPEG4) entries = std::make_shared<InputEntries>();
    }
    void Add(const AVPacket* p, int frame) {
        if (!entries) return;
        const int type = vop_type(p);
        if (type < 0 || type > 1 || p->dts == AV_NOPTS_VALUE || p->dts <= last) {
            entries.reset();
            return;
        }
        last = p->dts;
        if (type == 0 && (p->flags & AV_PKT_FLAG_KEY)) {
            entries->frames.push_back(frame);
            entries->stamps.push_back(p->dts);
        }
    }
};

// Counts the frames by going through the packets once; a damaged packet or fewer packets
// than the file declares means the file was cut short.
bool count_frames(InputReader* r, int* frames, std::shared_ptr<const InputEntries>* entries, std::string* error) {
    int count = 0, all = 0, ret;
    bool jpeg_ends = true;
    const bool jpeg = r->decoder->codec_id == AV_CODEC_ID_MJPEG;
    EntryScan scan(r->decoder->codec_id);
    while ((ret = Av().av_read_frame(r->format, r->packet)) >= 0) {
        if (r->packet->stream_index == r->stream) {
            ++all;
            if (jpeg && r->packet->size > 0) jpeg_ends = jpeg_complete(r->packet);
            if (r->packet->flags & AV_PKT_FLAG_CORRUPT) {
                Av().av_packet_unref(r->packet);
                return FailWith(error,
                                "the file is damaged or truncated at frame " + std::to_string(count + 1));
            }
            if (r->packet->size > 0) scan.Add(r->packet, count++);
        }
        Av().av_packet_unref(r->packet);
        if (count > (1 << 22)) return FailWith(error, "too many frames");
    }
    if (ret != AVERROR_EOF)
        return FailWith(error, "the file cannot be read after frame " + std::to_string(count) + " (" +
                                   AvErrorText(ret) + ")");
    const AVStream* st = r->format->streams[r->stream];
    int64_t declared = st->nb_frames;
    std::string about;
    // Containers without a frame count may still say how long they last; allow for rounding
    // and uneven frame times.
    if (declared <= 0 && r->format->duration > 0 && st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0) {
        declared = av_rescale(r->format->duration, st->avg_frame_rate.num, int64_t(st->avg_frame_rate.den) * AV_TIME_BASE);
        about = "about ";
        if (all >= declared * 9 / 10 - 2) declared = 0;
    }
    if (declared > all)
        return FailWith(error, "the file ends after frame " + std::to_string(count) + " of " + about +
                                   std::to_string(declared) + " (truncated?)");
    if (count == 0) return FailWith(error, "the file holds no frames");
    if (count == 1 && !jpeg_ends)
        return FailWith(error, "the picture is truncated (its end marker is missing)");
    *frames = count;
    if (scan.entries && !scan.entries->frames.empty() && scan.entries->frames[0] == 0) *entries = scan.entries;
    return true;
}

int read_av(InputReader* r, AVFrame* frame, std::string* error) {
    for (;;) {
        int ret = Av().avcodec_receive_frame(r->decoder, frame);
        if (ret == 0) {
            if (!to_pal8(frame)) {
                FailWith(error, "not enough memory");
                return -1;
            }
            return 1;
        }
        if (ret == AVERROR_EOF) return 0;
        if (ret != AVERROR(EAGAIN)) {
            FailWith(error, "frame " + std::to_string(r->delivered + 1) + " cannot be decoded (" +
                                AvErrorText(ret) + ")");
            return -1;
        }
        if (r->draining) return 0;
        // Feed the next packet of the stream (empty packets are dropped frames: skipped).
        for (;;) {
            ret = Av().av_read_frame(r->format, r->packet);
            if (ret < 0) break;
            if (r->packet->stream_index == r->stream && r->packet->size > 0) break;
            Av().av_packet_unref(r->packet);
        }
        if (ret == AVERROR_EOF) {
            r->draining = true;
            ret = Av().avcodec_send_packet(r->decoder, nullptr);
        } else if (ret >= 0) {
            ret = Av().avcodec_send_packet(r->decoder, r->packet);
            Av().av_packet_unref(r->packet);
            ++r->sent;
        } else {
            FailWith(error, "the file cannot be read after frame " + std::to_string(r->delivered) + " (" +
                                AvErrorText(ret) + ")");
            return -1;
        }
        if (ret < 0 && ret != AVERROR_EOF) {
            FailWith(error, "frame " + std::to_string(r->delivered + 1) + " cannot be decoded (" +
                                AvErrorText(ret) + ")");
            return -1;
        }
    }
}

bool open_bmp(InputReader* r, InputInfo* info, std::string* error) {
    BmpPicture pic;
    if (!bmp_load(r->path.c_str(), &pic, error, true)) return false;
    info->width = pic.width;
    info->height = pic.height;
    info->frames = 1;
    info->palettised = info->eight_bit = true;
    info->kind = "BMP";
    return true;
}

int read_bmp(InputReader* r, AVFrame* frame, std::string* error) {
    if (r->delivered >= 1) return 0;
    BmpPicture pic;
    if (!bmp_load(r->path.c_str(), &pic, error)) return -1;
    if (!alloc_pal8(frame, pic.width, pic.height)) {
        FailWith(error, "not enough memory");
        return -1;
    }
    for (int y = 0; y < pic.height; ++y)
        std::memcpy(frame->data[0] + ptrdiff_t(y) * frame->linesize[0], &pic.pixels[size_t(y) * size_t(pic.width)],
                    size_t(pic.width));
    set_palette(frame, pic.palette, 256);
    return 1;
}

bool open_quaver(InputReader* r, InputInfo* info, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!read_whole(r->path, &bytes, error)) return false;
    std::string why;
    if (!quaver::QuaverOpen(r->quaver, std::move(bytes), why)) return FailWith(error, why);
    const quaver::QuaverHeaderInfo& h = r->quaver.header;
    info->width = int(h.width);
    info->height = int(quaver::QuaverDisplayHeight(h));
    info->frames = int(h.frame_count);
    info->palettised = info->eight_bit = true;
    info->kind = "Quaver";
    // Negative: a frame duration in 1/100000 s; positive: in milliseconds.
    const int64_t units = h.frame_rate < 0 ? 100000 : 1000;
    const int64_t duration = h.frame_rate < 0 ? -int64_t(h.frame_rate) : h.frame_rate;
    if (duration > 0) av_reduce(&info->rate_num, &info->rate_den, units, duration, 1 << 30);
    if (info->frames <= 0) return FailWith(error, "the Quaver file holds no frames");
    return true;
}

int read_quaver(InputReader* r, AVFrame* frame, std::string* error) {
    if (r->delivered >= r->frames) return 0;
    std::string why;
    if (!quaver::QuaverDecodeNext(r->quaver, why)) {
        FailWith(error, why);
        return -1;
    }
    quaver::QuaverExpandPicture(r->quaver, r->expanded);
    const int width = int(r->quaver.header.width);
    const int height = int(quaver::QuaverDisplayHeight(r->quaver.header));
    if (!alloc_pal8(frame, width, height)) {
        FailWith(error, "not enough memory");
        return -1;
    }
    for (int y = 0; y < height; ++y)
        std::memcpy(frame->data[0] + ptrdiff_t(y) * frame->linesize[0], &r->expanded[size_t(y) * size_t(width)],
                    size_t(width));
    uint8_t palette[768];
    for (int i = 0; i < 768; ++i)
        palette[i] = quaver::Palette6To8(r->quaver.palette[size_t(i)]);
    set_palette(frame, palette, 256);
    return 1;
}

} // namespace

void InputQuietLibraries() {
    av_log_set_level(AV_LOG_QUIET);
}

InputReader* InputOpen(const std::string& path, bool validate, InputInfo* info, std::string* error,
                       int known_frames, std::shared_ptr<const InputEntries> known_entries) {
    *info = InputInfo{};
    uint8_t head[16] = {};
    size_t got = 0;
    if (!read_prefix(path, head, sizeof head, &got, error)) return nullptr;
    auto* r = new InputReader;
    r->path = path;
    bool ok;
    bool is_bmp = false;
    std::string bmp_reason;
    if (got >= 4 && std::memcmp(head, "QVR4", 4) == 0) {
        r->kind = Kind::quaver;
        ok = open_quaver(r, info, error);
    } else {
        // Uncompressed 8-bit BMP pictures keep our own reader; any other BMP goes to FFmpeg.
        const bool bmp = got >= 2 && head[0] == 'B' && head[1] == 'M';
        ok = bmp && open_bmp(r, info, &bmp_reason);
        if (ok) {
            r->kind = Kind::bmp;
        } else {
            *info = InputInfo{};
            r->kind = Kind::av;
            if (!AvOpen(error)) {
                ok = false;
            } else if (known_frames > 0) {
                ok = open_av(r, info, error);
                info->frames = known_frames;
                info->entries = std::move(known_entries);
            } else {
                ok = open_av(r, info, error) && count_frames(r, &info->frames, &info->entries, error);
            }
            r->entries = info->entries;
            if (ok) {
                // Counting read the file to its end: start again for the frames.
                close_av(r);
                InputInfo again;
                r->still = info->frames == 1;
                ok = open_av(r, &again, error) && start_decoder(r, error);
            }
        }
        is_bmp = bmp;
    }
    if (ok && (info->width == 0 || info->height == 0))
        ok = FailWith(error, "the file is damaged or truncated (no picture size)");
    if (ok && !size_ok(info->width, info->height)) ok = FailWith(error, "bad picture size");
    // A single picture has no timing of its own.
    if (ok && info->frames == 1) info->rate_num = info->rate_den = 0;
    r->frames = info->frames;
    if (ok && validate) {
        AVFrame* first = av_frame_alloc();
        const int got_frame = first ? InputRead(r, first, error) : -1;
        if (got_frame == 0) ok = FailWith(error, "frame 1 cannot be decoded (the file may be truncated)");
        if (got_frame < 0) ok = false;
        if (ok) {
            r->pending = first;
            r->delivered = 0;
        } else {
            av_frame_free(&first);
        }
    }
    if (!ok) {
        // A file that calls itself a BMP and that our reader turned down for damage (not for
        // its depth or coding) is best explained by our reader's reason.
        if (is_bmp && error && bmp_reason.find("truncated") != std::string::npos) *error = bmp_reason;
        InputClose(r);
        return nullptr;
    }
    return r;
}

int InputRead(InputReader* r, AVFrame* frame, std::string* error) {
    av_frame_unref(frame);
    if (r->pending) {
        av_frame_move_ref(frame, r->pending);
        av_frame_free(&r->pending);
        ++r->delivered;
        return 1;
    }
    int got;
    switch (r->kind) {
    case Kind::bmp: got = read_bmp(r, frame, error); break;
    case Kind::quaver: got = read_quaver(r, frame, error); break;
    default: got = read_av(r, frame, error); break;
    }
    if (got == 1) {
        if (!size_ok(frame->width, frame->height)) {
            FailWith(error, "bad picture size in frame " + std::to_string(r->delivered + 1));
            return -1;
        }
        ++r->delivered;
    }
    return got;
}

namespace {

// The next packet of the stream with a picture in it, into r->packet: 1, 0 at the end, -1 on an
// error.
int next_stream_packet(InputReader* r) {
    for (;;) {
        const int ret = Av().av_read_frame(r->format, r->packet);
        if (ret == AVERROR_EOF) return 0;
        if (ret < 0) return -1;
        if (r->packet->stream_index == r->stream && r->packet->size > 0) return 1;
        Av().av_packet_unref(r->packet);
    }
}

// Frames that decode on their own: the next ones up to `target` are passed over unread, as
// long as the decoder holds none back. A packet that carries more than its picture (a new
// palette, changed parameters) is decoded all the same, for what it leaves behind.
bool drop_alone_frames(InputReader* r, int target, AVFrame* scratch, std::string* error) {
    while (r->delivered < target && !r->pending && !r->draining && r->sent == r->delivered) {
        const int got = next_stream_packet(r);
        if (got <= 0) return true; // the end (or damage) is met by reading on
        if (r->packet->side_data_elems > 0) {
            const int ret = Av().avcodec_send_packet(r->decoder, r->packet);
            Av().av_packet_unref(r->packet);
            ++r->sent;
            if (ret < 0 || InputRead(r, scratch, error) != 1) {
                if (ret < 0)
                    FailWith(error, "frame " + std::to_string(r->delivered + 1) + " cannot be decoded");
                return false;
            }
            continue;
        }
        Av().av_packet_unref(r->packet);
        ++r->sent;
        ++r->delivered;
    }
    return true;
}

// Starts the file again from its first frame.
bool restart_av(InputReader* r, std::string* error) {
    close_av(r);
    InputInfo again;
    r->draining = false;
    r->sent = r->delivered = 0;
    return open_av(r, &again, error) && start_decoder(r, error);
}

// Goes straight to the key frame `entry` (an index into r->entries): the decoder starts
// afresh with its packet. Should the file not land on that packet, it starts again from its
// first frame instead (reading on from there gives the same frames).
bool jump_to_entry(InputReader* r, size_t entry, std::string* error) {
    const int64_t stamp = r->entries->stamps[entry];
    bool landed = Av().av_seek_frame(r->format, r->stream, stamp, AVSEEK_FLAG_BACKWARD) >= 0;
    if (landed) {
        // Packets before the key frame (the file may land on an earlier one) are not needed.
        int got;
        while ((got = next_stream_packet(r)) == 1 && r->packet->dts != AV_NOPTS_VALUE && r->packet->dts < stamp)
            Av().av_packet_unref(r->packet);
        landed = got == 1 && r->packet->dts == stamp;
    }
    Av().avcodec_flush_buffers(r->decoder);
    r->draining = false;
    if (!landed) {
        Av().av_packet_unref(r->packet);
        return restart_av(r, error);
    }
    const int ret = Av().avcodec_send_packet(r->decoder, r->packet);
    Av().av_packet_unref(r->packet);
    r->sent = r->entries->frames[entry] + 1;
    r->delivered = r->entries->frames[entry];
    return ret >= 0 || FailWith(error, "frame " + std::to_string(r->delivered + 1) + " cannot be decoded");
}

} // namespace

int InputSkip(InputReader* r, int count, std::string* error) {
    const int start = r->delivered;
    const int target = start + std::max(count, 0);
    AVFrame* scratch = av_frame_alloc();
    if (!scratch) return FailWith(error, "not enough memory"), -1;
    bool ok = true;
    if (r->kind == Kind::av && target > start + 1 && !r->pending && !r->draining) {
        if (r->alone) {
            ok = drop_alone_frames(r, target, scratch, error);
        } else if (r->entries) {
            // The last key frame up to the target, when it lies ahead of the next frame.
            const std::vector<int>& keys = r->entries->frames;
            const auto after = std::upper_bound(keys.begin(), keys.end(), target);
            if (after != keys.begin() && *(after - 1) > r->delivered)
                ok = jump_to_entry(r, size_t(after - keys.begin() - 1), error);
        }
    }
    // The rest is decoded and thrown away.
    while (ok && r->delivered < target) {
        const int got = InputRead(r, scratch, error);
        if (got < 0) ok = false;
        if (got <= 0) break;
    }
    av_frame_free(&scratch);
    return ok ? r->delivered - start : -1;
}

void InputClose(InputReader* r) {
    if (!r) return;
    av_frame_free(&r->pending);
    close_av(r);
    delete r;
}
