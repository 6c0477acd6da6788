// What the player's tests share: small Quaver files from the decoder tests' writer, the
// pictures and palettes a plain decode shows, PNG read-back, compressor runs in this process,
// and runs of the built program with a time limit.
#pragma once

#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "compressor/format/quaver_decoder.h"
#include "compressor/format/tests/quaver_test_writer.h"
#include "compressor/tests/quaver_fixture.h"

namespace player_test {

using quaver::BlockKind;
using quaver_test::ScratchDir;
using quaver_test::TestFile;
using quaver_test::TestFrame;
using quaver_test::AddFrame;
using quaver_test::RandomPalette6;

// A file of `frames` frames whose palette changes at every key frame (frame 0 and every
// fourth), optionally with a ring frame back to frame 0 (picture coded whole, palette chunk
// back to frame 0's). Frame 0 builds on the decoder's start: a third of its blocks are void
// (they show the all-0 start picture) and its palette chunk copies its upper half from the
// all-zero start palette, so a loop that does not start over from there shows it wrongly.
inline TestFile PaletteClip(std::size_t frames, bool ring, std::uint32_t seed = 5) {
    std::mt19937 rng(seed);
    TestFile file;
    file.frame_rate = -1000; // 10 ms a frame
    std::vector<std::uint8_t> first_palette;
    for (std::size_t i = 0; i < frames; ++i) {
        const bool key = i % 4 == 0;
        TestFrame& f = i == 0 ? AddFrame(file, {BlockKind::full, BlockKind::void_, BlockKind::mono}, rng)
                       : key  ? AddFrame(file, {BlockKind::full, BlockKind::mono, BlockKind::solid}, rng)
                              : AddFrame(file, {BlockKind::void_, BlockKind::half, BlockKind::double_}, rng);
        f.key = key;
        if (i == 0) {
            // 128 literals, then entries 128..255 copied from reference entries 192..255 twice.
            first_palette = RandomPalette6(rng);
            std::fill(first_palette.begin() + 384, first_palette.end(), 0);
            f.palette_chunk = {98};
            f.palette_chunk.insert(f.palette_chunk.end(), first_palette.begin(), first_palette.begin() + 384);
            f.palette_chunk.insert(f.palette_chunk.end(), {0x40 + 63, 192, 0x40 + 63, 192});
            f.palette_chunk.resize(98 * 4, 0);
        } else if (key) {
            f.palette_chunk = quaver_test::LiteralPaletteChunk(RandomPalette6(rng));
        }
    }
    if (ring) {
        TestFrame back = file.frames.front();
        back.key = false;
        back.kinds.assign(back.kinds.size(), BlockKind::full);
        back.palette_chunk = quaver_test::LiteralPaletteChunk(first_palette);
        file.frames.push_back(back);
        file.flags |= quaver::kFlagRingFrame;
    }
    return file;
}

struct Shown {
    std::vector<std::uint8_t> picture;
    std::vector<std::uint8_t> palette; // 6-bit
};

// What a plain decode from the start shows for every table entry.
inline std::vector<Shown> DecodeAll(const std::vector<std::uint8_t>& bytes) {
    quaver::QuaverDecoder d;
    std::string error;
    std::vector<Shown> out;
    EXPECT_TRUE(quaver::QuaverOpen(d, bytes, error)) << error;
    while (d.next_frame < d.frames.size()) {
        EXPECT_TRUE(quaver::QuaverDecodeNext(d, error)) << error;
        out.push_back({d.picture, {d.palette.begin(), d.palette.end()}});
    }
    return out;
}

inline quaver::QuaverDecoder Open(const std::vector<std::uint8_t>& bytes) {
    quaver::QuaverDecoder d;
    std::string error;
    EXPECT_TRUE(quaver::QuaverOpen(d, bytes, error)) << error;
    return d;
}

// An 8-bit palette PNG read back: its indices, top row first, and its palette.
struct IndexedPng {
    int width = 0, height = 0;
    std::vector<std::uint8_t> indices;
    std::vector<std::uint8_t> palette; // r, g, b per entry
};

inline bool ReadIndexedPng(const std::vector<std::uint8_t>& bytes, IndexedPng& out) {
    png_image probe{};
    probe.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&probe, bytes.data(), bytes.size())) return false;
    png_image_free(&probe);
    // The classic reader keeps the indices and the PLTE chunk as they are stored.
    struct Source {
        const std::vector<std::uint8_t>* bytes;
        std::size_t at;
    } source{&bytes, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, [](png_structp p, png_bytep data, png_size_t n) {
        auto* s = static_cast<Source*>(png_get_io_ptr(p));
        if (s->at + n > s->bytes->size()) png_error(p, "short");
        std::copy(s->bytes->begin() + s->at, s->bytes->begin() + s->at + n, data);
        s->at += n;
    });
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    bool ok = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE && png_get_bit_depth(png, info) == 8;
    if (ok) {
        out.width = static_cast<int>(png_get_image_width(png, info));
        out.height = static_cast<int>(png_get_image_height(png, info));
        png_bytepp rows = png_get_rows(png, info);
        out.indices.clear();
        for (int y = 0; y < out.height; ++y)
            out.indices.insert(out.indices.end(), rows[y], rows[y] + out.width);
        png_colorp entries = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &entries, &count);
        out.palette.clear();
        for (int i = 0; i < count; ++i)
            out.palette.insert(out.palette.end(), {entries[i].red, entries[i].green, entries[i].blue});
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return ok;
}

// ---- the built program -----------------------------------------------------------------

inline bool HasProgram(const char* name) {
    return quaver_test::fs::exists(std::string(TOOLSET_BIN_DIR) + "/" + name);
}

struct ProgramRun {
    int exit_code = -1; // -1: killed at the time limit or ended by a signal
    std::string out, err;
};

// Runs a program of the build with an argument vector, SDL's dummy video and audio drivers
// and no display, and kills it after `limit`.
inline ProgramRun RunPlayer(const std::vector<std::string>& args,
                            std::chrono::milliseconds limit = std::chrono::milliseconds(60000),
                            const char* program = "quaverplw") {
    ScratchDir scratch;
    const std::string out_file = scratch / "out", err_file = scratch / "err";
    std::string path = std::string(TOOLSET_BIN_DIR) + "/" + program;
    std::vector<std::string> words = args;
    std::vector<char*> argv{path.data()};
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_words;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("SDL_", 0) != 0 && v.rfind("DISPLAY=", 0) != 0 && v.rfind("WAYLAND_DISPLAY=", 0) != 0)
            env_words.push_back(v);
    }
    env_words.push_back("SDL_VIDEODRIVER=dummy");
    env_words.push_back("SDL_AUDIODRIVER=dummy");
    std::vector<char*> envp;
    for (std::string& w : env_words)
        envp.push_back(w.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ProgramRun r;
    pid_t pid = 0;
    if (posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), envp.data()) == 0) {
        const auto give_up = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > give_up) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                status = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (status != -1 && WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&fa);
    r.out = quaver_test::ReadFile(out_file);
    r.err = quaver_test::ReadFile(err_file);
    return r;
}

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    const std::string s = quaver_test::ReadFile(path);
    return {s.begin(), s.end()};
}

inline std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace player_test
