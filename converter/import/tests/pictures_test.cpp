#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "converter/import/pictures.h"
#include "tools/lib/picture_writer.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, size_t at, unsigned v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// A 54-byte header with only the fields the reader uses.
Bytes bmp_header(unsigned width, unsigned height, uint8_t bits = 24) {
    Bytes b(54, 0);
    b[0] = 'B', b[1] = 'M';
    put16(b, 18, width);
    put16(b, 22, height);
    b[26] = 1;
    b[28] = bits;
    return b;
}

Bytes tga_header(unsigned width, unsigned height, uint8_t type = 2, uint8_t bits = 24,
                 uint8_t id_length = 0) {
    Bytes b(18, 0);
    b[0] = id_length;
    b[2] = type;
    put16(b, 12, width);
    put16(b, 14, height);
    b[16] = bits;
    return b;
}

// Distinct, position-dependent bytes, so a misplaced byte shows.
uint8_t pattern(size_t i) {
    return uint8_t(i * 7 + 1);
}

class PictureFiles : public ::testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("pictures_test_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string write(const char* name, const Bytes& bytes) {
        std::string path = (dir / name).string();
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }
};

TextureImage untouched() {
    TextureImage image;
    std::memset(&image, 0xAB, sizeof image);
    return image;
}

bool same_record(const TextureImage& a, const TextureImage& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST_F(PictureFiles, BmpRowsKeepFileOrderAndDropPadding) {
    // 3 x 2: rows of 9 bytes stored as 12; the padding is non-zero so that a
    // reader keeping it would shift the next row.
    Bytes file = bmp_header(3, 2);
    for (int row = 0; row < 2; ++row) {
        for (int i = 0; i < 9; ++i)
            file.push_back(pattern(row * 9 + i));
        for (int i = 0; i < 3; ++i)
            file.push_back(0xEE);
    }
    TextureImage image{};
    ASSERT_TRUE(load_bmp(write("a.bmp", file).c_str(), &image));
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.row_stride, 12);
    EXPECT_EQ(image.stride_shift, 3);
    for (size_t p = 0; p < 6; ++p)
        for (size_t c = 0; c < 3; ++c)
            EXPECT_EQ(image.pixels[4 * p + c], pattern(3 * p + c)) << "pixel " << p << " byte " << c;
    std::free(image.pixels);
}

// One 3 x 2 picture stored in each layout the readers accept must give the
// same block, bottom row first.
TEST_F(PictureFiles, StorageLayoutsGiveTheSameBlock) {
    auto row = [](int r) {
        Bytes bytes;
        for (int i = 0; i < 9; ++i)
            bytes.push_back(pattern(r * 9 + i));
        return bytes;
    };
    auto bmp_rows = [&](Bytes file, std::initializer_list<int> order) {
        for (int r : order) {
            Bytes bytes = row(r);
            file.insert(file.end(), bytes.begin(), bytes.end());
            file.insert(file.end(), 3, 0xEE); // padding
        }
        return file;
    };
    Bytes top_down = bmp_header(3, 0);
    put16(top_down, 22, 0xFFFE), put16(top_down, 24, 0xFFFF); // height -2
    // A longer info header: the pixels start at offset 138.
    Bytes long_header = bmp_header(3, 2);
    long_header[10] = 138;
    long_header.resize(138, 0x77);
    Bytes tga = tga_header(3, 2);
    Bytes tga_top_left = tga_header(3, 2);
    tga_top_left[17] = 0x20; // the origin bit is not interpreted: rows stay as stored
    for (Bytes* t : {&tga, &tga_top_left})
        for (int r : {0, 1}) {
            Bytes bytes = row(r);
            t->insert(t->end(), bytes.begin(), bytes.end());
        }
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"bmp bottom-up", bmp_rows(bmp_header(3, 2), {0, 1})},
        {"bmp top-down", bmp_rows(top_down, {1, 0})},
        {"bmp long header", bmp_rows(long_header, {0, 1})},
        {"tga", tga},
        {"tga top-left origin", tga_top_left},
    };
    for (const Case& c : cases) {
        bool is_tga = c.name[0] == 't';
        std::string path = write(is_tga ? "p.tga" : "p.bmp", c.file);
        TextureImage image{};
        ASSERT_TRUE(is_tga ? load_tga(path.c_str(), &image) : load_bmp(path.c_str(), &image)) << c.name;
        EXPECT_EQ(image.height, 2) << c.name;
        for (size_t p = 0; p < 6; ++p)
            for (size_t b = 0; b < 3; ++b)
                EXPECT_EQ(image.pixels[4 * p + b], pattern(3 * p + b)) << c.name << " pixel " << p;
        std::free(image.pixels);
    }
}

