#include "compressor/block_candidates.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void BuildColourTables(ColourTables& tables, const uint8_t palette[768]) {
    for (int a = 0; a < 256; ++a) {
        const uint8_t* pa = palette + 3 * a;
        tables.brightness[a] = uint32_t(pa[0]) + pa[1] + pa[2];
        for (int c = 0; c < 256; ++c) {
            const uint8_t* pc = palette + 3 * c;
            const int dr = pa[0] - pc[0], dg = pa[1] - pc[1], db = pa[2] - pc[2];
            // The square root of an integer is never exactly halfway between two integers, so
            // rounding to nearest has no tie to break.
            const double root = std::sqrt(double(dr * dr + dg * dg + db * db));
            const long rounded = std::lround(root);
            tables.rounded[a][c] = uint16_t(rounded);
            tables.distance[a][c] = uint32_t(rounded) * 100;
        }
    }
}

// Built for AVX-512, for AVX2 and for the base instruction set, and picked when the program
// loads: the searches below are most of the compressor's time.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define CANDIDATES_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define CANDIDATES_VECTOR_CLONES
#endif

namespace {

// The usable colour of least sum, the lower index on ties: what BestColour gives for the same
// pixels. Sums below 2^24 - 1 are searched as sum x 256 + colour, so that one minimum finds both
// the least sum and its lowest colour.
CANDIDATES_VECTOR_CLONES
ColourChoice LeastInRange(const uint32_t* sums, UsableRange range) {
    const uint32_t first = std::min<uint32_t>(range.first, 256);
    const uint32_t end = std::min<uint32_t>(first + std::min<uint32_t>(range.count, 256), 256);
    if (first >= end) return {uint8_t(first & 0xFF), kUnusableError};
    // A fixed count of whole rows, so that the loop vectorises; colours outside the range drop out.
    const uint32_t n = end - first;
    uint32_t least_key = 0xFFFFFFFFu;
    for (uint32_t c = 0; c < 256; ++c) {
        const uint32_t sum = sums[c];
        const uint32_t usable = uint32_t(c - first < n) & uint32_t(sum < 0xFFFFFFu);
        const uint32_t key = (sum << 8 | c) | (usable - 1); // all ones when not usable
        least_key = least_key < key ? least_key : key;
    }
    if (least_key != 0xFFFFFFFFu) return {uint8_t(least_key & 0xFF), least_key >> 8};
    // Every sum is that large: the plain search.
    uint32_t least = kUnusableError;
    for (uint32_t c = first; c < end; ++c)
        least = std::min(least, sums[c]);
    if (least >= kUnusableError) return {uint8_t(first), kUnusableError};
    uint32_t c = first;
    while (sums[c] != least)
        ++c;
    return {uint8_t(c), least};
}

} // namespace

CANDIDATES_VECTOR_CLONES
ColourChoice BestColour(const ColourTables& tables, UsableRange range, const ColourCount* list, size_t size) {
    const uint32_t first = std::min<uint32_t>(range.first, 256);
    const uint32_t end = std::min<uint32_t>(first + std::min<uint32_t>(range.count, 256), 256);
    if (first >= end) return {uint8_t(first & 0xFF), kUnusableError};
    if (size == 0) return {uint8_t(first), 0};
    // The sums of every colour at once, a table row per listed colour (the table is symmetric,
    // so row a holds the distances of a to every c): the loops run over whole rows and
    // vectorise. This is the search that abandons colours early, without its branches: the
    // result is the smallest sum in the usable range, the lower index on ties, as that search
    // gives.
    alignas(32) uint32_t sums[256];
    {
        const uint32_t* row = tables.distance[list[0].colour];
        const uint32_t count = list[0].count;
        for (int c = 0; c < 256; ++c)
            sums[c] = count * row[c];
    }
    for (size_t i = 1; i < size; ++i) {
        const uint32_t* row = tables.distance[list[i].colour];
        const uint32_t count = list[i].count;
        for (int c = 0; c < 256; ++c)
            sums[c] += count * row[c];
    }
    return LeastInRange(sums, range);
}

