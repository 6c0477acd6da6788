/*
 * Exercises the VELFILE buffered file API through a temporary file per test. Values are written
 * little-endian and read back both from the buffer and after close. Positions past 4 GiB are
 * reached by seeking and patching back. Bits are packed least-significant bit first with zero
 * padding. Lines are read with a length cut. Failed writes are checked to be recorded in the error
 * state and reported by close.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "compressor/velutil/velutil.h"

namespace {

namespace fs = std::filesystem;

// The process id in the name keeps parallel test runs from sharing a file.
std::string temp_file(const char* name) {
    return (fs::temp_directory_path() / (std::string("velutil_") + std::to_string(getpid()) + "_" + name))
        .string();
}

// Returns an empty vector when the file won't open; the second resize trims to what Get really
// delivered.
std::vector<uint8_t> bytes_of(const std::string& path) {
    std::vector<uint8_t> out;
    VELFILE* f = VELFileOpen(4096, path.c_str());
    if (!f) return out;
    out.resize(static_cast<size_t>(VELFileSize(f)));
    out.resize(VELFileGet(f, out.data(), out.size()));
    VELFileClose(f);
    return out;
}

TEST(VelFile, LittleEndianValuesRoundTripThroughTheBuffer) {
    std::string path = temp_file("le.bin");
    VELFILE* f = VELFileCreate(4096, path.c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(VELFileGetName(f), path.c_str());
    // Only the low byte of 0x1AB, 0xAB, is stored, as the expected bytes show.
    VELFilePut8(f, 0x1AB);
    VELFilePut16(f, 0x1234);
    VELFilePut32(f, 0xDEADBEEF);
    VELFilePut(f, "xyz", 3);
    // 1 + 2 + 4 + 3 bytes.
    EXPECT_EQ(VELFileSize(f), 10);
    // Reading back through the same handle sees what is still only buffered.
    ASSERT_TRUE(VELFileSetPos(f, 3));
    EXPECT_EQ(VELFileGet32(f), 0xDEADBEEFu);
    EXPECT_EQ(VELFileGet8(f), 'x');
    EXPECT_EQ(VELFileClose(f), 0);
    std::vector<uint8_t> expect = {0xAB, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE, 'x', 'y', 'z'};
    EXPECT_EQ(bytes_of(path), expect);

    // A buffer size of 0 is accepted for reading.
    f = VELFileOpen(0, path.c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(VELFileGet8(f), 0xAB);
    EXPECT_FALSE(VELFilePut8(f, 1)); // opened for reading
    ASSERT_TRUE(VELFileSetPos(f, 8));
    // Only 'y' and 'z' remain at position 8, so the two missing high bytes read as 0.
    EXPECT_EQ(VELFileGet32(f), uint32_t('y' | 'z' << 8)); // missing bytes read as 0
    EXPECT_TRUE(VELFileAtEnd(f));
    EXPECT_EQ(VELFileGet8(f), -1);
    // Close is nonzero because the Put8 refused above left its error recorded.
    EXPECT_NE(VELFileClose(f), 0); // the refused write is reported
    VELFileErase(path.c_str());
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(VELFileOpen(0, path.c_str()), nullptr);
}

TEST(VelFile, SixtyFourBitPositionsAndPatchingBack) {
    std::string path = temp_file("big.bin");
    VELFILE* f = VELFileCreate(8192, path.c_str());
    ASSERT_NE(f, nullptr);
    VELFilePut32(f, 0); // placeholder patched below, as chunk headers are
    // 2^32 + 5: a position that needs more than 32 bits.
    const int64_t far = (int64_t(1) << 32) + 5;
    ASSERT_TRUE(VELFileSetPos(f, far));
    VELFilePut32(f, 0x01020304);
    EXPECT_EQ(VELFileGetPos(f), far + 4);
    EXPECT_EQ(VELFileSize(f), far + 4);
    ASSERT_TRUE(VELFileSetPos(f, 0));
    VELFilePut32(f, 77);
    EXPECT_FALSE(VELFileSetPos(f, -1));
    // The read spans two gap bytes and then 0x01020304 stored low byte first.
    ASSERT_TRUE(VELFileSetPos(f, far - 2));
    uint8_t got[6];
    ASSERT_EQ(VELFileGet(f, got, 6), 6u);
    const uint8_t expect[6] = {0, 0, 4, 3, 2, 1}; // the gap reads as zeros
    EXPECT_EQ(std::memcmp(got, expect, 6), 0);
    EXPECT_EQ(VELFileClose(f), 0);
    // Patching offset 0 did not grow the file beyond far + 4.
    EXPECT_EQ(fs::file_size(path), uint64_t(far + 4));
    f = VELFileOpen(0, path.c_str());
    EXPECT_EQ(VELFileGet32(f), 77u);
    VELFileClose(f);
    VELFileErase(path.c_str());
}

TEST(VelFile, BitsPackLsbFirstAndAlignWithZeros) {
    std::string path = temp_file("bits.bin");
    VELFILE* f = VELFileCreate(4096, path.c_str());
    ASSERT_NE(f, nullptr);
    // Trace: 101 fills bits 0-2, four zero bits fill 3-6 and a one fills bit 7, giving 0x85; then
    // 0x3 gives 0x03 once aligned, 0x12345678 gives 78 56 34 12, the lone bit gives 0x01 before
    // 0xEE, and a 0-bit put writes nothing.
    VELFilePutBits(f, 0b101, 3); // byte 0 bits 0-2
    VELFilePutBits(f, 0xFF0, 4); // only the low 4 bits (0000) count: bits 3-6
    VELFilePutBits(f, 1, 1);     // bit 7
    VELFilePutBits(f, 0x3, 2);   // byte 1 bits 0-1
    VELFileByteAlign(f);         // high bits of byte 1 are 0
    VELFileByteAlign(f);         // nothing pending: no byte
    VELFilePutBits(f, 0x12345678, 32);
    VELFilePutBits(f, 1, 1);
    VELFilePut8(f, 0xEE); // a byte put aligns first
    VELFilePutBits(f, 0, 0);
    EXPECT_EQ(VELFileClose(f), 0);
    std::vector<uint8_t> expect = {0x85, 0x03, 0x78, 0x56, 0x34, 0x12, 0x01, 0xEE};
    EXPECT_EQ(bytes_of(path), expect);
    VELFileErase(path.c_str());
}

TEST(VelFile, LinesEndAtLfOrCrLfAndLongLinesAreCut) {
    std::string path = temp_file("lines.txt");
    VELFILE* f = VELFileCreate(4096, path.c_str());
    const char text[] = "first\r\nsecond\n\nvery long line\nlast";
    VELFilePut(f, text, sizeof text - 1);
    VELFileClose(f);
    f = VELFileOpen(4096, path.c_str());
    // Eight bytes hold seven characters and the terminator, so "very long line" comes back as
    // "very lo" and the rest of that line is skipped.
    char line[8];
    const char* expect[] = {"first", "second", "", "very lo", "last"};
    for (const char* e : expect) {
        ASSERT_GE(VELFileGetLine(f, line, sizeof line), 0);
        EXPECT_STREQ(line, e);
    }
    // The last line has no line end, yet it is delivered; only a read past the end gives -1.
    EXPECT_EQ(VELFileGetLine(f, line, sizeof line), -1);
    VELFileClose(f);
    VELFileErase(path.c_str());
}

TEST(VelFile, WriteErrorsAreRecordedNotLost) {
    // Every write to /dev/full fails, so the buffered failure path can be observed.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    VELFILE* f = VELFileCreate(4096, "/dev/full");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> block(10000, 7);
    VELFilePut(f, block.data(), block.size()); // overflows the buffer: the flush fails
    EXPECT_NE(VELFileError(f), 0);
    EXPECT_NE(VELFileClose(f), 0);

    f = VELFileCreate(4096, "/dev/full");
    VELFilePut8(f, 1); // only buffered: the failure shows at close
    EXPECT_NE(VELFileClose(f), 0);
    EXPECT_EQ(VELFileCreate(4096, "/nonexistent-dir/x.bin"), nullptr);
    // A directory cannot be created as a file.
    EXPECT_EQ(VELFileCreate(4096, fs::temp_directory_path().c_str()), nullptr);
}

} // namespace
