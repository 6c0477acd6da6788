/*
 * Builds a complete Quaver file for the decoder's tests by running every frame through EmitFrame
 * twice. In the first pass the Sink only gathers symbol counts in four Huffman coders. After the
 * coders' trees are written, the second pass sends the same symbols, plus raw mode bits, through
 * those coders into one VELFILE. The header, the frame size table and the frame type table are
 * written first as zeros and then rewritten at position 0 once the sizes are known. FillBlock,
 * AddFrame and the palette and sound helpers make pictures and chunks whose blocks their chosen
 * kinds represent exactly.
 */
#include "quaver_test_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "compressor/velutil/velutil_file.h"
#include "compressor/velutil/velutil_huff.h"

namespace quaver_test {
namespace {

using quaver::BlockKind;

// Lets one EmitFrame walk serve both passes. Because the same code produces both symbol streams,
// the encode pass sends exactly the symbols whose counts built the trees.
struct Sink {
    // Indexed by the anonymous enum below: kMonoMap, kMonoColour, kFull, kType.
    HUFFCODER* coder[4]; // mono map, mono colour, full, type
    VELFILE* out;
    bool encode;
    // In the encode pass HuffEncode must return 1 for every symbol. In the statistics pass the
    // value is only counted.
    void symbol(int c, std::uint32_t v) {
        if (encode)
            EXPECT_EQ(HuffEncode(coder[c], v), 1);
        else
            HuffAddStat(coder[c], v);
    }
    // Raw bits have no coder to count them, so the statistics pass drops them and only the encode
    // pass writes them.
    void bits(std::uint32_t v, int n) {
        if (encode) VELFilePutBits(out, v, n);
    }
};

enum { kMonoMap, kMonoColour, kFull, kType };

// Packs two pixels into one 16-bit symbol, lo in the low byte: Pair(0x12, 0x34) is 0x3412.
std::uint32_t Pair(std::uint8_t lo, std::uint8_t hi) {
    return lo | (std::uint32_t{hi} << 8);
}

// Blocks are 4x4 and numbered row-major, so px maps block b and pixel (x, y) to a picture index.
// With width 16, per_row is 4, block 5 is block row 1, column 1, and px(5, 2, 3) = (4 + 3) * 16 +
// 4 + 2 = 118.
void EmitFrame(const TestFile& file, const TestFrame& frame, Sink& sink) {
    const std::uint32_t w = file.width, per_row = w / 4;
    // Truncating division leaves any columns or rows beyond a multiple of 4 out of the coded
    // blocks.
    const std::uint32_t count = per_row * (file.height / 4);
    auto px = [&](std::uint32_t b, int x, int y) {
        return frame.picture[(b / per_row * 4 + y) * w + b % per_row * 4 + x];
    };
    std::uint32_t b = 0;
    while (b < count) {
        const BlockKind kind = frame.kinds[b];
        // A run grows while the next block has the same kind. Solid blocks also need the same
        // top-left colour, because that colour travels in the type code.
        std::uint32_t run = 1;
        while (b + run < count && frame.kinds[b + run] == kind &&
               (kind != BlockKind::solid || px(b + run, 0, 0) == px(b, 0, 0)))
            ++run;
        // Each pass of this loop takes one piece of n blocks from the run, where n comes from
        // kRunTable at the index RunPieceIndex gives. Every piece gets its own type code followed
        // by the data of its blocks.
        while (run > 0) {
            const int index = quaver::RunPieceIndex(run);
            const std::uint32_t n = quaver::kRunTable[index];
            run -= n;
            switch (kind) {
            case BlockKind::mono:
                sink.symbol(kType, quaver::MakeTypeCode(quaver::kTypeMono, index));
                break;
            // Void blocks carry nothing after the type code; the second switch's default writes no
            // block data for them.
            case BlockKind::void_:
                sink.symbol(kType, quaver::MakeTypeCode(quaver::kTypeVoid, index));
                break;
            case BlockKind::solid:
                // The colour is read from the piece's first block; the run test above made it
                // equal in every block of the run.
                sink.symbol(kType, quaver::MakeTypeCode(quaver::kTypeSolid, index, px(b, 0, 0)));
                break;
            default:
                // Full, double_ and half share the multi type code and are told apart by the raw
                // mode bits written right after it. Half writes a 0 bit and then a 1 bit.
                sink.symbol(kType, quaver::MakeTypeCode(quaver::kTypeMulti, index));
                if (kind == BlockKind::full) sink.bits(quaver::kModeFullValue, quaver::kModeFullBits);
                if (kind == BlockKind::double_) sink.bits(quaver::kModeDoubleValue, quaver::kModeDoubleBits);
                if (kind == BlockKind::half) {
                    sink.bits(0, 1);
                    sink.bits(1, 1);
                }
            }
            // Writes the data of this piece's n blocks, advancing the shared b so the outer loop
            // resumes after the piece.
            for (std::uint32_t end = b + n; b < end; ++b) {
                switch (kind) {
                case BlockKind::mono: {
                    // The top-left pixel is lo, so bit 0 of the mask is never set. Each other
                    // pixel that differs becomes hi and sets bit k for pixel (k & 3, k >> 2). A
                    // block of one colour gives hi == lo and mask 0.
                    const std::uint8_t lo = px(b, 0, 0);
                    std::uint8_t hi = lo;
                    std::uint32_t mask = 0;
                    for (int k = 0; k < 16; ++k) {
                        const std::uint8_t v = px(b, k & 3, k >> 2);
                        if (v != lo) hi = v, mask |= 1u << k;
                    }
                    sink.symbol(kMonoColour, Pair(lo, hi));
                    sink.symbol(kMonoMap, mask);
                    break;
                }
                case BlockKind::full:
                    // Each row goes out as two pairs, the right pair (x 2 and 3) before the left
                    // pair (x 0 and 1).
                    for (int y = 0; y < 4; ++y) {
                        sink.symbol(kFull, Pair(px(b, 2, y), px(b, 3, y)));
                        sink.symbol(kFull, Pair(px(b, 0, y), px(b, 1, y)));
                    }
                    break;
                case BlockKind::double_:
                    // One pixel from each 2x2 quarter (its top-left), packed as two pairs: the top
                    // quarters, then the bottom quarters.
                    sink.symbol(kFull, Pair(px(b, 0, 0), px(b, 2, 0)));
                    sink.symbol(kFull, Pair(px(b, 0, 2), px(b, 2, 2)));
                    break;
                case BlockKind::half:
                    // Only rows 0 and 2 are coded, each as its right pair and then its left pair.
                    // FillBlock's half blocks repeat them in rows 1 and 3.
                    sink.symbol(kFull, Pair(px(b, 2, 0), px(b, 3, 0)));
                    sink.symbol(kFull, Pair(px(b, 0, 0), px(b, 1, 0)));
                    sink.symbol(kFull, Pair(px(b, 2, 2), px(b, 3, 2)));
                    sink.symbol(kFull, Pair(px(b, 0, 2), px(b, 1, 2)));
                    break;
                default:
                    break;
                }
            }
        }
    }
    // Called on all four coders at the end of every frame in both passes, so the encode pass
    // follows the same per-frame sequence the counts came from.
    for (HUFFCODER* c : sink.coder)
        HuffInitLasts(c);
}

// Little-endian: 0x01020304 is written as 04 03 02 01.
void PutLE32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace

std::vector<std::uint8_t> WriteTestFile(const TestFile& file) {
    // One name per process: ctest runs tests of several programs at once.
    const std::string path = ::testing::TempDir() + "quaver_test_writer_" + std::to_string(getpid()) + ".qvr";
    // EXPECT_NE does not stop the test, so the calls below still run on a failed create.
    VELFILE* out = VELFileCreate(65536, path.c_str());
    EXPECT_NE(out, nullptr);
    // Starts in counting mode.
    Sink sink{{}, out, false};
    for (HUFFCODER*& c : sink.coder) {
        c = HuffOpen(0);
        HuffSetOutput(c, out);
        HuffInitStats(c);
    }
    // Statistics pass: the counts cover every frame before any tree is built.
    for (const TestFrame& f : file.frames)
        EmitFrame(file, f, sink);

    const std::size_t n = file.frames.size();
    std::vector<std::uint8_t> header(quaver::kHeaderSize, 0);
    std::memcpy(header.data(), quaver::kSignature, 4);
    PutLE32(&header[quaver::kHdrWidth], file.width);
    PutLE32(&header[quaver::kHdrHeight], file.height);
    const bool ring = file.flags & quaver::kFlagRingFrame;
    // When the ring-frame flag is set, the last frame in frames is the ring frame and is left out
    // of the count.
    PutLE32(&header[quaver::kHdrFrameCount], static_cast<std::uint32_t>(n - (ring ? 1 : 0)));
    PutLE32(&header[quaver::kHdrFrameRate], static_cast<std::uint32_t>(file.frame_rate));
    PutLE32(&header[quaver::kHdrFlags], file.flags);
    PutLE32(&header[quaver::kHdrSoundWords], file.sound_word);
    // The size and type tables go out as zero placeholders so that everything after them sits at
    // its final position. They are filled during the encode pass and rewritten at the end.
    std::vector<std::uint8_t> sizes(4 * n, 0), types(n, 0);
    VELFilePut(out, header.data(), header.size());
    VELFilePut(out, sizes.data(), sizes.size());
    VELFilePut(out, types.data(), types.size());
    // p0 marks the start of the tree area that HuffStartEncode writes into, in the order mono map,
    // mono colour, full, type.
    const std::int64_t p0 = VELFileGetPos(out);
    const std::uint32_t offsets[4] = {quaver::kHdrMonoMapTree, quaver::kHdrMonoColourTree,
                                      quaver::kHdrFullTree, quaver::kHdrTypeTree};
    for (int c = 0; c < 4; ++c)
        PutLE32(&header[offsets[c]], static_cast<std::uint32_t>(HuffStartEncode(sink.coder[c])));
    // The tree area is byte-aligned and zero-padded to kTreeAreaAlign. Its recorded size, measured
    // from p0, includes that padding.
    VELFileByteAlign(out);
    while (VELFileGetPos(out) % quaver::kTreeAreaAlign)
        VELFilePut8(out, 0);
    PutLE32(&header[quaver::kHdrTreeAreaSize], static_cast<std::uint32_t>(VELFileGetPos(out) - p0));

    sink.encode = true;
    std::uint32_t largest_sound = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const TestFrame& f = file.frames[i];
        // A frame's size covers, in this order, its palette chunk, its sound chunk, its coded
        // blocks and its alignment padding.
        const std::int64_t start = VELFileGetPos(out);
        if (!f.palette_chunk.empty()) {
            VELFilePut(out, f.palette_chunk.data(), f.palette_chunk.size());
            types[i] |= quaver::kFrameTypePalette;
        }
        if (!f.sound.empty()) {
            VELFilePut(out, f.sound.data(), f.sound.size());
            types[i] |= quaver::kFrameTypeSound;
            largest_sound =
                std::max<std::uint32_t>(largest_sound, static_cast<std::uint32_t>(f.sound.size()));
        }
        EmitFrame(file, f, sink);
        VELFileByteAlign(out);
        while (VELFileGetPos(out) % quaver::kFrameAlign)
            VELFilePut8(out, 0);
        // The key flag is ORed into bit 0 of the stored size.
        PutLE32(&sizes[4 * i], static_cast<std::uint32_t>(VELFileGetPos(out) - start) | (f.key ? 1u : 0u));
    }
    // The header keeps the largest sound chunk size, so it is filled only after every frame is
    // written.
    PutLE32(&header[quaver::kHdrSoundSizes], largest_sound);
    // The header and tables have the same lengths as their placeholders, so overwriting them at
    // position 0 leaves the frame data untouched.
    VELFileSetPos(out, 0);
    VELFilePut(out, header.data(), header.size());
    VELFilePut(out, sizes.data(), sizes.size());
    VELFilePut(out, types.data(), types.size());
    for (HUFFCODER* c : sink.coder) {
        EXPECT_EQ(HuffFailed(c), 0);
        HuffClose(c);
    }
    EXPECT_EQ(VELFileClose(out), 0);