namespace {

// The distinct colours of a block in order of first appearance, with their counts and the
// pixels (bit k for pixel k) that have them.
struct BlockColours {
    uint8_t colour[16];
    uint32_t count[16];
    uint32_t pixels[16];
    int size = 0;
};

// Bits 0-15: which of the 16 pixels equal `value`.
inline uint32_t PixelsEqualTo(const uint8_t pixels[16], uint8_t value) {
#if defined(__SSE2__)
    const __m128i all = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
    return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(all, _mm_set1_epi8(char(value)))));
#else
    uint32_t bits = 0;
    for (int k = 0; k < 16; ++k)
        bits |= uint32_t(pixels[k] == value) << k;
    return bits;
#endif
}

// Set bits of a 16-bit mask, by table: the base instruction set has no population count.
inline int CountPixels(uint32_t mask) {
    static constexpr auto kBits = [] {
        std::array<uint8_t, 256> bits{};
        for (int v = 0; v < 256; ++v)
            bits[v] = uint8_t((v & 1) + (v >> 1 & 1) + (v >> 2 & 1) + (v >> 3 & 1) + (v >> 4 & 1) + (v >> 5 & 1) +
                              (v >> 6 & 1) + (v >> 7 & 1));
        return bits;
    }();
    return kBits[mask & 0xFF] + kBits[mask >> 8 & 0xFF];
}

BlockColours DistinctColours(const uint8_t pixels[16]) {
    BlockColours list;
    // The lowest pixel not yet counted is the next colour's first appearance.
    for (uint32_t left = 0xFFFF; left != 0;) {
        const uint8_t colour = pixels[std::countr_zero(left)];
        const uint32_t same = PixelsEqualTo(pixels, colour);
        list.colour[list.size] = colour;
        list.count[list.size] = uint32_t(CountPixels(same));
        list.pixels[list.size] = same;
        ++list.size;
        left &= ~same;
    }
    return list;
}

// ---- the block's searches, all in one pass ---------------------------------------------------
//
// A block needs up to 17 colour searches, each the usable colour of least summed distance to a
// set of its pixels: the eight two-pixel cells of the half coding, the four 2x2 cells of the
// double coding, the whole block (solid) and the four groups the mono pair is chosen from. They
// all run in one pass over the colours, W colours a step (W = 32, 16 or 8 by the instruction
// set): a step loads the W distances of each of the 16 pixels once, adds them up cell by cell
// (a 2x2 cell is two half cells, the block the four 2x2 cells) and keeps, per search, the least
// key of each lane.
//
// The colours go in runs of 8 steps (8 W colours). A sum is at most 16 x 442 = 7072 < 2^13, so
// key = sum x 8 + step fits in 16 bits, and the least key of a lane is its least sum at its
// lowest colour (colour = run start + W x step + lane). Colours outside the usable range get the
// key 0xFFFF, above every real key. After each run the lanes are merged as sum x 256 + colour:
// the least sum, and of equal sums the lowest colour, exactly as the search that tries colours
// upward and keeps only strictly better ones. Runs wholly outside the usable range are skipped.

// The helpers taking and giving these vectors are always inlined, so no vector crosses a call
// and the warning about their calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

template <int W> struct Lanes {
    typedef uint16_t Keys __attribute__((vector_size(2 * W)));   // W sums or keys
    typedef uint32_t Merged __attribute__((vector_size(4 * W))); // W merged keys
};

constexpr int kRunSteps = 8;
constexpr uint32_t kLargestRounded = 442; // round(sqrt(3 x 255^2))
static_assert(16 * kLargestRounded * kRunSteps + kRunSteps - 1 < 0xFFFF, "a block's keys fit in 16 bits");

enum Search : int {
    kHalfCells = 0,   // 8 searches: cells (0, 4), (1, 5), (2, 6), (3, 7), (8, 12), ... (11, 15)
    kDoubleCells = 8, // 4 searches: top-left, top-right, bottom-left, bottom-right
    kWholeBlock = 12,
    kGroupD, // the mono groups: near the dark seed, near the bright one,
    kGroupB,
    kGroupL, // darker than the block's mean, brighter
    kGroupH,
    kSearchCount
};

// One partition of a block's colours into two mono groups. Only the side with fewer colours is
// added up (colours with their counts); the other side is the whole block's sum minus it.
struct PartitionSum {
    const uint16_t* rows[16];
    uint16_t counts[16];
    int size = 0;
    int added = 0, rest = 0; // the searches of the side added up and of the other side
};

