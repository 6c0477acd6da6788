/*
 * Builds the --info listing of an opened file in two forms, plain text and one JSON object, from
 * the same data. Each form prints the header fields, then walks every frame table entry. For each
 * entry it finds the palette and sound chunk sizes through ReadFrameChunks, without decoding
 * pictures. When the header flag is set, the last entry is marked as the ring frame. Damage found
 * on opening is passed in and listed once; damage in one entry's chunks is shown on that entry's
 * line.
 */
#include "player/file_info.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "player/frame_chunks.h"
#include "player/frame_timing.h"

namespace {

// The attribute lets the compiler check each call's arguments against its format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    // Output over 511 characters is cut, which is why paths and damage messages are appended
    // outside Format.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

std::string JsonText(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            out += Format("\\u%04x", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

const char* HeightMode(std::uint32_t flags) {
    // Interlaced is tested first, so a file with both flags is listed as interlaced.
    if (flags & quaver::kFlagInterlaced) return "interlaced";
    if (flags & quaver::kFlagDoubled) return "doubled";
    return "none";
}

// Frames per second with two decimals, e.g. "14.99", from the frame duration.
std::string FramesPerSecond(const FrameTiming& t) {
    // The count of hundredths is truncated, not rounded: 66667 us gives 1499, printed "14.99", and
    // 40000 us gives "25.00".
    const std::int64_t hundredths = 100000000 / t.frame_us;
    return Format("%" PRId64 ".%02" PRId64, hundredths / 100, hundredths % 100);
}

std::string Milliseconds(const FrameTiming& t) {
    // Whole milliseconds, then two truncated decimals from the remaining microseconds: 66667 us
    // gives "66.66".
    return Format("%" PRId64 ".%02" PRId64, t.frame_us / 1000, t.frame_us % 1000 / 10);
}

struct EntryInfo {
    FrameChunks chunks;
    std::string damage;
};

EntryInfo Entry(const quaver::QuaverDecoder& d, std::size_t i) {
    EntryInfo e;
    // The result is not checked. A damaged entry keeps its message in damage, plus whatever sizes
    // were found before the damage; for example, its palette size when only the sound chunk is
    // bad.
    ReadFrameChunks(d, i, e.chunks, e.damage);
    return e;
}

} // namespace

std::string SoundWordText(std::uint32_t word) {
    if (!(word & quaver::kSoundPresent)) return "none";
    std::string coding = "standard coding";
    // AltLow is tested before AltHigh, so a word with both bits set reads as the lower level.
    if (word & quaver::kSoundAltLow)
        coding = "alternative coding, level below 200";
    else if (word & quaver::kSoundAltHigh)
        coding = "alternative coding, level 200 or above";
    return Format("%u Hz, %s, %s, ", word & quaver::kSoundRateMask,
                  (word & quaver::kSound16Bit) ? "16-bit" : "8-bit",
                  (word & quaver::kSoundStereo) ? "stereo" : "mono") +
           coding;
}

std::string InfoText(const std::string& path, const quaver::QuaverDecoder& d, const std::string& damage) {
    const quaver::QuaverHeaderInfo& h = d.header;
    const bool ring = (h.flags & quaver::kFlagRingFrame) != 0;
    const FrameTiming t = TimingFromRate(h.frame_rate);
    std::string s;
    s += "file         " + path + "\n";
    s += Format("size         %zu bytes\n", d.file.size());
    s += Format("picture      %u x %u shown, coded %u x %u, height mode %s\n", h.width,
                quaver::QuaverDisplayHeight(h), h.width, h.height, HeightMode(h.flags));
    s += Format("frames       %u%s\n", h.frame_count, ring ? " and a ring frame" : "");
    // A rate value of 0 gives no duration, so TimingFromRate's fallback is named here instead of a
    // computed rate.
    if (t.fallback)
        s += "frame rate   0 (no frame time; played at 15 frames per second)\n";
    else
        s += Format("frame rate   %d: %s ms a frame, %s frames per second\n", h.frame_rate,
                    Milliseconds(t).c_str(), FramesPerSecond(t).c_str());
    s += Format("flags        0x%x\n", h.flags);
    s += "sound        " + SoundWordText(h.sound_word) +
         Format(" (word 0x%08x, largest chunk %u bytes)\n", h.sound_word, h.sound_size);
    s += Format("trees        area %u bytes; codes: mono map %u, mono colour %u, full %u, type %u\n",
                h.tree_area_size, h.tree_values[0], h.tree_values[1], h.tree_values[2], h.tree_values[3]);
    if (!damage.empty()) s += "damage       " + damage + "\n";
    s += "\n   frame       offset      size  kind   palette    sound\n";
    for (std::size_t i = 0; i < d.frames.size(); ++i) {
        const quaver::QuaverFrameEntry& f = d.frames[i];
        const EntryInfo e = Entry(d, i);
        // With a ring frame, the last table entry is the ring whatever its key flag; every other
        // entry is key or delta by that flag.
        const char* kind = (ring && i + 1 == d.frames.size()) ? "ring" : f.key ? "key" : "delta";
        s += Format("%8zu %12" PRIu64 " %9u  %-5s %8zu %8zu", i, f.offset, f.size, kind,
                    e.chunks.palette_bytes, e.chunks.sound_bytes);
        if (!e.damage.empty()) s += "  damaged: " + e.damage;
        s += "\n";
    }
    return s;
}

std::string InfoJson(const std::string& path, const quaver::QuaverDecoder& d, const std::string& damage) {
    const quaver::QuaverHeaderInfo& h = d.header;
    const bool ring = (h.flags & quaver::kFlagRingFrame) != 0;
    const FrameTiming t = TimingFromRate(h.frame_rate);
    std::string s = "{";
    s += "\"file\": " + JsonText(path);
    s += Format(", \"size\": %zu, \"width\": %u, \"coded_height\": %u, \"shown_height\": %u", d.file.size(),
                h.width, h.height, quaver::QuaverDisplayHeight(h));
    s += Format(", \"height_mode\": \"%s\", \"frame_count\": %u, \"ring_frame\": %s", HeightMode(h.flags),
                h.frame_count, ring ? "true" : "false");
    s += Format(", \"frame_rate\": %d, \"frame_us\": %" PRId64 ", \"flags\": %u", h.frame_rate, t.frame_us,
                h.flags);
    s += Format(", \"sound_word\": %u, \"sound_size\": %u, \"sound\": ", h.sound_word, h.sound_size) +
         JsonText(SoundWordText(h.sound_word));
    s += Format(", \"tree_area_size\": %u, \"tree_values\": [%u, %u, %u, %u]", h.tree_area_size,
                h.tree_values[0], h.tree_values[1], h.tree_values[2], h.tree_values[3]);
    // The value is null when opening found no damage.
    s += ", \"damage\": " + (damage.empty() ? std::string("null") : JsonText(damage));
    s += ", \"frames\": [";
    for (std::size_t i = 0; i < d.frames.size(); ++i) {
        const quaver::QuaverFrameEntry& f = d.frames[i];
        const EntryInfo e = Entry(d, i);
        const char* kind = (ring && i + 1 == d.frames.size()) ? "ring" : f.key ? "key" : "delta";
        // Each entry after the first is preceded by ", " to separate the array items.
        s += Format("%s{\"index\": %zu, \"offset\": %" PRIu64
                    ", \"size\": %u, \"kind\": \"%s\", \"palette_bytes\": %zu, "
                    "\"sound_bytes\": %zu, \"damage\": ",
                    i > 0 ? ", " : "", i, f.offset, f.size, kind, e.chunks.palette_bytes,
                    e.chunks.sound_bytes);
        s += e.damage.empty() ? std::string("null") : JsonText(e.damage);
        s += "}";
    }
    return s + "]}\n";
}
