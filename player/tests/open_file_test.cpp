// Opening cut and padded files: their whole frames are kept and the rest is named; any other
// fault refuses the file.
#include <gtest/gtest.h>

#include "player/open_file.h"
#include "player/tests/player_fixture.h"

namespace {

using namespace player_test;

TEST(OpenFile, CutFilesKeepTheirWholeFrames) {
    for (bool ring : {false, true}) {
        SCOPED_TRACE(ring ? "ring frame" : "no ring frame");
        // Each case cuts or pads this whole file; whatever frames survive must decode exactly as
        // the plain decode of the whole file does.
        const std::vector<std::uint8_t> whole = quaver_test::WriteTestFile(PaletteClip(6, ring));
        const quaver::QuaverDecoder plain = Open(whole);
        const std::vector<Shown> ref = DecodeAll(whole);
        // With six frames at entries 0 to 5, the ring frame is table entry 6.
        const std::size_t ring_entry = 6;
        struct Case {
            const char* name;
            std::size_t size;   // bytes kept of the file (or more, padded with zeros)
            std::size_t frames; // whole frames the opened file holds; 0: refused
            bool ring_kept;
            const char* damage; // start of the damage text
        };
        // Frame 3's offset comes from opening the uncut file, so cuts at or just after it land at
        // that frame's start.
        const std::size_t frame3 = plain.frames[3].offset;
        std::vector<Case> cases = {
            {"whole", whole.size(), 6, ring, ""},
            {"cut inside frame 3", frame3 + 5, 3, false,
             "frame 3: is cut off (file too short); the 3 whole frames"},
            {"cut right before frame 3", frame3, 3, false, "frame 3: is cut off"},
            {"bytes after the last frame", whole.size() + 7, 6, ring,
             "frame sizes do not add up to the file length; the 7 bytes after the last frame are left out"},
            {"cut inside frame 0", plain.frames[0].offset + 3, 0, false, "frame 0: is cut off"},
            {"cut inside the trees", plain.frames[0].offset - 1, 0, false, "tree area is cut off"},
            {"cut inside the tables", quaver::kHeaderSize + 9, 0, false, "frame tables are cut off"},
            {"cut inside the header", 50, 0, false, "file is shorter than a Quaver header"},
        };
        // A cut inside the ring frame keeps all six ordinary frames but clears the ring flag.
        if (ring)
            cases.push_back({"cut inside the ring frame", plain.frames[ring_entry].offset + 4, 6, false,
                             "frame 6: is cut off (file too short); the 6 whole frames"});
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::vector<std::uint8_t> bytes = whole;
            // A size above the file's length pads it with zero bytes.
            bytes.resize(c.size, 0);
            quaver::QuaverDecoder d;
            std::string damage, error;
            const bool opened = OpenQuaverBytes(bytes, d, damage, error);
            if (c.frames == 0) {
                EXPECT_FALSE(opened);
                // rfind from position 0 is a prefix test: the message need only begin with the
                // expected text.
                EXPECT_EQ(error.rfind(c.damage, 0), 0u) << error;
                continue;
            }
            ASSERT_TRUE(opened) << error;
            EXPECT_EQ(damage.rfind(c.damage, 0), 0u) << damage;
            EXPECT_EQ(d.header.frame_count, c.frames);
            EXPECT_EQ((d.header.flags & quaver::kFlagRingFrame) != 0, c.ring_kept);
            // Decoding every kept frame in turn checks both the count and the content against the
            // reference.
            for (std::size_t i = 0; i < d.frames.size(); ++i) {
                std::string why;
                ASSERT_TRUE(quaver::QuaverDecodeNext(d, why)) << i << ": " << why;
                EXPECT_EQ(d.picture, ref[i].picture) << i;
                EXPECT_EQ(std::vector<std::uint8_t>(d.palette.begin(), d.palette.end()), ref[i].palette) << i;
            }
        }
    }
}

TEST(OpenFile, MissingFileNamesTheReason) {
    quaver::QuaverDecoder d;
    std::string damage, error;
    // The error is the system's reason alone, with no path in front.
    EXPECT_FALSE(OpenQuaverFile("/nonexistent/clip.qvr", d, damage, error));
    EXPECT_EQ(error, "No such file or directory");
}

} // namespace
