// The sound chunk coder against FLAC: sizes, encoding and decoding speed on a set of test
// signals made at start-up with FFmpeg's sources (`ffmpeg -f lavfi`) and espeak-ng.
//
// For each signal the PCM is cut into chunks as the compressor paces them at 15 frames per
// second (the first chunk one second plus one frame, then one frame's worth, rounded up to
// 4 bytes) and coded losslessly; "ours" is the bytes of every chunk, headers (length word
// included) and the byte that keeps a compact chunk's length off a multiple of 4 included.
// The peer is FFmpeg's FLAC encoder and decoder (libavcodec, in this process, one
// thread), at compression levels 5 and 8; its size is its frames plus the 42 bytes of the
// smallest FLAC file's header ("fLaC" and the stream information), no padding or tags.
// Each signal runs three rounds in which ours and FLAC's encode and decode take turns; the
// times are the least processor time (all threads of the process) of the three.
//
// Counters per signal:
//   vs_flac8, vs_flac5   our bytes / FLAC's bytes (target: vs_flac8 at most 1)
//   payload_vs_flac8     the same without our chunk headers (length word, head byte, frames)
//   enc_x_realtime       seconds of sound our encoder codes per processor second (target:
//                        at least 200 for 44.1 kHz stereo)
//   flac8_enc_x_realtime the same for FLAC -8
//   dec_vs_ffmpeg        FFmpeg's FLAC decoding time (-5 stream) / ours (target: at least 1)
//   dec_x_realtime       seconds of sound our decoder decodes per processor second
//   lossless             1 when every chunk decoded to its PCM bit for bit
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "compressor/format/sound_decoder.h"
#include "compressor/velutil/sound_coder.h"

extern char** environ;

