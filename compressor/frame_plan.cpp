#include "compressor/frame_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "compressor/status_timer.h"
#include "compressor/velutil/velutil.h"
#include "compressor/work_state.h"

FrameSourceState g_frames;

namespace {

constexpr uint64_t kMaxRate = uint64_t(std::numeric_limits<int32_t>::max());

uint32_t ClampRate(uint64_t rate) {
    return uint32_t(std::min(rate, kMaxRate));
}

// The source's own data rate in bytes per second (size per frame over the frame time).
uint64_t SourceBytesPerSecond(const RateBase& base) {
    const uint64_t divisor = uint64_t(base.tb_num) * base.source_frames;
    if (divisor == 0) return 0;
    return uint64_t((static_cast<unsigned __int128>(base.source_size) * base.tb_den) / divisor);
}

// A decimal number "[-]digits[.digits]" as numerator / denominator, the denominator a power of
// ten, so that "1.15" is exactly 115/100. False when it holds no digit.
bool ReadDecimalFraction(const char* text, int64_t& numerator, int64_t& denominator) {
    numerator = 0;
    denominator = 1;
    bool negative = false, digits = false, point = false;
    const char* p = text;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    for (; *p; ++p) {
        if (*p == '.' && !point) {
            point = true;
        } else if (*p >= '0' && *p <= '9') {
            digits = true;
            // Further digits no longer change the result (a hundredth's multiple), and
            // leading zeros after the point would otherwise overflow the denominator.
            if (numerator < 100000000000LL && denominator < 100000000000LL) {
                numerator = numerator * 10 + (*p - '0');
                if (point) denominator *= 10;
            }
        } else {
            break;
        }
    }
    if (negative) numerator = -numerator;
    return digits;
}

bool IsStar(const char* field) {
    return std::strcmp(field, "*") == 0;
}

} // namespace

uint32_t DefaultDataRate(int32_t n, const RateBase& base) {
    if (n <= 0) n = 200;
    if (n > 200) return uint32_t(n);
    const unsigned __int128 divisor = static_cast<unsigned __int128>(base.source_frames) * base.tb_num * 100;
    if (divisor == 0) return 0; // no measure of the source: NextFramePlan falls back to pixels x 4
    const unsigned __int128 rate =
        static_cast<unsigned __int128>(n) * base.tb_den * base.source_size / divisor;
    return rate > kMaxRate ? uint32_t(kMaxRate) : uint32_t(rate);
}

void InitFramePlan(FramePlan& plan, uint32_t frames_to_write) {
    plan.entries.assign(frames_to_write, PlanEntry{});
    if (!plan.entries.empty()) plan.entries[0].key = 1;
    plan.position = 0;
}

void ApplyHintLine(FramePlan& plan, const char* line, uint32_t first_index, const RateBase& base) {
    char text[128];
    std::snprintf(text, sizeof text, "%s", line);
    char fields[5][128] = {};
    int count = 0;
    while (count < 5 && GetAndRemoveFirst(text, fields[count], sizeof fields[count]))
        ++count;
    if (count < 2) return;

    uint32_t first = uint32_t(std::strtoul(fields[0], nullptr, 10));
    uint32_t last = uint32_t(std::strtoul(fields[1], nullptr, 10));
    if (first > last) std::swap(first, last);
    const uint64_t frames = plan.entries.size();
    // Frame numbers count the source's frames from 1, before any skipping.
    if (first < uint64_t(first_index) + 1 || first > uint64_t(first_index) + frames) return;
    last = uint32_t(std::min<uint64_t>(last, uint64_t(first_index) + frames));
    const size_t begin = first - first_index - 1, end = begin + (last - first + 1);

    if (count >= 3 && !IsStar(fields[2])) {
        const int32_t value = int32_t(std::clamp<long long>(std::strtoll(fields[2], nullptr, 10),
                                                            std::numeric_limits<int32_t>::min(), kMaxRate));
        int32_t rate = value;
        if (uint32_t(value) <= 200) // a percentage of the source's own rate
            rate = int32_t(ClampRate(SourceBytesPerSecond(base) * uint32_t(value) / 100));
        for (size_t i = begin; i < end; ++i)
            plan.entries[i].rate = rate;
    }
    if (count >= 4 && !IsStar(fields[3])) {
        int64_t numerator, denominator;
        ReadDecimalFraction(fields[3], numerator, denominator);
        const int64_t peak = numerator * 100 / denominator;
        for (size_t i = begin; i < end; ++i)
            plan.entries[i].peak =
                int32_t(std::clamp<int64_t>(peak, std::numeric_limits<int32_t>::min(), kMaxRate));
    }
    if (count >= 5 && !IsStar(fields[4])) {
        const uint8_t key = uint8_t(std::strtol(fields[4], nullptr, 10) & 0xFF);
        for (size_t i = begin; i < end; ++i)
            plan.entries[i].key = key;
    }
}