    std::vector<std::uint8_t> bytes;
    // If the file cannot be opened, an empty vector is returned; the file is removed either way.
    if (FILE* fp = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(fp)) != EOF)
            bytes.push_back(static_cast<std::uint8_t>(c));
        std::fclose(fp);
    }
    std::remove(path.c_str());
    return bytes;
}

// Eight colours and a 15-bit mask are drawn before any pixel for every kind, and full blocks draw
// 16 more. Double_ pixel (3, 1) takes c[1], and half pixel (2, 3) takes c[6].
void FillBlock(std::vector<std::uint8_t>& picture, const std::vector<std::uint8_t>& previous,
               std::uint32_t width, std::uint32_t b, BlockKind kind, std::mt19937& rng) {
    const std::uint32_t per_row = width / 4;
    auto at = [&](int x, int y) -> std::size_t {
        return (b / per_row * 4 + y) * width + b % per_row * 4 + x;
    };
    auto colour = [&] { return static_cast<std::uint8_t>(rng()); };
    const std::uint8_t c[8] = {colour(), colour(), colour(), colour(),
                               colour(), colour(), colour(), colour()};
    // Bit 15 is never set, so mono pixel (3, 3) is always c[0]. c[0] and c[1] may still be equal
    // by chance, which EmitFrame codes as hi == lo.
    const std::uint32_t mask = rng() & 0x7FFF;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            std::uint8_t v = 0;
            switch (kind) {
            case BlockKind::full:
                v = colour();
                break;
            case BlockKind::solid:
                v = c[0];
                break;
            case BlockKind::void_:
                // Void blocks repeat the previous frame, which is all EmitFrame's void code can
                // represent.
                v = previous[at(x, y)];
                break;
            case BlockKind::double_:
                v = c[(y / 2) * 2 + x / 2];
                break;
            case BlockKind::half:
                v = c[(y / 2) * 4 + x];
                break;
            case BlockKind::mono:
                v = (mask >> (4 * y + x)) & 1 ? c[1] : c[0];
                break;
            }
            picture[at(x, y)] = v;
        }
}

