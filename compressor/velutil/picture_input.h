// One input file of a picture source, read frame by frame.
//
// Three readers stand behind it, chosen by content: uncompressed 8-bit BMP pictures through
// our own reader (bmp_reader.h), Quaver files through our own decoder
// (compressor/format/quaver_decoder.h), and everything else (flics, AVI and other videos,
// JPEG, PNG, TIFF, GIF, PCX, TGA, BMP of other depths) through FFmpeg's libavformat and
// libavcodec. Every frame comes out as an AVFrame: palettised inputs as PAL8 (256 colours
// in data[1], 0xAARRGGBB), grey and 1-bit pictures turned into PAL8 too, the others in the
// decoder's own format.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVFrame;

// The frames of a video from which it decodes exactly as when read from its start: its key
// frames, where the coding is known to start afresh at every key frame and never to reorder
// frames (MPEG-4 Part 2 of intra and predicted pictures only).
struct InputEntries {
    std::vector<int> frames;     // frame numbers (from 0), in order
    std::vector<int64_t> stamps; // their packets' decoding times, in the stream's time base
};

struct InputInfo {
    int width = 0;  // picture size as decoded
    int height = 0;
    int frames = 0; // frames the file holds
    // Frames per second as num / den; 0 / 0 when the file has no timing of its own (a single
    // picture).
    int rate_num = 0, rate_den = 0;
    bool palettised = false; // frames come as PAL8
    bool eight_bit = false;  // at most 256 colours per frame (palettised, or a GIF)
    bool has_sound = false;  // the file carries a sound track
    std::string kind;        // what read it: "BMP", "Quaver" or FFmpeg's format name
    // Where the video may be entered part way (found while counting its frames); null: only
    // from its start.
    std::shared_ptr<const InputEntries> entries;
};

struct InputReader;

// Opens a file and learns its size, frame count and timing; for FFmpeg's inputs that means
// one pass over the file's packets (not decoding them), which also finds files cut short,
// unless the count is already known (known_frames above 0, from an earlier open, with the
// entries that open found). With `validate` the first frame is decoded at once (and kept for
// the first InputRead), so that an undecodable picture is reported here. Null with a reason
// on failure.
InputReader* InputOpen(const std::string& path, bool validate, InputInfo* info, std::string* error,
                       int known_frames = 0, std::shared_ptr<const InputEntries> known_entries = nullptr);
// The next frame into `frame` (unreferenced first): 1, 0 after the last frame, -1 on an
// error with a reason.
int InputRead(InputReader* reader, AVFrame* frame, std::string* error);
// Passes over the next `count` frames, whose pictures are not wanted; the frame read next is
// the same as after reading them. Where the coding allows, they are not decoded: frames that
// each decode on their own are passed over unread, and a video with entries goes straight to
// its last key frame among them. Returns the frames passed over (fewer at the end of the
// file), -1 on an error with a reason.
int InputSkip(InputReader* reader, int count, std::string* error);
// Null is allowed.
void InputClose(InputReader* reader);

// Quiets FFmpeg's own log output (its errors come back as return values); idempotent.
void InputQuietLibraries();