bool ReadHintFile(FramePlan& plan, const char* name, uint32_t first_index, const RateBase& base) {
    VELFILE* file = VELFileOpen(4096, name);
    if (!file) return false;
    char line[128];
    while (!VELFileAtEnd(file)) {
        if (VELFileGetLine(file, line, sizeof line) < 0) break;
        ApplyHintLine(plan, line, first_index, base);
    }
    VELFileClose(file);
    return true;
}

FrameBudget NextFramePlan(FramePlan& plan) {
    FrameBudget out;
    PlanEntry entry;
    if (plan.position < plan.entries.size()) entry = plan.entries[plan.position];
    ++plan.position;

    out.key = entry.key != 0;
    uint64_t rate = entry.rate == -1 ? plan.default_rate : uint32_t(entry.rate);
    if (rate == 0) rate = uint64_t(plan.pixels) * 4;
    const int32_t peak_value = entry.peak == -1 ? plan.default_peak : entry.peak;
    uint64_t peak;
    if (peak_value == 0)
        peak = rate * 300 / 100; // three times the rate
    else if (peak_value <= 100)
        peak = rate; // never above the rate
    else if (peak_value <= 1000)
        peak = rate * uint32_t(peak_value) / 100;
    else
        peak = uint32_t(peak_value); // bytes per second
    const uint64_t den = plan.tb_den ? plan.tb_den : 1;
    out.rate = ClampRate(rate * plan.tb_num / den);
    out.peak = ClampRate(peak * plan.tb_num / den);
    return out;
}

uint32_t EstimateFrameBytes(const uint8_t* a, const uint8_t* b, size_t pixels, bool whole) {
    // Four histograms taking turns, so that a run of one colour does not wait on its own count,
    // and no branch: a pixel that is not counted goes to the spare bins 256 to 511.
    uint32_t part[4][512] = {};
    const uint32_t skip_equal = whole ? 0 : 256;
    size_t i = 0;
    if (whole) {
        for (; i + 4 <= pixels; i += 4)
            for (size_t k = 0; k < 4; ++k)
                ++part[k][a[i + k]];
    } else {
        // Runs of eight equal pixels count for nothing (they would only fill the spare bins): an
        // unchanged frame, or the still parts of one, costs one comparison per eight pixels.
        for (; i + 8 <= pixels; i += 8) {
            uint64_t wa, wb;
            std::memcpy(&wa, a + i, 8);
            std::memcpy(&wb, b + i, 8);
            if (wa == wb) continue;
            for (size_t k = 0; k < 8; ++k)
                ++part[k & 3][a[i + k] | (uint32_t(a[i + k] == b[i + k]) * skip_equal)];
        }
    }
    for (; i < pixels; ++i)
        ++part[0][a[i] | (uint32_t(a[i] == b[i]) * skip_equal)];
    uint64_t counts[256];
    uint64_t total = 0;
    for (size_t v = 0; v < 256; ++v) {
        counts[v] = uint64_t(part[0][v]) + part[1][v] + part[2][v] + part[3][v];
        total += counts[v];
    }
    if (total == 0) return 0;
    double bits = 0;
    for (uint64_t c : counts) {
        if (c == 0) continue;
        bits += double(c) * std::min(32.0, -std::log2(double(c) / double(total)));
    }
    return uint32_t(std::nearbyint(bits / 8)); // the default rounding: nearest, halves to even
}

int32_t FrontAllotment(const FrameBudget* slots, const uint32_t* estimates, uint32_t window_count,
                       int32_t& carry) {
    const int64_t rate0 = int32_t(slots[0].rate);
    int64_t budget = rate0 - carry;
    uint64_t total = estimates[0];
    for (uint32_t s = 1; s < window_count; ++s) {
        budget += int32_t(slots[s].rate);
        total += estimates[s];
    }
    if (budget < 0) budget = 0;
    int64_t allotment = total != 0 ? int64_t(uint64_t(budget) * estimates[0] / total) : rate0 - carry;
    if (allotment < rate0 / 10) allotment = rate0 / 10;
    if (allotment > int32_t(slots[0].peak)) allotment = int32_t(slots[0].peak);
    carry = int32_t(std::clamp<int64_t>(carry + allotment - rate0, std::numeric_limits<int32_t>::min(),
                                        std::numeric_limits<int32_t>::max()));
    return int32_t(allotment);
}

