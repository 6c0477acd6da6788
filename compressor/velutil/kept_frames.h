// Frames the picture source keeps in memory so that a later pass need not decode them again,
// each kind within its own memory budget:
//   - input frames, as decoded, from the reading at open (the whole-input palette's pass)
//     for the first pass;
//   - finished frames (indices, palette, usable range) from one pass for the next.
// Both keep the last frames of the input (a tail): a pass decodes its frames up to where the
// tail starts and takes the rest from memory, so no frame is decoded only to be thrown away,
// and a long input needs no more memory than a short one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

struct AVFrame;

// Memory for each kind of kept frame.
constexpr size_t kKeptInputBytes = size_t(128) << 20;
constexpr size_t kKeptPictureBytes = size_t(128) << 20;

// The budgets a source takes when it opens (the two above). Tests make them small to try on
// short inputs what a long one does.
struct KeptBudgets {
    size_t inputs = kKeptInputBytes;
    size_t pictures = kKeptPictureBytes;
};
KeptBudgets& KeptFrameBudgets();

// Where an input frame comes from: its segment (a file's run of frames) and its number in
// that file (from 1). {-1, 0} stands before the first frame.
struct InputPlace {
    int segment = -1;
    int frame = 0;
    bool operator==(const InputPlace& o) const { return segment == o.segment && frame == o.frame; }
};

struct KeptInput {
    AVFrame* frame = nullptr;
    InputPlace place;
    InputPlace before; // the place of the frame read just before it
};

// Input frames read one after another, the latest ones within the budget.
struct KeptInputs {
    std::deque<KeptInput> frames;
    size_t bytes = 0;
    size_t budget = kKeptInputBytes;
    bool to_end = false; // the frames run to the end of the input
};

// Keeps a reference to a frame just read, dropping the oldest frames past the budget. A frame
// that does not follow the last kept one starts the run anew. False when out of memory.
bool KeepInput(KeptInputs& kept, const AVFrame* frame, InputPlace place, InputPlace before);
// Moves the first kept frame into `out` and drops it. False when none is kept.
bool TakeInput(KeptInputs& kept, AVFrame* out);
void ClearInputs(KeptInputs& kept);

// A finished frame and what made it: the same frame with the same palette, usable range and
// halftoning comes out the same, so a kept one stands for it.
struct KeptPicture {
    std::vector<uint8_t> pixels;
    uint8_t palette[768] = {};
    int first_usable = 0;
    int usable_count = 0;
    bool halftone = false;
};

// The last frames a source delivers, by delivery index.
struct KeptPictures {
    int first = 0; // index of pictures[0]
    std::vector<std::unique_ptr<KeptPicture>> pictures; // null: not (yet) kept
};

// Room for as many of the last of `frame_count` frames of `frame_bytes` indices as `budget`
// holds.
void PlanPictures(KeptPictures& kept, int frame_count, size_t frame_bytes, size_t budget = kKeptPictureBytes);
// The kept frame of this index, or null.
const KeptPicture* FindPicture(const KeptPictures& kept, int index);
// A new slot for this index, to be filled; null outside the kept tail.
KeptPicture* PictureSlot(KeptPictures& kept, int index);