namespace {

constexpr int kSeconds = 30;
constexpr int kRounds = 3;
constexpr int kFramesPerSecond = 15;

std::string Scratch() {
    static std::string root = [] {
        char pattern[] = "/tmp/sound-bench-XXXXXX";
        return std::string(mkdtemp(pattern));
    }();
    return root;
}

// Runs a program with an argument vector (no shell); true when it exits with 0.
bool Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double CpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Signal {
    const char* name;
    int rate, channels, bits; // bits 8: stored unsigned; `wide` stores the same as 16-bit
    bool wide;
    std::vector<std::string> source; // ffmpeg input arguments, or {"speech"}
};

const char kSpeech[] =
    "The convoy leaves the harbour at first light. Three tanks take the bridge while the "
    "engineers clear the mines on the eastern road. Keep the harvesters away from the ridge "
    "until the artillery is in place, then move the main force through the valley and hold "
    "the refinery. Reinforcements arrive in twelve minutes; the airfield must be ours by "
    "then. Radar shows enemy units gathering north of the river, about forty vehicles, with "
    "light armour and a few rocket launchers. Commander, your orders are clear.";

std::vector<std::string> Lavfi(const std::string& graph) {
    return {"-f", "lavfi", "-i", graph};
}

std::string Dur() {
    return ":d=" + std::to_string(kSeconds);
}

const std::vector<Signal>& Signals() {
    static const std::vector<Signal> signals = {
        {"speech_22k_mono", 22050, 1, 16, false, {"speech"}},
        {"speech_11k_mono_8bit", 11025, 1, 8, false, {"speech"}},
        {"speech_44k_stereo", 44100, 2, 16, false, {"speech"}},
        {"chord_44k_stereo", 44100, 2, 16, false,
         Lavfi("aevalsrc=0.25*sin(2*PI*261.63*t)+0.2*sin(2*PI*329.63*t)+0.2*sin(2*PI*392*t)+0.05*sin(2*PI*"
               "523.25*t)|"
               "0.2*sin(2*PI*261.63*t+1)+0.25*sin(2*PI*329.63*t)+0.2*sin(2*PI*392*t+2)+0.05*sin(2*PI*783.99*"
               "t):s=44100" +
               Dur())},
        {"sweeps_44k_stereo", 44100, 2, 16, false,
         Lavfi("aevalsrc=0.7*sin(2*PI*(50*mod(t\\,5)+0.5*(4000/5)*mod(t\\,5)*mod(t\\,5)))|"
               "0.6*sin(2*PI*(100*mod(t\\,3)+0.5*(6000/3)*mod(t\\,3)*mod(t\\,3))):s=44100" +
               Dur())},
        {"tones_22k_stereo", 22050, 2, 16, false,
         Lavfi("aevalsrc=0.3*sin(2*PI*220*pow(2\\,floor(mod(t*4\\,12))/12)*t)*exp(-3*mod(t\\,0.25))"
               "+0.1*sin(6*PI*220*pow(2\\,floor(mod(t*4\\,12))/"
               "12)*t)*exp(-5*mod(t\\,0.25))+0.15*sin(2*PI*110*t)|"
               "0.25*sin(2*PI*330*pow(2\\,floor(mod(t*2\\,7))/"
               "12)*t)*exp(-2*mod(t\\,0.5))+0.15*sin(2*PI*110*t):s=22050" +
               Dur())},
        {"white_44k_stereo", 44100, 2, 16, false,
         Lavfi("anoisesrc=color=white:amplitude=0.5:seed=1:r=44100" + Dur())},
        {"pink_22k_mono", 22050, 1, 16, false,
         Lavfi("anoisesrc=color=pink:amplitude=0.5:seed=2:r=22050" + Dur())},
        {"low_entropy_noise_44k_mono", 44100, 1, 16, false,
         Lavfi("anoisesrc=color=white:amplitude=0.0005:seed=3:r=44100" + Dur())},
        {"silence_44k_stereo", 44100, 2, 16, false, Lavfi("anullsrc=r=44100:cl=stereo" + Dur())},
        {"clipped_square_11k_mono_8bit", 11025, 1, 8, false,
         Lavfi("aevalsrc=max(-1\\,min(1\\,3*sin(2*PI*220*t))):s=11025" + Dur())},
        {"sweep_11k_stereo_8bit", 11025, 2, 8, false,
         Lavfi("aevalsrc=0.8*sin(2*PI*(100*mod(t\\,4)+0.5*(2000/4)*mod(t\\,4)*mod(t\\,4)))|"
               "0.8*sin(2*PI*(150*mod(t\\,4)+0.5*(1500/4)*mod(t\\,4)*mod(t\\,4))):s=11025" +
               Dur())},
        {"sweep_11k_stereo_8bit_as_16bit", 11025, 2, 8, true,
         Lavfi("aevalsrc=0.8*sin(2*PI*(100*mod(t\\,4)+0.5*(2000/4)*mod(t\\,4)*mod(t\\,4)))|"
               "0.8*sin(2*PI*(150*mod(t\\,4)+0.5*(1500/4)*mod(t\\,4)*mod(t\\,4))):s=11025" +
               Dur())},
        {"clipped_square_22k_mono_8bit_as_16bit", 22050, 1, 8, true,
         Lavfi("aevalsrc=max(-1\\,min(1\\,3*sin(2*PI*330*t))):s=22050" + Dur())},
    };
    return signals;
}

// The signal's PCM as the compressor would hold it: 8-bit unsigned or 16-bit signed, interleaved.
// Empty when it could not be made.
std::vector<uint8_t> MakePcm(const Signal& s) {
    const std::string raw = Scratch() + "/" + s.name + ".raw";
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y"};
    if (s.source.size() == 1 && s.source[0] == "speech") {
        const std::string wav = Scratch() + "/speech.wav";
        if (!std::ifstream(wav) && !Run({"espeak-ng", "-s", "150", "-w", wav, kSpeech})) return {};
        // The speech again and again to the signal's length.
        args.insert(args.end(), {"-stream_loop", "-1", "-i", wav, "-t", std::to_string(kSeconds)});
    } else {
        args.insert(args.end(), s.source.begin(), s.source.end());
    }
    args.insert(args.end(), {"-ar", std::to_string(s.rate), "-ac", std::to_string(s.channels), "-f",
                             s.bits == 8 ? "u8" : "s16le", raw});
    if (!Run(args)) return {};
    std::ifstream f(raw, std::ios::binary);
    std::vector<uint8_t> pcm((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (!s.wide) return pcm;
    std::vector<uint8_t> wide;
    for (uint8_t v : pcm) { // as /B16 widens 8-bit sound
        const int16_t w = int16_t((int(v) - 128) * 256);
        wide.push_back(uint8_t(w));
        wide.push_back(uint8_t(uint16_t(w) >> 8));
    }
    return wide;
}

// Chunk sizes in frames as the compressor's sound pacing asks for them.
std::vector<uint32_t> PacedChunks(uint32_t frames, int rate, int frame_bytes) {
    const uint64_t bytes_per_second = uint64_t(rate) * frame_bytes;
    const uint64_t d = 100000 / kFramesPerSecond;
    std::vector<uint32_t> chunks;
    uint64_t delivered = 0;
    for (uint64_t i = 0; delivered < uint64_t(frames) * frame_bytes; ++i) {
        const uint64_t target = (i + 1) * d * bytes_per_second / 100000 + bytes_per_second;
        if (target <= delivered) continue;
        const uint64_t ask = (target - delivered + 3) / 4 * 4;
        const uint64_t take = std::min<uint64_t>(ask / frame_bytes, frames - delivered / frame_bytes);
        chunks.push_back(uint32_t(take));
        delivered += take * frame_bytes;
    }
    return chunks;
}

// The encoder's search; SOUND_BENCH_WINDOWS, SOUND_BENCH_ORDER and SOUND_BENCH_STEREO_MODES
// override the compressor's settings to measure what each choice is worth.
SoundSearch Search() {
    SoundSearch search;
    if (const char* v = std::getenv("SOUND_BENCH_WINDOWS")) search.windows = std::atoi(v);
    if (const char* v = std::getenv("SOUND_BENCH_ORDER")) search.max_lpc_order = std::atoi(v);
    if (const char* v = std::getenv("SOUND_BENCH_STEREO_MODES")) search.stereo_modes = std::atoi(v);
    return search;
}

struct FlacRun {
    size_t bytes = 0;
    double encode_cpu = 0;
    std::vector<std::vector<uint8_t>> packets;
    std::vector<uint8_t> extradata;
};

// FFmpeg's FLAC encoder at `level` on the whole signal (16-bit input; 8-bit sound widened, with
// the bits per sample said to be 8).
FlacRun FlacEncode(const Signal& s, const std::vector<int16_t>& samples, int level) {
    FlacRun run;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_FLAC);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->sample_rate = s.rate;
    ctx->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&ctx->ch_layout, s.channels);
    ctx->compression_level = level;
    ctx->thread_count = 1;
    ctx->bits_per_raw_sample = s.bits == 8 && !s.wide ? 8 : 16;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return run;
    }
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    const size_t total = samples.size() / s.channels;
    const double t0 = CpuSeconds();
    for (size_t at = 0;; at += ctx->frame_size) {
        if (at < total) {
            frame->nb_samples = int(std::min<size_t>(ctx->frame_size, total - at));
            frame->format = ctx->sample_fmt;
            av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
            av_frame_get_buffer(frame, 0);
            std::copy_n(samples.data() + at * s.channels, size_t(frame->nb_samples) * s.channels,
                        reinterpret_cast<int16_t*>(frame->data[0]));
            avcodec_send_frame(ctx, frame);
            av_frame_unref(frame);
        } else {
            avcodec_send_frame(ctx, nullptr);
        }
        while (avcodec_receive_packet(ctx, packet) == 0) {
            run.bytes += size_t(packet->size);
            run.packets.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet);
        }
        if (at >= total) break;
    }
    run.encode_cpu = CpuSeconds() - t0;
    run.bytes += 42; // "fLaC", the stream information block's header and body
    run.extradata.assign(ctx->extradata, ctx->extradata + ctx->extradata_size);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return run;
}