template <int W> [[gnu::always_inline]] inline typename Lanes<W>::Keys Load(const uint16_t* row, int colour) {
    typename Lanes<W>::Keys v;
    std::memcpy(&v, row + colour, sizeof v);
    return v;
}

template <int W>
[[gnu::always_inline]] inline void Offer(typename Lanes<W>::Keys& least, const typename Lanes<W>::Keys& sum,
                                         const typename Lanes<W>::Keys& tag) {
    const typename Lanes<W>::Keys key = (sum << 3) | tag;
    least = key < least ? key : least;
}

template <int W, size_t... I>
[[gnu::always_inline]] inline typename Lanes<W / 2>::Merged LowerHalf(const typename Lanes<W>::Merged& v,
                                                                     std::index_sequence<I...>) {
    return __builtin_shufflevector(v, v, I...);
}
template <int W, size_t... I>
[[gnu::always_inline]] inline typename Lanes<W / 2>::Merged UpperHalf(const typename Lanes<W>::Merged& v,
                                                                     std::index_sequence<I...>) {
    return __builtin_shufflevector(v, v, (I + W / 2)...);
}
template <int W> [[gnu::always_inline]] inline uint32_t LeastLane(const typename Lanes<W>::Merged& v) {
    if constexpr (W == 1) {
        return v[0];
    } else {
        const auto low = LowerHalf<W>(v, std::make_index_sequence<W / 2>());
        const auto high = UpperHalf<W>(v, std::make_index_sequence<W / 2>());
        return LeastLane<W / 2>(low < high ? low : high);
    }
}

// Lane numbers 0, 1, 2, ..., loaded whole: a vector put together lane by lane on the stack and
// then read back whole waits for every store.
constexpr std::array<uint16_t, 32> kLaneNumbers16 = [] {
    std::array<uint16_t, 32> n{};
    for (int i = 0; i < 32; ++i)
        n[i] = uint16_t(i);
    return n;
}();
constexpr std::array<uint32_t, 32> kLaneNumbers32 = [] {
    std::array<uint32_t, 32> n{};
    for (int i = 0; i < 32; ++i)
        n[i] = uint32_t(i);
    return n;
}();

// The least merged key (sum x 256 + colour) of a search's W lanes after the run from `start`.
template <int W>
[[gnu::always_inline]] inline uint32_t MergeLanes(const typename Lanes<W>::Keys& least,
                                                  const typename Lanes<W>::Merged& lane, uint32_t start) {
    const typename Lanes<W>::Merged key = __builtin_convertvector(least, typename Lanes<W>::Merged);
    constexpr int kLaneBits = std::countr_zero(unsigned(W));
    return LeastLane<W>((key >> 3) << 8 | (key & 7) << kLaneBits | (lane + start));
}

// The pass itself, with the mono groups of kPartitions partitions (0 when the block needs none).
// The usable range is first to first + count, not empty. The group searches come out as the
// first partition's side added up, its rest, then the same for the second partition.
template <int W, int kPartitions>
[[gnu::always_inline]] inline void SearchSteps(const ColourTables& tables, uint32_t first, uint32_t count,
                                               const uint8_t pixels[16], const PartitionSum* partitions,
                                               uint32_t keys[kSearchCount]) {
    using Keys = typename Lanes<W>::Keys;
    constexpr int kSearches = kGroupD + 2 * kPartitions;
    const uint16_t* rows[16];
    for (int k = 0; k < 16; ++k)
        rows[k] = tables.rounded[pixels[k]];
    Keys lane;
    std::memcpy(&lane, kLaneNumbers16.data(), sizeof lane);
    typename Lanes<W>::Merged lane32;
    std::memcpy(&lane32, kLaneNumbers32.data(), sizeof lane32);
    for (int s = 0; s < kSearches; ++s)
        keys[s] = 0xFFFFFFFFu;

    for (uint32_t start = 0; start < 256; start += kRunSteps * W) {
        if (start + kRunSteps * W <= first || start >= first + count) continue;
        Keys least[kSearches];
        for (Keys& l : least)
            l = Keys{} + uint16_t(0xFFFF);
        for (int step = 0; step < kRunSteps; ++step) {
            const int colour = int(start) + W * step;
            // The step number for usable colours, 0xFFFF for the others.
            const Keys offset = lane + uint16_t(colour - int(first));
            const Keys tag = offset < uint16_t(count) ? Keys{} + uint16_t(step) : Keys{} + uint16_t(0xFFFF);

            Keys half[8];
            for (int c = 0; c < 4; ++c) {
                half[c] = Load<W>(rows[c], colour) + Load<W>(rows[c + 4], colour);
                half[4 + c] = Load<W>(rows[c + 8], colour) + Load<W>(rows[c + 12], colour);
            }
            Keys cells[4];
            for (int c = 0; c < 4; ++c)
                cells[c] = half[2 * c] + half[2 * c + 1];
            const Keys whole = (cells[0] + cells[1]) + (cells[2] + cells[3]);

            for (int c = 0; c < 8; ++c)
                Offer<W>(least[kHalfCells + c], half[c], tag);
            for (int c = 0; c < 4; ++c)
                Offer<W>(least[kDoubleCells + c], cells[c], tag);
            Offer<W>(least[kWholeBlock], whole, tag);

            // Fixed places (the side added up, then the rest) keep the least keys in registers;
            // the caller puts them back in their groups.
            for (int p = 0; p < kPartitions; ++p) {
                const PartitionSum& part = partitions[p];
                Keys sum = Keys{};
                for (int i = 0; i < part.size; ++i)
                    sum += Load<W>(part.rows[i], colour) * part.counts[i];
                Offer<W>(least[kGroupD + 2 * p], sum, tag);
                Offer<W>(least[kGroupD + 2 * p + 1], whole - sum, tag);
            }
        }
        for (int s = 0; s < kSearches; ++s)
            keys[s] = std::min(keys[s], MergeLanes<W>(least[s], lane32, start));
    }
}