// A lead byte of 193, then the palette bytes, cut or zero-padded so the chunk is 772 bytes long.
std::vector<std::uint8_t> LiteralPaletteChunk(const std::vector<std::uint8_t>& palette6) {
    std::vector<std::uint8_t> chunk{193};
    chunk.insert(chunk.end(), palette6.begin(), palette6.end());
    chunk.resize(772, 0);
    return chunk;
}

// The first four bytes hold the total length, including themselves: payload 10 gives 14. Byte i of
// the payload is seed + 7 * i modulo 256.
std::vector<std::uint8_t> SoundChunk(std::uint32_t payload, std::uint8_t seed) {
    std::vector<std::uint8_t> s(4 + payload);
    PutLE32(s.data(), 4 + payload);
    for (std::uint32_t i = 0; i < payload; ++i)
        s[4 + i] = static_cast<std::uint8_t>(seed + i * 7);
    return s;
}

// The first frame builds on an all-zero picture and later frames on the last frame's. The pattern
// repeats over the blocks by b % pattern.size(). The returned reference is invalidated by the next
// push_back into frames.
TestFrame& AddFrame(TestFile& file, const std::vector<quaver::BlockKind>& pattern, std::mt19937& rng) {
    const std::uint32_t blocks = (file.width / 4) * (file.height / 4);
    const std::vector<std::uint8_t> previous = file.frames.empty()
                                                   ? std::vector<std::uint8_t>(file.width * file.height, 0)
                                                   : file.frames.back().picture;
    TestFrame f;
    // Starting from the previous picture keeps pixels outside whole blocks unchanged. Void blocks
    // then match the previous frame.
    f.picture = previous;
    for (std::uint32_t b = 0; b < blocks; ++b) {
        f.kinds.push_back(pattern[b % pattern.size()]);
        FillBlock(f.picture, previous, file.width, b, f.kinds.back(), rng);
    }
    file.frames.push_back(std::move(f));
    return file.frames.back();
}

std::vector<std::uint8_t> RandomPalette6(std::mt19937& rng) {
    // 768 components, each reduced to 0..63.
    std::vector<std::uint8_t> p(768);
    for (auto& v : p)
        v = static_cast<std::uint8_t>(rng() % 64);
    return p;
}

} // namespace quaver_test