// FFmpeg's FLAC decoder over the packets; processor seconds, or -1 when it fails.
double FlacDecode(const Signal& s, const FlacRun& run, size_t& samples_out) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_FLAC);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->sample_rate = s.rate;
    av_channel_layout_default(&ctx->ch_layout, s.channels);
    ctx->thread_count = 1;
    ctx->extradata = static_cast<uint8_t*>(av_mallocz(run.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::copy(run.extradata.begin(), run.extradata.end(), ctx->extradata);
    ctx->extradata_size = int(run.extradata.size());
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return -1;
    }
    // Packets in FFmpeg's padded buffers, made before the clock starts.
    std::vector<AVPacket*> packets;
    for (const std::vector<uint8_t>& p : run.packets) {
        AVPacket* packet = av_packet_alloc();
        av_new_packet(packet, int(p.size()));
        std::copy(p.begin(), p.end(), packet->data);
        packets.push_back(packet);
    }
    AVFrame* frame = av_frame_alloc();
    samples_out = 0;
    const double t0 = CpuSeconds();
    for (AVPacket* packet : packets) {
        avcodec_send_packet(ctx, packet);
        while (avcodec_receive_frame(ctx, frame) == 0) {
            samples_out += size_t(frame->nb_samples);
            av_frame_unref(frame);
        }
    }
    const double cpu = CpuSeconds() - t0;
    for (AVPacket*& packet : packets)
        av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return cpu;
}