// One search routine per count of partitions; `partitions` may be null for none.
using SearchRoutine = void (*)(const ColourTables&, uint32_t, uint32_t, const uint8_t*, const PartitionSum*,
                               uint32_t*);

struct SearchRoutines {
    int width = 0; // colours a step
    SearchRoutine by_partitions[3] = {};
};

#define CANDIDATES_SEARCH_ROUTINES(attributes, name, width)                                                      \
    attributes void name##0(const ColourTables& t, uint32_t f, uint32_t n, const uint8_t* p, const PartitionSum* g, \
                            uint32_t* k) {                                                                       \
        SearchSteps<width, 0>(t, f, n, p, g, k);                                                                 \
    }                                                                                                            \
    attributes void name##1(const ColourTables& t, uint32_t f, uint32_t n, const uint8_t* p, const PartitionSum* g, \
                            uint32_t* k) {                                                                       \
        SearchSteps<width, 1>(t, f, n, p, g, k);                                                                 \
    }                                                                                                            \
    attributes void name##2(const ColourTables& t, uint32_t f, uint32_t n, const uint8_t* p, const PartitionSum* g, \
                            uint32_t* k) {                                                                       \
        SearchSteps<width, 2>(t, f, n, p, g, k);                                                                 \
    }

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// Built for AVX-512 (32 colours a step), for AVX2 (16) and for the base instruction set (8); the
// widest the processor has is used. Each runs on whole registers of its set.
CANDIDATES_SEARCH_ROUTINES(__attribute__((target("arch=x86-64-v4"))), SearchWide, 32)
CANDIDATES_SEARCH_ROUTINES(__attribute__((target("avx2"))), SearchMiddle, 16)
CANDIDATES_SEARCH_ROUTINES(, SearchNarrow, 8)

std::vector<SearchRoutines> RunnableSearches() {
    __builtin_cpu_init();
    std::vector<SearchRoutines> runnable;
    if (__builtin_cpu_supports("x86-64-v4")) runnable.push_back({32, {SearchWide0, SearchWide1, SearchWide2}});
    if (__builtin_cpu_supports("avx2")) runnable.push_back({16, {SearchMiddle0, SearchMiddle1, SearchMiddle2}});
    runnable.push_back({8, {SearchNarrow0, SearchNarrow1, SearchNarrow2}});
    return runnable;
}
#else
// Other compilers and processors: the width the build targets.
#if defined(__AVX512BW__)
constexpr int kBuildWidth = 32;
#elif defined(__AVX2__)
constexpr int kBuildWidth = 16;
#else
constexpr int kBuildWidth = 8;
#endif
CANDIDATES_SEARCH_ROUTINES(, SearchBuilt, kBuildWidth)