TEST_F(PictureFiles, TgaSkipsIdentificationFieldAndSetsStride) {
    const unsigned size = 256;
    Bytes file = tga_header(size, size, 2, 24, 5);
    for (int i = 0; i < 5; ++i)
        file.push_back(0xCC);
    for (size_t i = 0; i < size * size * 3; ++i)
        file.push_back(pattern(i));
    TextureImage image{};
    ASSERT_TRUE(load_tga(write("sky.tga", file).c_str(), &image));
    EXPECT_EQ(image.row_stride, 1024);
    EXPECT_EQ(image.stride_shift, 10);
    for (size_t p : {size_t(0), size_t(1), size_t(255), size_t(256), size_t(size * size - 1)})
        for (size_t c = 0; c < 3; ++c)
            EXPECT_EQ(image.pixels[4 * p + c], pattern(3 * p + c));
    std::free(image.pixels);
}

TEST_F(PictureFiles, MapNamesOpenWhateverTheirCase) {
    Bytes file = bmp_header(1, 1);
    file.insert(file.end(), {1, 2, 3, 0});
    write("tank.bmp", file);
    TextureImage image{};
    ASSERT_TRUE(load_bmp((dir / "TANK.BMP").string().c_str(), &image));
    EXPECT_EQ(image.pixels[2], 3);
    std::free(image.pixels);
}

TEST_F(PictureFiles, UnsupportedPicturesAreRejectedAndRecordLeftAlone) {
    struct Case {
        const char* name;
        bool tga;
        Bytes file;
        const char* message;
    };
    Bytes pixels(64, 0x55);
    Bytes tga_cut = tga_header(2, 2);
    tga_cut.resize(10);
    auto with_pixels = [&](Bytes header) {
        header.insert(header.end(), pixels.begin(), pixels.end());
        return header;
    };
    const Case cases[] = {
        {"bmp 32-bit", false, with_pixels(bmp_header(2, 2, 32)), "unknown BMP format "},
        {"bmp 8-bit paletted", false, with_pixels(bmp_header(2, 2, 8)), "unknown BMP format "},
        {"bmp zero width", false, with_pixels(bmp_header(0, 2)), "unknown BMP format "},
        {"bmp zero height", false, with_pixels(bmp_header(2, 0)), "unknown BMP format "},
        // 4 x width must fit the 16-bit row stride
        {"bmp too wide", false, with_pixels(bmp_header(16384, 1)), "unknown BMP format "},
        {"bmp empty file", false, {}, "unknown BMP format "},
        {"tga 32-bit", true, with_pixels(tga_header(2, 2, 2, 32)), "unknown TGA format "},
        {"tga paletted", true, with_pixels(tga_header(2, 2, 1, 8)), "unknown TGA format "},
        {"tga run-length", true, with_pixels(tga_header(2, 2, 10, 24)), "unknown TGA format "},
        {"tga zero height", true, with_pixels(tga_header(2, 0)), "unknown TGA format "},
        {"tga header cut", true, tga_cut, "unknown TGA format "},
    };
    for (const Case& c : cases) {
        std::string path = write(c.tga ? "x.tga" : "x.bmp", c.file);
        TextureImage image = untouched(), before = image;
        ::testing::internal::CaptureStdout();
        bool ok = c.tga ? load_tga(path.c_str(), &image) : load_bmp(path.c_str(), &image);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.message) << c.name;
        EXPECT_FALSE(ok) << c.name;
        EXPECT_TRUE(same_record(image, before)) << c.name;
    }
}

TEST_F(PictureFiles, MissingFilesSayWhichReader) {
    std::string path = (dir / "nothing.xyz").string();
    TextureImage image = untouched(), before = image;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(load_bmp(path.c_str(), &image));
    EXPECT_FALSE(load_tga(path.c_str(), &image));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "BMP not found TGA not found ");
    EXPECT_TRUE(same_record(image, before));
}

