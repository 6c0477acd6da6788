// The encoding pass. Every frame is laid out exactly as the decoder in compressor/format
// reads it back: palette chunk, sound chunk, block stream, padding to 4 bytes.
#include "compressor/encode_pass.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "compressor/block_map.h"
#include "compressor/format/quaver_tables.h"
#include "compressor/frame_plan.h"
#include "compressor/palette_chunk.h"
#include "compressor/passes.h"
#include "compressor/velutil/velutil.h"
#include "compressor/work_state.h"

namespace {

// Writes v little-endian, low byte first.
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Writes zero bytes until the file position is a multiple of `multiple`.
void PadTo(VELFILE* f, int64_t multiple) {
    while (VELFileGetPos(f) % multiple)
        VELFilePut8(f, 0);
}

} // namespace

std::vector<uint8_t> BuildQuaverHeader(uint32_t width, uint32_t coded_height, uint32_t frames_to_write,
                                       int32_t frame_rate, bool ring_frame, uint32_t height_mode) {
    std::vector<uint8_t> h(quaver::kHeaderSize, 0);
    std::memcpy(h.data(), quaver::kSignature, 4);
    Put32(&h[quaver::kHdrWidth], width);
    Put32(&h[quaver::kHdrHeight], coded_height);
    // The ring frame is written as a frame but left out of the count in the header.
    Put32(&h[quaver::kHdrFrameCount], frames_to_write - (ring_frame ? 1 : 0));
    Put32(&h[quaver::kHdrFrameRate], static_cast<uint32_t>(frame_rate));
    uint32_t flags = ring_frame ? quaver::kFlagRingFrame : 0;
    // Height mode 1 sets flag bit 1 and mode 2 sets bit 2. Any other mode adds no flag.
    if (height_mode == 1 || height_mode == 2) flags |= 1u << height_mode;
    Put32(&h[quaver::kHdrFlags], flags);
    return h;
}

uint32_t QuaverSoundWord(int rate, int channels, int bits, bool alternative, int level) {
    uint32_t word = (static_cast<uint32_t>(rate) & quaver::kSoundRateMask) | quaver::kSoundPresent;
    if (channels == 2) word |= quaver::kSoundStereo;
    if (bits == 16) word |= quaver::kSound16Bit;
    if (alternative)
        word |= level < 200 ? quaver::kSoundAltLow : quaver::kSoundAltHigh;
    else
        word |= quaver::kSoundStandard;
    return word;
}