std::vector<SearchRoutines> RunnableSearches() {
    return {{kBuildWidth, {SearchBuilt0, SearchBuilt1, SearchBuilt2}}};
}
#endif

const std::vector<SearchRoutines>& Runnable() {
    static const std::vector<SearchRoutines> runnable = RunnableSearches();
    return runnable;
}

// The routines in use: the widest, unless UseSearchWidth chose another.
const SearchRoutines*& ChosenSearches() {
    static const SearchRoutines* chosen = &Runnable().front();
    return chosen;
}

const SearchRoutines& Searches() {
    return *ChosenSearches();
}

} // namespace

std::vector<int> SearchWidths() {
    std::vector<int> widths;
    for (const SearchRoutines& r : Runnable())
        widths.push_back(r.width);
    return widths;
}

bool UseSearchWidth(int width) {
    for (const SearchRoutines& r : Runnable())
        if (width == 0 ? &r == &Runnable().front() : r.width == width) {
            ChosenSearches() = &r;
            return true;
        }
    return false;
}

namespace {

// The mono groups of a block of three or more colours, as sets of its colours (bit i for
// colour i of the list): the pair of listed colours farthest apart seeds them, the brighter seed
// one group and the darker the other; the second partition splits at the block's mean
// brightness. Listing a group's colours in list order keeps the order of first appearance.
struct MonoGroups {
    uint32_t d = 0, l = 0; // groups B and H are the colours not in D and not in L
};

MonoGroups PartitionForMono(const ColourTables& tables, const BlockColours& list) {
    // The first pair, in the order (1, 0), (2, 0), (2, 1), (3, 0), ..., whose distance is the
    // largest: keys of distance x 256 + (255 - pair number), the largest key wins.
    uint32_t farthest = 0;
    for (int i = 1; i < list.size; ++i) {
        const uint16_t* from_i = tables.rounded[list.colour[i]];
        for (int j = 0; j < i; ++j) {
            const uint32_t key = uint32_t(from_i[list.colour[j]]) << 8 | uint32_t(255 - (16 * i + j));
            farthest = std::max(farthest, key);
        }
    }
    // When every listed colour has the same red, green and blue no pair is farther than 0: then
    // both seeds are the first colour, so every colour joins the dark group.
    uint8_t dark = list.colour[0], bright = list.colour[0];
    if (farthest >> 8 != 0) {
        const int pair = 255 - int(farthest & 0xFF);
        const uint8_t ci = list.colour[pair / 16], cj = list.colour[pair % 16];
        // Of the two, the later listed one is the bright seed unless the other is brighter.
        if (tables.brightness[cj] > tables.brightness[ci]) {
            bright = cj;
            dark = ci;
        } else {
            bright = ci;
            dark = cj;
        }
    }

    uint32_t total_brightness = 0;
    for (int i = 0; i < list.size; ++i)
        total_brightness += list.count[i] * tables.brightness[list.colour[i]];

    // Distances compare as their rounded values (a hundredth of them).
    MonoGroups g;
    const uint16_t *from_dark = tables.rounded[dark], *from_bright = tables.rounded[bright];
    for (int i = 0; i < list.size; ++i) {
        const uint8_t c = list.colour[i];
        g.d |= uint32_t(from_dark[c] <= from_bright[c]) << i; // the count on both sides changes nothing
        g.l |= uint32_t(16 * tables.brightness[c] <= total_brightness) << i;
    }
    return g;
}

// The smaller side of a partition (`first` the colours of one group, the rest the other), to be
// added up in the pass.
PartitionSum SmallerSide(const ColourTables& tables, const BlockColours& list, uint32_t first,
                         int first_search, int second_search) {
    const uint32_t all = (1u << list.size) - 1, second = all & ~first;
    const bool take_first = CountPixels(first) <= CountPixels(second);
    PartitionSum sum;
    for (uint32_t side = take_first ? first : second; side != 0; side &= side - 1) {
        const int i = std::countr_zero(side);
        sum.rows[sum.size] = tables.rounded[list.colour[i]];
        sum.counts[sum.size] = uint16_t(list.count[i]);
        ++sum.size;
    }
    sum.added = take_first ? first_search : second_search;
    sum.rest = take_first ? second_search : first_search;
    return sum;
}

ColourChoice ChoiceOf(uint32_t key) {
    return {uint8_t(key & 0xFF), (key >> 8) * 100};
}

} // namespace

