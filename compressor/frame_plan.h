// Frame plan, frame source, lookahead window and sound pacing: what feeds both passes.
//
// The plan holds per frame a key flag, a data rate and a peak rate, from the /N and /M defaults
// and the optional hint file. The lookahead window keeps the next /V frames of the analysis pass
// and shares their byte budget in proportion to an entropy estimate of each frame. Both passes
// fetch frames through FetchFrame, so they see the same pictures, palettes and usable ranges.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// ---- rate plan ---------------------------------------------------------------------------

struct PlanEntry {
    uint8_t key = 0;
    int32_t rate = -1; // bytes per second; -1: the default
    int32_t peak =
        -1; // up to 1000 a multiple of the rate in hundredths, above bytes per second; -1: the default
};

struct FramePlan {
    std::vector<PlanEntry> entries;  // one per frame to write, ring frame included
    size_t position = 0;             // next entry NextFramePlan reads
    uint32_t default_rate = 0;       // bytes per second
    int32_t default_peak = 300;      // the /M value
    uint32_t tb_num = 1, tb_den = 1; // output frame time in seconds
    uint32_t pixels = 0;             // coded pixels per frame
};

// What the rate rules need to know of the source.
struct RateBase {
    uint64_t source_size = 0;   // uncompressed bytes ...
    uint32_t source_frames = 0; // ... measured over this many frames
    uint32_t tb_num = 1, tb_den = 1;
};

// Bytes per second of a /N value: 1 to 200 a percentage of the source's own rate (0 or less
// means 200), above that bytes per second.
uint32_t DefaultDataRate(int32_t n, const RateBase& base);

// Entries for frames_to_write frames: frame 0 a key frame, rates and peaks the defaults.
void InitFramePlan(FramePlan& plan, uint32_t frames_to_write);

// Applies one hint line "first last [rate [peak [key]]]" ("*" leaves a field alone). first_index
// is the source's first-frame index S: the compressed frames are numbers S + 1 to S + entries.
// Lines with fewer than two fields or a first frame outside that range are skipped.
void ApplyHintLine(FramePlan& plan, const char* line, uint32_t first_index, const RateBase& base);

// Reads a hint file line by line into the plan. False when it cannot be opened.
bool ReadHintFile(FramePlan& plan, const char* name, uint32_t first_index, const RateBase& base);

// A frame's key flag and its byte budget and peak for one frame's time.
struct FrameBudget {
    bool key = false;
    uint32_t rate = 0; // bytes per frame
    uint32_t peak = 0; // bytes per frame
};

// Reads the entry at the plan position and advances it.
FrameBudget NextFramePlan(FramePlan& plan);

// Marks frame i a key frame, so that the encoding pass, which reads the plan again, marks it too.
inline void MarkKeyFrame(FramePlan& plan, size_t i) {
    if (i < plan.entries.size()) plan.entries[i].key = 1;
}

// ---- lookahead -------------------------------------------------------------------------

// Entropy estimate of a frame's coded size: the histogram of A's pixels (all of them when whole,
// otherwise only those that differ from B), in bytes rounded to nearest, halves to even.
uint32_t EstimateFrameBytes(const uint8_t* a, const uint8_t* b, size_t pixels, bool whole);

// The front frame's byte allotment from the window's rates and estimates (slot 0 first); updates
// the carry that keeps the running total on the plan.
int32_t FrontAllotment(const FrameBudget* slots, const uint32_t* estimates, uint32_t window_count,
                       int32_t& carry);

struct LookaheadSlot {
    FrameBudget budget;
    bool palette_changed = false;
    uint8_t first_usable = 0;
    uint16_t usable_count = 256;
    // EstimateFrameBytes of the slot's frame against the frame before it (the whole frame when
    // key), worked out when the frame enters the window: neither frame changes while it stays.
    uint32_t estimate = 0;
};

struct Lookahead {
    uint32_t size = 0;                // /V
    std::vector<LookaheadSlot> slots; // size entries, slot 0 the frame to analyse
    // size + 1 buffers each: 0 .. size - 1 the window's frames, `size` the frame analysed before.
    std::vector<std::vector<uint8_t>> frames;
    std::vector<std::array<uint8_t, 771>> palettes;
    uint32_t window_count = 0;
    uint32_t fetched = 0;
    int32_t carry = 0;
    int32_t allotment = 0; // the front frame's bytes
};

// ---- frame source (both passes; state of the running work) -------------------------------

struct FrameSourceState {
    FramePlan plan;
    Lookahead lookahead;
    uint8_t current_palette[768] = {}; // the palette of the frame last fetched
    uint8_t reference[768] = {};       // the player's palette, for the palette chunk
    // Set by each pass before its first fetch: that fetch reports a change and clears the
    // reference, so the first frame's palette is coded against an all-black one.
    bool force_palette = true;
    uint32_t fetch_index = 0; // fetches since the last reset
    bool first_fetch_done = false;
    bool replaying = false;
    // Leaves the window's entropy estimates at 0: a run that shares no bytes by them (the
    // measured plan's exact trial) need not work them out.
    bool skip_estimates = false;
    // Sound pacing.
    uint64_t sound_bytes_per_second = 0;
    uint64_t sound_delivered = 0;
    uint32_t sound_bytes_per_frame = 0;
    int64_t sound_length_pos = 0;
};

extern FrameSourceState g_frames;

// Computes the default rate, sizes the plan and reads the hint file of the work state; an
// unopenable hint file is reported and sets the failure flag.
void SetupFramePlan();
// Plan position back to frame 0 (each pass starts there).
void RestartFramePlan();
// Back to the first frame; with a palette record the source replays it from now on.
void ResetSource();
// Fetches the next frame into the source; returns whether its palette differs from the last.
bool FetchFrame();
// Moves the window on by one frame (filling it on the first call of a pass) and sets the front
// frame's allotment. Returns the front frame's palette-change flag.
bool AdvanceLookahead();
// Empties the window (the start of a pass).
void ResetLookahead();
// Writes frame i's sound chunk (with its 32-bit length before it) into the work file.
void PaceSound(uint32_t frame_index);
// Sound bytes expected in one frame's chunk, for the analysis pass's budget.
uint32_t ExpectedSoundBytes();