void RunEncodingPass() {
    WorkState& w = g_work;
    VELFILE* out = w.output;
    VELFILE* work = w.work_file;
    // Nothing can be written with no source or no file; the work routine opens them all first.
    if (!out || !work || !w.source) {
        w.failure = 1;
        return;
    }
    const uint32_t frames = w.frames_to_write;

    ResetSource();
    std::snprintf(w.source->verb, sizeof w.source->verb, "%s", "Quavering");
    std::vector<uint8_t> header =
        BuildQuaverHeader(w.width, w.coded_height, frames, w.frame_rate, w.sw.ring_frame, w.sw.height_mode);
    g_frames.force_palette = true;

    // These are placeholders: the header, 4 size bytes per frame and 1 type byte per frame. All of
    // them are written again at the end. p0 marks where the tree area starts.
    VELFilePut(out, header.data(), header.size());
    std::vector<uint8_t> sizes(4 * size_t{frames}, 0), types(frames, 0);
    VELFilePut(out, sizes.data(), sizes.size());
    VELFilePut(out, types.data(), types.size());
    const int64_t p0 = VELFileGetPos(out);

    SetStatusLine("Calculating compression data...");
    if (w.failure) return;

    // Trees in header order; each coder writes its description and gives its header value.
    static constexpr uint32_t kTreeField[4] = {quaver::kHdrMonoMapTree, quaver::kHdrMonoColourTree,
                                               quaver::kHdrFullTree, quaver::kHdrTypeTree};
    for (int c = 0; c < 4; ++c) {
        // A return of -1 means the coder cannot build its code. Any other value is stored only in
        // the in-memory header until the final rewrite.
        const int32_t value = HuffStartEncode(w.coders[c]);
        if (value == -1) {
            VELDialogMessage("  Complexity error - try compressing with a lower data rate.", w.dialog);
            w.failure = 1;
            return;
        }
        Put32(&header[kTreeField[c]], static_cast<uint32_t>(value));
    }
    VELFileByteAlign(out);
    PadTo(out, quaver::kTreeAreaAlign);
    // The tree area size counts the bytes from p0, including the alignment padding.
    Put32(&header[quaver::kHdrTreeAreaSize], static_cast<uint32_t>(VELFileGetPos(out) - p0));

    BlockMap map;
    InitBlockMap(map, BlockGeometry{w.width, w.coded_height, w.row_stride});
    const BlockCoders coders{w.coders[kCoderMonoMap], w.coders[kCoderMonoColour], w.coders[kCoderFull],
                             w.coders[kCoderType]};
    // Sound bytes are copied from the work file to the output in pieces of this size, at least 1
    // byte.
    std::vector<uint8_t> copy_buffer(std::max<uint32_t>(w.pixels / 4, 1));
    uint32_t largest_sound = 0;

    // The work file is reread from its start. For each frame it holds a 32-bit sound length, then
    // the sound bytes, then the block records, all in the order this loop consumes them.
    VELFileSetPos(work, 0);
    RestartFramePlan();
    for (uint32_t i = 0; i < frames; ++i) {
        w.output_size = static_cast<uint64_t>(VELFileSize(out));
        w.frame_index = static_cast<int32_t>(i);
        // Progress runs from 92 to 100. For example, with 4 frames, i = 0 gives 8/4 + 92 = 94, and
        // i = 3 gives 32/4 + 92 = 100.
        w.percent = static_cast<int32_t>((8 * i + 8) / frames + 92);
        const bool key = NextFramePlan(g_frames.plan).key;
        VELFileByteAlign(out);
        // The ring frame is the first picture again.
        if (w.sw.ring_frame && i == frames - 1) ResetSource();
        const bool palette_changed = FetchFrame();
        if (w.failure) return;
        const int64_t start = VELFileGetPos(out);

        // Decoder mirror: QuaverDecodeNext reads palette chunk, sound chunk, blocks in this order.
        if (palette_changed && WritePaletteChunk(out, g_frames.reference, g_frames.current_palette,
                                                 PaletteChunkRestricted(key, i == 0)))
            types[i] |= quaver::kFrameTypePalette;

        // The largest sound length across all frames goes into the header's sound-size field at
        // the end.
        uint32_t n = VELFileGet32(work);
        largest_sound = std::max(largest_sound, n);
        if (n) types[i] |= quaver::kFrameTypeSound;
        bool work_ok = true;
        while (n > 0 && work_ok) {
            const size_t piece = std::min<size_t>(n, copy_buffer.size());
            work_ok = VELFileGet(work, copy_buffer.data(), piece) == piece;
            VELFilePut(out, copy_buffer.data(), piece);
            n -= static_cast<uint32_t>(piece);
        }
        if (!work_ok || !ReadBlockRecords(work, map)) {
            // Our own work file ended early or holds records that do not fit the frame: coding on
            // would write a file that no player can read.
            VELDialogMessage("Error reading the temporary file.", w.dialog);
            w.failure = 1;
            return;
        }
        EmitFrameBlocks(map, FullPixelSource{w.source->pixels, false}, EmitMode::encoding, coders, out);
        // A symbol that the first pass never counted has no code: the frame could not be decoded.
        if (std::any_of(std::begin(w.coders), std::end(w.coders), HuffFailed) && !w.failure) {
            VELDialogMessage(
                ("Error coding frame " + std::to_string(i + 1) + ": it differs from the analysis pass.")
                    .c_str(),
                w.dialog);
            w.failure = 1;
        }

        if (VELFileError(out) && !w.failure) {
            VELDialogMessage("Error writing to disk - probably out of disk space.", w.dialog);
            w.failure = 1;
        }
        // Each coder's recent-symbol list is reset at every frame end, so the coding of each frame
        // starts from the same state.
        for (HUFFCODER* c : w.coders)
            HuffInitLasts(c);
        VELFileByteAlign(out);
        PadTo(out, quaver::kFrameAlign);
        // The stored size includes the padding, with the key bit OR-ed on top.
        Put32(&sizes[4 * size_t{i}],
              static_cast<uint32_t>(VELFileGetPos(out) - start) | (key ? quaver::kFrameKeyBit : 0));
    }

    if (w.failure) return; // a write error leaves the placeholders; the output is erased
    VELFileSetPos(out, 0);
    // Without sound, both sound fields stay 0 from BuildQuaverHeader.
    if (w.sound) {
        Put32(&header[quaver::kHdrSoundSizes], largest_sound);
        Put32(&header[quaver::kHdrSoundWords],
              QuaverSoundWord(w.sound->rate, w.sound->channels, w.sound->bits, w.sound->alternative != 0,
                              w.sw.sound.level));
    }
    VELFilePut(out, header.data(), header.size());
    VELFilePut(out, sizes.data(), sizes.size());
    VELFilePut(out, types.data(), types.size());
}

// Calls RunEncodingPass with no steps of its own.
void EncodingPass() {
    RunEncodingPass();
}