void BlockCandidates(const ColourTables& tables, UsableRange range, const uint8_t pixels[16],
                     BlockCandidate& candidate) {
    const BlockColours list = DistinctColours(pixels);

    if (list.size == 1) {
        const uint8_t colour = list.colour[0];
        candidate.solid_error = 0;
        candidate.solid_colour = colour;
        candidate.mono_error = kUnusableError;
        candidate.double_error = kUnusableError;
        candidate.half_error = kUnusableError;
        // The descriptions of unusable codings are never stored; keep them defined all the same.
        const uint8_t mono[4] = {1, 0, colour, colour};
        std::copy(mono, mono + 4, candidate.mono_description);
        std::fill(candidate.double_cells, candidate.double_cells + 4, colour);
        std::fill(candidate.half_cells, candidate.half_cells + 8, colour);
        return;
    }

    // Every search at once. With no usable colour each of them gives the range's first index
    // (as a byte) and kUnusableError.
    const uint32_t first = std::min<uint32_t>(range.first, 256);
    const uint32_t end = std::min<uint32_t>(first + std::min<uint32_t>(range.count, 256), 256);
    const bool mono_groups = list.size > 2;
    MonoGroups groups;
    if (mono_groups) groups = PartitionForMono(tables, list);
    ColourChoice found[kSearchCount];
    if (first >= end) {
        std::fill(found, found + kSearchCount, ColourChoice{uint8_t(first & 0xFF), kUnusableError});
    } else {
        uint32_t keys[kSearchCount];
        if (mono_groups) {
            // When the brightness split is the other split over again, its pair is never looked
            // at: one partition does.
            const int count = groups.d == groups.l ? 1 : 2;
            PartitionSum partitions[2];
            partitions[0] = SmallerSide(tables, list, groups.d, kGroupD, kGroupB);
            if (count == 2) partitions[1] = SmallerSide(tables, list, groups.l, kGroupL, kGroupH);
            Searches().by_partitions[count](tables, first, end - first, pixels, partitions, keys);
            for (int p = 0; p < count; ++p) {
                found[partitions[p].added] = ChoiceOf(keys[kGroupD + 2 * p]);
                found[partitions[p].rest] = ChoiceOf(keys[kGroupD + 2 * p + 1]);
            }
        } else {
            Searches().by_partitions[0](tables, first, end - first, pixels, nullptr, keys);
        }
        for (int s = 0; s < kGroupD; ++s)
            found[s] = ChoiceOf(keys[s]);
    }

    // The sum over the block's pixels is the sum over its distinct colours times their counts.
    candidate.solid_error = found[kWholeBlock].error;
    candidate.solid_colour = found[kWholeBlock].colour;

    // Mono. A block of exactly two colours keeps them as they are, usable or not: it is then coded
    // without loss. Otherwise the better of the two partitions' pairs: the split around the
    // farthest pair, unless the brightness split (when it differs) costs less.
    uint8_t a, b;
    if (!mono_groups) {
        a = list.colour[0];
        b = list.colour[1];
    } else {
        const ColourChoice c1 = found[kGroupD], c2 = found[kGroupB];
        const uint32_t s = c1.error + c2.error;
        a = c1.colour;
        b = c2.colour;
        if (groups.d != groups.l) {
            const ColourChoice c3 = found[kGroupL];
            if (c3.error <= s) {
                const ColourChoice c4 = found[kGroupH];
                if (c3.error + c4.error < s) {
                    a = c3.colour;
                    b = c4.colour;
                }
            }
        }
    }
    // Pixels of one colour all go the same way. Rounded distances, times 100 at the end.
    uint32_t mask = 0, mono_rounded = 0;
    const uint16_t *from_a = tables.rounded[a], *from_b = tables.rounded[b];
    for (int i = 0; i < list.size; ++i) {
        const uint32_t da = from_a[list.colour[i]], db = from_b[list.colour[i]];
        const bool set = !(da < db); // equal distances go to the set-bit colour
        mask |= set ? list.pixels[i] : 0;
        mono_rounded += list.count[i] * (set ? db : da);
    }
    const uint32_t mono_error = 100 * mono_rounded;
    // Bit 15 is kept clear so that a mono map entry (mask 1 to 0x7FFF) never collides with the
    // entries of the other kinds, which all have bit 15 set or are 0.
    if (mask & 0x8000) {
        mask ^= 0xFFFF;
        std::swap(a, b);
    }
    // A mask of 0 would read as a full block in the block map. Every pixel then takes colour a;
    // the same picture is coded as mask 1 with a as the colour of both bits.
    if (mask == 0) {
        mask = 1;
        b = a;
    }
    candidate.mono_error = mono_error;
    candidate.mono_description[0] = uint8_t(mask & 0xFF);
    candidate.mono_description[1] = uint8_t(mask >> 8);
    candidate.mono_description[2] = a;
    candidate.mono_description[3] = b;

    // Double: one colour per 2x2 cell. An unusable cell ends the coding there (the cells after
    // it keep what they held).
    uint32_t double_error = 0;
    for (int cell = 0; cell < 4; ++cell) {
        const ColourChoice choice = found[kDoubleCells + cell];
        candidate.double_cells[cell] = choice.colour;
        double_error = choice.error == kUnusableError ? kUnusableError : double_error + choice.error;
        if (double_error == kUnusableError) break;
    }
    candidate.double_error = double_error;

    // Half: one colour per column of each pair of rows; not worth trying when a cheaper kind is
    // already exact.
    if (candidate.double_error != 0 && candidate.mono_error != 0) {
        uint32_t half_error = 0;
        for (int cell = 0; cell < 8; ++cell) {
            const ColourChoice choice = found[kHalfCells + cell];
            candidate.half_cells[cell] = choice.colour;
            half_error = choice.error == kUnusableError ? kUnusableError : half_error + choice.error;
            if (half_error == kUnusableError) break;
        }
        candidate.half_error = half_error;
    } else {
        candidate.half_error = kUnusableError;
    }
}