// Every prefix of a valid file: a file shorter than the pixels its header
// promises is refused with a line that says so, the record untouched; only
// a BMP's last row may lack its padding. Never a read past the file.
TEST_F(PictureFiles, TruncatedFilesAreRefused) {
    Bytes bmp = bmp_header(3, 2);
    for (int row = 0; row < 2; ++row) {
        for (int i = 0; i < 9; ++i)
            bmp.push_back(pattern(row * 9 + i));
        for (int i = 0; i < 3; ++i)
            bmp.push_back(0xEE);
    }
    Bytes tga = tga_header(3, 2);
    for (int i = 0; i < 18; ++i)
        tga.push_back(pattern(i));

    for (bool is_tga : {false, true}) {
        SCOPED_TRACE(is_tga ? "tga" : "bmp");
        const Bytes& full = is_tga ? tga : bmp;
        const size_t header = is_tga ? 17 : 29;               // up to and including the last field tested
        const size_t needed = is_tga ? 36 : 54 + 12 + 9;      // all pixels, the last row's padding excepted
        for (size_t length = 0; length <= full.size(); ++length) {
            std::string path = write("cut", Bytes(full.begin(), full.begin() + long(length)));
            TextureImage image = untouched(), before = image;
            ::testing::internal::CaptureStdout();
            bool ok = is_tga ? load_tga(path.c_str(), &image) : load_bmp(path.c_str(), &image);
            const std::string said = ::testing::internal::GetCapturedStdout();
            ASSERT_EQ(ok, length >= needed) << length;
            if (!ok) {
                EXPECT_TRUE(same_record(image, before)) << length;
                if (length >= header) {
                    EXPECT_EQ(said, "cut is cut short (" + std::to_string(length) + " of " + std::to_string(needed) +
                                        " bytes) ")
                        << length;
                }
                continue;
            }
            size_t data_start = is_tga ? 18 : 54;
            for (size_t p = 0; p < 6; ++p) {
                for (size_t c = 0; c < 3; ++c) {
                    // Byte 3p + c of the pixel data sits at file offset data_start + that,
                    // plus the padding of the rows before it in a BMP.
                    size_t at = data_start + 3 * p + c + (is_tga ? 0 : (p / 3) * 3);
                    EXPECT_EQ(image.pixels[4 * p + c], full[at]) << length << " pixel " << p;
                }
            }
            std::free(image.pixels);
        }
    }
}

// A header of a few bytes claiming the largest picture the formats allow
// (16383 x 65535, a 4 GB block) is refused at once, before anything is
// allocated, by the readers and by the decoder alike.
TEST_F(PictureFiles, HugeClaimsInSmallFilesAreRefusedAtOnce) {
    Bytes bmp = bmp_header(16383, 65535);
    Bytes tga = tga_header(16383, 65535);
    bmp.resize(300, 0x40);
    tga.resize(300, 0x40);
    TextureImage image = untouched(), before = image;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(load_bmp(write("big.bmp", bmp).c_str(), &image));
    EXPECT_FALSE(load_tga(write("big.tga", tga).c_str(), &image));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "big.bmp is cut short (300 of 3221176371 bytes) big.tga is cut short (300 of 3220979733 bytes) ");
    EXPECT_TRUE(same_record(image, before));

    // The decoder's forms: an 8-bit BMP and a run-length TGA of 8000 x 8000
    // (cut short: a run-length packet holds at most 128 pixels), and a
    // baseline JPEG whose frame header claims 16383 x 16383 (more pixels
    // than any map picture has).
    Bytes bmp8 = bmp_8(2, 2, std::vector<Rgb>(4, Rgb{1, 2, 3}));
    put16(bmp8, 18, 8000);
    put16(bmp8, 22, 8000);
    Bytes rle = tga_24_rle(2, 2, std::vector<Rgb>(4, Rgb{1, 2, 3}), false);
    put16(rle, 12, 8000);
    put16(rle, 14, 8000);
    Bytes jpeg = jpeg_rgb(16, 16, std::vector<Rgb>(256, Rgb{1, 2, 3}), 90);
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = 0x3F, jpeg[i + 6] = 0xFF, jpeg[i + 7] = 0x3F, jpeg[i + 8] = 0xFF;
            break;
        }
    }
    const std::pair<const char*, const char*> expected[] = {
        {"big8.bmp", "could not read big8.bmp as BMP: cut short (66 of 64000054 bytes)"},
        {"rle.tga", "could not read rle.tga as TGA: cut short (26 of 2000018 bytes)"},
        {"big.jpg", "could not read big.jpg as JPEG: 16383 x 16383 pixels, more than any map picture has"},
    };
    const Bytes* files[] = {&bmp8, &rle, &jpeg};
    for (size_t i = 0; i < 3; ++i) {
        DecoderFailure failure;
        const std::string path = write(expected[i].first, *files[i]);
        EXPECT_EQ(load_picture_by_decoder(path.c_str(), &image, &failure), nullptr);
        EXPECT_EQ(failure.reason.rfind(expected[i].second, 0), 0u) << failure.reason;
        EXPECT_FALSE(failure.missing);
        EXPECT_TRUE(same_record(image, before));
    }
}