// ---- work-state bound parts ----------------------------------------------------------------

namespace {

RateBase WorkRateBase() {
    const GFILE& g = *g_work.source;
    RateBase base;
    base.source_size = g.total_size;
    base.source_frames = uint32_t(std::max(g.total_size_frames, 0));
    base.tb_num = g.tb_num;
    base.tb_den = g.tb_den;
    return base;
}

// The palette record: every fetched palette of the first pass, kept so that the second pass
// gets exactly the same palettes from a source that makes its own.
void CreatePaletteRecord() {
    char name[VEL_MAX_PATH] = {};
    if (g_work.output) std::snprintf(name, sizeof name, "%s", VELFileGetName(g_work.output));
    GetFilePieces(name, 1, 1, 0, 0);
    AddBackslash(name, sizeof name);
    if (!GetTempName(name, sizeof name, name, "pal", VELTimerRead())) return;
    g_work.palette_record = VELOFlicCreate(name, 4, 4, 100);
    if (g_work.palette_record) g_work.palette_record_name = name;
}

} // namespace

void SetupFramePlan() {
    WorkState& w = g_work;
    FrameSourceState& f = g_frames;
    f = FrameSourceState{};
    const RateBase base = WorkRateBase();
    f.plan.default_rate = DefaultDataRate(w.sw.data_rate, base);
    f.plan.default_peak = w.sw.peak_rate;
    f.plan.tb_num = base.tb_num;
    f.plan.tb_den = base.tb_den;
    f.plan.pixels = w.pixels;
    InitFramePlan(f.plan, w.frames_to_write);
    if (w.replay_first.size() < w.frames_to_write) w.replay_first.assign(w.frames_to_write, 0);
    if (w.replay_count.size() < w.frames_to_write) w.replay_count.assign(w.frames_to_write, 0);

    if (!w.sw.hint_name.empty() &&
        !ReadHintFile(f.plan, w.sw.hint_name.c_str(), uint32_t(std::max(w.source->first_frame, 0)), base)) {
        VELDialogMessage(("Error opening the hint file: " + w.sw.hint_name).c_str(), w.dialog);
        w.failure = 1;
    }
}

void RestartFramePlan() {
    g_frames.plan.position = 0;
}

void ResetSource() {
    GFILE* g = g_work.source;
    GFileReset(g);
    if (g_work.palette_record) {
        VELOFlicClose(g_work.palette_record);
        g->replay = 1;
        std::snprintf(g->replay_name, sizeof g->replay_name, "%s", g_work.palette_record_name.c_str());
        g_work.palette_record = nullptr; // the name stays, to erase the file at the end
        g_frames.replaying = true;
    }
    g_frames.fetch_index = 0;
}

bool FetchFrame() {
    WorkState& w = g_work;
    FrameSourceState& f = g_frames;
    GFILE* g = w.source;
    const uint32_t n = f.fetch_index;

    // Both passes must see the same usable ranges: the second pass hands back what the first
    // recorded.
    if (f.replaying && n < w.replay_first.size()) {
        g->first_usable = w.replay_first[n];
        g->usable_count = w.replay_count[n] + 1;
    }
    if (!GFileGet(g, &w.sw.picture, w.sw.picture.get_word) && !w.failure) {
        // A source that runs dry would leave the last picture in place and code it again.
        VELDialogMessage(("Error reading frame " + std::to_string(n + 1) + " of the input.").c_str(),
                         w.dialog);
        w.failure = 1;
    }

    if (!f.first_fetch_done) {
        f.first_fetch_done = true;
        w.t1 = VELTimerRead();
        if (g->new_palettes) CreatePaletteRecord();
    }
    if (w.palette_record) {
        static const uint8_t black[16] = {};
        VELOFlicPutNext(w.palette_record, black, g->palette);
    }
    if (!f.replaying && n < w.replay_first.size()) {
        w.replay_first[n] = uint8_t(g->first_usable);
        w.replay_count[n] = uint8_t(g->usable_count - 1);
    }
    f.fetch_index = n + 1;

    if (f.force_palette) {
        f.force_palette = false;
        std::memset(f.reference, 0, sizeof f.reference);
        std::memcpy(f.current_palette, g->palette, 768);
        return true;
    }
    if (std::memcmp(f.current_palette, g->palette, 768) == 0) return false;
    std::memcpy(f.current_palette, g->palette, 768);
    return true;
}

void ResetLookahead() {
    Lookahead& l = g_frames.lookahead;
    l = Lookahead{};
}