void ExactCandidates(UsableRange range, const uint8_t pixels[16], BlockCandidate& candidate) {
    const uint32_t first = std::min<uint32_t>(range.first, 256);
    const uint32_t end = std::min<uint32_t>(first + std::min<uint32_t>(range.count, 256), 256);
    bool usable = true;
    for (int k = 0; k < 16; ++k)
        usable = usable && pixels[k] >= first && pixels[k] < end;
    const BlockColours list = DistinctColours(pixels);
    const auto error = [&](bool exact) { return exact && usable ? 0u : kUnusableError; };

    // One colour: solid, as the search takes it, whatever the range.
    candidate.solid_colour = pixels[0];
    candidate.solid_error = list.size == 1 ? 0 : kUnusableError;
    if (list.size == 1) usable = false;

    // Two colours: the mask's clear bits are the colour of pixel 15 (bit 15 always clear). The
    // search takes a two-colour block's own colours, whatever the range.
    const uint8_t clear = pixels[15];
    const uint8_t set = list.size == 2 ? (list.colour[0] == clear ? list.colour[1] : list.colour[0]) : clear;
    const uint32_t mask = list.size == 2 ? ~PixelsEqualTo(pixels, clear) & 0x7FFF : 1;
    candidate.mono_description[0] = uint8_t(mask);
    candidate.mono_description[1] = uint8_t(mask >> 8);
    candidate.mono_description[2] = clear;
    candidate.mono_description[3] = set;
    candidate.mono_error = list.size == 2 ? 0 : kUnusableError;

    // 2x2 cells of one colour each.
    bool cells = true;
    for (int cell = 0; cell < 4; ++cell) {
        const int at = (cell >> 1) * 8 + (cell & 1) * 2;
        const uint8_t c = pixels[at];
        candidate.double_cells[cell] = c;
        cells = cells && pixels[at + 1] == c && pixels[at + 4] == c && pixels[at + 5] == c;
    }
    candidate.double_error = error(cells);

    // Rows 0 and 1 alike, rows 2 and 3 alike; as in the search, not offered when mono or double
    // is exact already.
    std::memcpy(candidate.half_cells, pixels, 4);
    std::memcpy(candidate.half_cells + 4, pixels + 8, 4);
    const bool halves = std::memcmp(pixels, pixels + 4, 4) == 0 && std::memcmp(pixels + 8, pixels + 12, 4) == 0;
    candidate.half_error = candidate.mono_error == 0 || candidate.double_error == 0 ? kUnusableError : error(halves);
}