TextureImage picture(uint16_t width, uint16_t height, const std::vector<std::array<uint8_t, 3>>& bgr) {
    TextureImage image{};
    image.width = width;
    image.height = height;
    image.row_stride = uint16_t(4 * width);
    image.pixels = static_cast<uint8_t*>(std::calloc(size_t(width) * height, 4));
    for (size_t p = 0; p < bgr.size(); ++p)
        for (int c = 0; c < 3; ++c)
            image.pixels[4 * p + c] = bgr[p][c];
    return image;
}

TEST(GlossMap, GreyIsTheMeanRoundedHalfUp) {
    TextureImage image = picture(4, 1, {{10, 20, 31}, {10, 20, 32}, {255, 255, 255}, {0, 0, 1}});
    GlossMap map{};
    make_gloss_map(&image, &map);
    EXPECT_EQ(map.width, 4);
    EXPECT_EQ(map.height, 1);
    EXPECT_EQ(map.pixels[0], 20); // mean 20.33
    EXPECT_EQ(map.pixels[1], 21); // mean 20.67
    EXPECT_EQ(map.pixels[2], 255);
    EXPECT_EQ(map.pixels[3], 0); // mean 0.33
    std::free(map.pixels);
    std::free(image.pixels);
}

TEST(DudvMap, UniformPictureIsFlatAndScaleIsIntegerQuotient) {
    struct Case {
        uint16_t width, height;
        double scale;
    } cases[] = {{512, 256, 0.0}, {256, 512, 2.0}, {3, 8, 2.0}, {4, 4, 1.0}};
    for (const Case& c : cases) {
        std::vector<std::array<uint8_t, 3>> grey(size_t(c.width) * c.height, {90, 120, 200});
        TextureImage image = picture(c.width, c.height, grey);
        DudvMap map{};
        make_dudv_map(&image, &map);
        EXPECT_EQ(map.vertical_scale, c.scale);
        EXPECT_EQ(map.width, c.width);
        EXPECT_EQ(map.height, c.height);
        size_t nonzero = 0;
        for (size_t i = 0; i < size_t(c.width) * c.height * 2; ++i)
            nonzero += map.pixels[i] != 0;
        EXPECT_EQ(nonzero, 0u);
        std::free(map.pixels);
        std::free(image.pixels);
    }
}