namespace {

void AdvanceOnce() {
    WorkState& w = g_work;
    Lookahead& l = g_frames.lookahead;
    const uint32_t v = l.size;
    std::rotate(l.slots.begin(), l.slots.begin() + 1, l.slots.end());
    std::rotate(l.frames.begin(), l.frames.begin() + 1, l.frames.end());
    std::rotate(l.palettes.begin(), l.palettes.begin() + 1, l.palettes.end());
    if (l.fetched < w.frames_to_write) {
        LookaheadSlot& slot = l.slots[v - 1];
        slot.budget = NextFramePlan(g_frames.plan);
        // The ring frame is the first frame once more.
        if (w.sw.ring_frame && l.fetched == w.frames_to_write - 1) ResetSource();
        slot.palette_changed = FetchFrame();
        const GFILE& g = *w.source;
        slot.first_usable = uint8_t(g.first_usable);
        slot.usable_count = uint16_t(g.usable_count);
        std::memcpy(l.palettes[v - 1].data(), g_frames.current_palette, 768);
        std::memcpy(l.frames[v - 1].data(), g.pixels, w.padded_pixels);
        // Against the frame before it, which stays beside it in the window (in buffer v when
        // this frame reaches the front): worked out once here, it moves down with the slot.
        const uint8_t* before = l.frames[v >= 2 ? v - 2 : v].data();
        slot.estimate = g_frames.skip_estimates
                            ? 0
                            : EstimateFrameBytes(l.frames[v - 1].data(), before, w.padded_pixels, slot.budget.key);
        ++l.fetched;
    } else {
        ++l.fetched;
        --l.window_count;
    }
}

} // namespace

bool AdvanceLookahead() {
    WorkState& w = g_work;
    Lookahead& l = g_frames.lookahead;
    if (l.fetched == 0) {
        // A window needs a front frame: /V 0 works as /V 1.
        l.size = std::max<uint32_t>(w.sw.lookahead, 1);
        l.slots.assign(l.size, LookaheadSlot{});
        l.frames.assign(l.size + 1, std::vector<uint8_t>(w.padded_pixels, 0));
        l.palettes.assign(l.size + 1, std::array<uint8_t, 771>{});
        for (uint32_t i = 0; i < l.size; ++i) {
            ++l.window_count;
            AdvanceOnce();
        }
    } else {
        AdvanceOnce();
    }

    std::vector<uint32_t> estimates(std::max<uint32_t>(l.window_count, 1));
    std::vector<FrameBudget> budgets(estimates.size());
    for (uint32_t s = 0; s < estimates.size(); ++s) {
        estimates[s] = l.slots[s].estimate;
        budgets[s] = l.slots[s].budget;
    }
    l.allotment =
        FrontAllotment(budgets.data(), estimates.data(), std::max<uint32_t>(l.window_count, 1), l.carry);
    return l.slots[0].palette_changed;
}

void PaceSound(uint32_t frame_index) {
    WorkState& w = g_work;
    FrameSourceState& f = g_frames;
    VELFILE* work = w.work_file;
    VELFilePut32(work, 0);
    const int64_t start = VELFileGetPos(work);
    if (CSFILE* sound = w.sound) {
        if (f.sound_bytes_per_second == 0) {
            f.sound_bytes_per_second = uint64_t(sound->frame_size) * uint64_t(sound->rate);
            f.sound_bytes_per_frame =
                uint32_t(uint64_t(FrameDuration(w.frame_rate)) * f.sound_bytes_per_second / 100000);
        }
        // The sound runs one second ahead of the pictures.
        const uint64_t target =
            uint64_t(frame_index + 1) * FrameDuration(w.frame_rate) * f.sound_bytes_per_second / 100000 +
            f.sound_bytes_per_second;
        if (target > f.sound_delivered) {
            const uint64_t wanted = (target - f.sound_delivered + 3) & ~uint64_t(3);
            CSFilePut(sound, uint32_t(std::min<uint64_t>(wanted, 0xFFFFFFFCu)));
            f.sound_delivered += sound->last_put;
        }
    }
    const int64_t end = VELFileGetPos(work);
    VELFileSetPos(work, start - 4);
    VELFilePut32(work, uint32_t(end - start));
    VELFileSetPos(work, end);
}

uint32_t ExpectedSoundBytes() {
    const CSFILE* sound = g_work.sound;
    if (!sound || sound->total_in == 0) return 0;
    return uint32_t(uint64_t(g_frames.sound_bytes_per_frame) * sound->total_out / sound->total_in);
}