void BM_Sound(benchmark::State& state, const Signal* s) {
    const std::vector<uint8_t> pcm = MakePcm(*s);
    if (pcm.empty()) {
        state.SkipWithError("could not make the signal (are ffmpeg and espeak-ng installed?)");
        return;
    }
    const int bits = s->wide ? 16 : s->bits;
    const int frame_bytes = bits / 8 * s->channels;
    const uint32_t frames = uint32_t(pcm.size() / frame_bytes);
    const std::vector<uint32_t> chunks = PacedChunks(frames, s->rate, frame_bytes);
    std::vector<int16_t> wide(size_t{frames} * s->channels);
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] =
            bits == 16 ? int16_t(uint16_t(pcm[2 * i] | pcm[2 * i + 1] << 8)) : int16_t((pcm[i] - 128) * 256);
    quaver::SoundFormat format;
    format.rate = uint32_t(s->rate);
    format.bits = bits;
    format.channels = s->channels;

    double our_enc = 1e9, our_dec = 1e9, flac8_enc = 1e9, flac5_enc = 1e9, flac_dec = 1e9;
    size_t ours = 0, headers = 0, flac8 = 0, flac5 = 0;
    bool lossless = true;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            std::vector<std::vector<uint8_t>> coded(chunks.size());
            double t0 = CpuSeconds();
            size_t at = 0;
            for (size_t i = 0; i < chunks.size(); ++i) {
                SoundEncodeChunk(pcm.data() + at, chunks[i], bits, s->channels, 1, coded[i], Search());
                at += size_t{chunks[i]} * frame_bytes;
            }
            our_enc = std::min(our_enc, CpuSeconds() - t0);
            ours = 0;
            headers = 0;
            for (const auto& c : coded) {
                ours += c.size();
                quaver::SoundChunkHeader h;
                std::string why;
                if (quaver::ReadSoundChunkHeader(format, c.data(), c.size(), h, why)) headers += h.body;
            }

            const FlacRun f8 = FlacEncode(*s, wide, 8);
            flac8_enc = std::min(flac8_enc, f8.encode_cpu);
            flac8 = f8.bytes;

            std::vector<uint8_t> decoded;
            decoded.reserve(pcm.size());
            std::string error;
            t0 = CpuSeconds();
            for (const auto& c : coded)
                lossless = quaver::DecodeSoundChunk(format, c.data(), c.size(), decoded, error) && lossless;
            our_dec = std::min(our_dec, CpuSeconds() - t0);
            lossless = lossless && decoded == pcm;

            const FlacRun f5 = FlacEncode(*s, wide, 5);
            flac5_enc = std::min(flac5_enc, f5.encode_cpu);
            flac5 = f5.bytes;
            size_t flac_samples = 0;
            const double fd = FlacDecode(*s, f5, flac_samples);
            if (fd >= 0 && flac_samples == frames) flac_dec = std::min(flac_dec, fd);
        }
    }
    const double seconds = double(frames) / s->rate;
    state.counters["vs_flac8"] = double(ours) / double(flac8);
    state.counters["vs_flac5"] = double(ours) / double(flac5);
    state.counters["payload_vs_flac8"] = double(ours - headers) / double(flac8);
    state.counters["ours_bytes"] = double(ours);
    state.counters["flac8_bytes"] = double(flac8);
    state.counters["enc_x_realtime"] = seconds / our_enc;
    state.counters["flac8_enc_x_realtime"] = seconds / flac8_enc;
    state.counters["dec_vs_ffmpeg"] = flac_dec / our_dec;
    state.counters["dec_x_realtime"] = seconds / our_dec;
    state.counters["lossless"] = lossless ? 1 : 0;
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) state.counters["load_avg"] = load[0];
}

const bool kRegistered = [] {
    for (const Signal& s : Signals())
        benchmark::RegisterBenchmark((std::string("BM_Sound/") + s.name).c_str(), BM_Sound, &s)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace

BENCHMARK_MAIN();