TEST(DudvMap, SlopesTileAndRound) {
    // 3 x 2 with lightness (integer mean) per pixel:
    //   row 0: 30 10 0       row 1: 6 0 255
    auto g = [](uint8_t l) { return std::array<uint8_t, 3>{l, l, l}; };
    std::array<uint8_t, 3> uneven = {0, 1, 1}; // sum 2: lightness 0 by truncation
    TextureImage image = picture(3, 2, {g(30), g(10), uneven, g(6), g(0), g(255)});
    DudvMap map{};
    make_dudv_map(&image, &map);
    auto at = [&](int row, int column, int which) { return int(map.pixels[2 * (row * 3 + column) + which]); };
    // (0,0): L0 30, L1 10, L2 6, L3 0: (30-10+6-0)/4 + .5 = 7 ; (30-6+10-0)/4 + .5 = 9
    EXPECT_EQ(at(0, 0, 0), 7);
    EXPECT_EQ(at(0, 0, 1), 9);
    // (0,2), last column wraps to column 0: L0 0, L1 30, L2 255, L3 6:
    // (0-30+255-6)/4 + .5 = 55.25 -> 55 ; (0-255+30-6)/4 + .5 = -57.25 -> -57
    EXPECT_EQ(at(0, 2, 0), 55);
    EXPECT_EQ(at(0, 2, 1), -57);
    // (1,0), last row wraps to row 0: L0 6, L1 0, L2 30, L3 10:
    // (6-0+30-10)/4 + .5 = 7 ; (6-30+0-10)/4 + .5 = -8 -> -8
    EXPECT_EQ(at(1, 0, 0), 7);
    EXPECT_EQ(at(1, 0, 1), -8);
    // (1,1): L0 0, L1 255, L2 10, L3 0: (0-255+10-0)/4 + .5 = -60.75 -> -60 (towards zero)
    EXPECT_EQ(at(1, 1, 0), -60);
    std::free(map.pixels);
    std::free(image.pixels);
}

TEST(DudvMap, FullContrastEdgeSaturatesInsteadOfWrapping) {
    // Columns alternate white and black: first slope (255 - 0 + 255 - 0)/4 + .5 = 128.
    auto g = [](uint8_t l) { return std::array<uint8_t, 3>{l, l, l}; };
    TextureImage image = picture(2, 2, {g(255), g(0), g(255), g(0)});
    DudvMap map{};
    make_dudv_map(&image, &map);
    EXPECT_EQ(map.pixels[0], 127);
    EXPECT_EQ(map.pixels[1], 0);
    EXPECT_EQ(map.pixels[2], -127); // (0-255+0-255)/4 + .5 = -127
    std::free(map.pixels);
    std::free(image.pixels);
}

} // namespace

// The decoder on damaged files: every prefix of a picture in each format it
// reads, and a JPEG whose Huffman table declares more codes than a table
// holds, either decodes to a whole block or is refused with nothing kept.
TEST(PictureDecoder, DamagedFilesDecodeWholeOrNotAtAll) {
    std::vector<Rgb> pixels;
    for (int i = 0; i < 12 * 10; ++i)
        pixels.push_back(Rgb{uint8_t(i * 2), uint8_t(255 - i), uint8_t(i % 7 * 30)});
    const std::pair<const char*, Bytes> files[] = {
        {"JPEG", jpeg_rgb(12, 10, pixels, 80)},       {"PNG", png_rgb(12, 10, pixels)},
        {"TGA", tga_24_rle(12, 10, pixels, true)},    {"TGA", tga_8_mapped(12, 10, pixels)},
        {"BMP", bmp_8(12, 10, pixels)},
    };
    for (const auto& [format, bytes] : files) {
        SCOPED_TRACE(format);
        for (size_t size = 0; size <= bytes.size(); ++size) {
            // Only the bytes of the prefix are reachable: any read past them is caught.
            Bytes prefix(bytes.begin(), bytes.begin() + long(size));
            TextureImage image{};
            const char* read = decode_picture(prefix.data(), prefix.size(), &image);
            if (read == nullptr) {
                ASSERT_EQ(image.pixels, nullptr) << size << " bytes";
                continue;
            }
            EXPECT_STREQ(read, format);
            EXPECT_EQ(std::make_tuple(image.width, image.height, image.row_stride), std::make_tuple(12, 10, 48));
            std::free(image.pixels);
        }
        TextureImage whole{};
        EXPECT_STREQ(decode_picture(bytes.data(), bytes.size(), &whole), format);
        std::free(whole.pixels);
    }

    // A Huffman table of 16 lengths of 255 codes each (4080 > 256).
    Bytes jpeg = jpeg_rgb(8, 8, std::vector<Rgb>(64, Rgb{1, 2, 3}), 90);
    const Bytes table = {0xFF, 0xC4, 0x00, 0x13, 0x00, 255, 255, 255, 255, 255, 255, 255, 255,
                         255,  255,  255,  255,  255,  255, 255, 255};
    jpeg.insert(jpeg.begin() + 2, table.begin(), table.end());
    TextureImage image{};
    EXPECT_EQ(decode_picture(jpeg.data(), jpeg.size(), &image), nullptr);
    EXPECT_EQ(image.pixels, nullptr);
}
