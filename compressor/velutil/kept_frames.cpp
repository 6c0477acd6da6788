// Input and finished frames kept in memory between passes.
#include "compressor/velutil/kept_frames.h"

#include <algorithm>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

// Counts the memory held by the frame's reference-counted buffers, not its picture size: the data
// buffers up to the first null one, then every extended buffer. The budget is checked against this
// sum.
size_t frame_bytes(const AVFrame* f) {
    size_t n = 0;
    for (int i = 0; i < AV_NUM_DATA_POINTERS && f->buf[i]; ++i)
        n += f->buf[i]->size;
    for (int i = 0; i < f->nb_extended_buf; ++i)
        n += f->extended_buf[i]->size;
    return n;
}

// Needs a non-empty run. It subtracts the same size that was added when the frame was kept, so
// `bytes` stays in step with the frames.
void drop_front(KeptInputs& kept) {
    AVFrame* f = kept.frames.front().frame;
    kept.bytes -= frame_bytes(f);
    av_frame_free(&f);
    kept.frames.pop_front();
}

} // namespace

KeptBudgets& KeptFrameBudgets() {
    static KeptBudgets budgets;
    return budgets;
}

bool KeepInput(KeptInputs& kept, const AVFrame* frame, InputPlace place, InputPlace before) {
    // A frame whose `before` is not the last kept frame's place breaks the run. The whole run is
    // cleared so that kept frames always stay consecutive.
    if (!kept.frames.empty() && !(kept.frames.back().place == before)) ClearInputs(kept);
    kept.to_end = false;
    AVFrame* copy = av_frame_alloc();
    if (!copy || av_frame_ref(copy, frame) < 0) {
        av_frame_free(&copy);
        return false;
    }
    kept.frames.push_back(KeptInput{copy, place, before});
    kept.bytes += frame_bytes(copy);
    // The oldest frames go first, so the tail survives. A single frame larger than the budget
    // drops itself too, which leaves the run empty while still returning true.
    while (kept.bytes > kept.budget && !kept.frames.empty())
        drop_front(kept);
    return true;
}

bool TakeInput(KeptInputs& kept, AVFrame* out) {
    if (kept.frames.empty()) return false;
    AVFrame* f = kept.frames.front().frame;
    kept.bytes -= frame_bytes(f);
    // av_frame_move_ref does not release what `out` already held, so `out` is unreferenced first.
    // The emptied shell is freed afterwards.
    av_frame_unref(out);
    av_frame_move_ref(out, f);
    av_frame_free(&f);
    kept.frames.pop_front();
    return true;
}

void ClearInputs(KeptInputs& kept) {
    while (!kept.frames.empty())
        drop_front(kept);
    kept.bytes = 0;
    kept.to_end = false;
}

void PlanPictures(KeptPictures& kept, int frame_count, size_t frame_bytes, size_t budget) {
    const size_t each = frame_bytes + sizeof(KeptPicture);
    // With each = 1 MiB and a 128 MiB budget, 1000 frames keep the last 128, so first = 872. A
    // frame_count of 0 or less keeps none.
    const int count = frame_count <= 0 ? 0 : int(std::min<size_t>(size_t(frame_count), budget / each));
    kept.first = frame_count - count;
    kept.pictures.clear();
    kept.pictures.resize(size_t(count));
}

const KeptPicture* FindPicture(const KeptPictures& kept, int index) {
    if (index < kept.first || index >= kept.first + int(kept.pictures.size())) return nullptr;
    const KeptPicture* p = kept.pictures[size_t(index - kept.first)].get();
    // A slot handed out by PictureSlot but not yet filled (empty pixels) counts as not kept.
    return p && !p->pixels.empty() ? p : nullptr;
}

KeptPicture* PictureSlot(KeptPictures& kept, int index) {
    if (index < kept.first || index >= kept.first + int(kept.pictures.size())) return nullptr;
    std::unique_ptr<KeptPicture>& slot = kept.pictures[size_t(index - kept.first)];
    // The slot is made once; later calls return the same object to be filled again.
    if (!slot) slot = std::make_unique<KeptPicture>();
    return slot.get();
}
