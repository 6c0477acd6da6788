#include "converter/voxel/normals_lookup.h"

#include <cmath>
#include <cstdlib>

#include "converter/driver/checked_alloc.h"

namespace {

constexpr uint32_t kUnbuilt = 0xFFFFFFFFu;
// Inputs this far from unit length go through the full search.
constexpr double kUnitTolerance = 1e-6;
// Added to each side of a cell's box: covers the input's length tolerance
// (a component moves by at most 5e-7) and the rounding of the cell choice.
constexpr double kBoxPadding = 1e-6;
// Table components beyond this could overflow the squared distances.
constexpr double kLargestComponent = 1e100;

struct Box {
    double lo[3], hi[3];
};

// Major axis, sign and the two face coordinates a, b in [-1, 1] of a vector.
struct FacePoint {
    int face; // 2 * major axis + (1 when negative)
    double a, b;
};

FacePoint face_point(double x, double y, double z) {
    const double v[3] = {x, y, z};
    int major = 0;
    if (std::fabs(v[1]) > std::fabs(v[major])) major = 1;
    if (std::fabs(v[2]) > std::fabs(v[major])) major = 2;
    const double scale = 1.0 / std::fabs(v[major]);
    const int u = major == 0 ? 1 : 0;
    const int w = major == 2 ? 1 : 2;
    return {2 * major + (v[major] < 0.0 ? 1 : 0), v[u] * scale, v[w] * scale};
}

int cell_coordinate(double a) {
    const int i = static_cast<int>((a + 1.0) * 0.5 * kLookupCells);
    return i < 0 ? 0 : i >= kLookupCells ? kLookupCells - 1 : i;
}

// Bounding box of the sphere patch of one cell of `cells` x `cells` a face. Along the major axis the
// component 1/sqrt(1 + a^2 + b^2) is extreme where |a| and |b| are least or
// greatest; the face components a/sqrt(...) and b/sqrt(...) grow with their
// own coordinate and shrink with the other's magnitude. So the extremes lie
// among a in {a0, a1, 0 when inside} and b likewise.
Box cell_box(int face, int i, int j, int cells) {
    const int major = face / 2;
    const double sign = face % 2 == 0 ? 1.0 : -1.0;
    const int u = major == 0 ? 1 : 0;
    const int w = major == 2 ? 1 : 2;
    const double step = 2.0 / cells;
    const double a_ends[2] = {-1.0 + i * step, -1.0 + (i + 1) * step};
    const double b_ends[2] = {-1.0 + j * step, -1.0 + (j + 1) * step};
    double as[3] = {a_ends[0], a_ends[1], a_ends[0]};
    double bs[3] = {b_ends[0], b_ends[1], b_ends[0]};
    if (a_ends[0] < 0.0 && a_ends[1] > 0.0) as[2] = 0.0;
    if (b_ends[0] < 0.0 && b_ends[1] > 0.0) bs[2] = 0.0;
    Box box;
    for (int c = 0; c < 3; ++c) {
        box.lo[c] = 2.0;
        box.hi[c] = -2.0;
    }
    for (double a : as) {
        for (double b : bs) {
            const double inverse_length = 1.0 / std::sqrt(1.0 + a * a + b * b);
            double p[3];
            p[major] = sign * inverse_length;
            p[u] = a * inverse_length;
            p[w] = b * inverse_length;
            for (int c = 0; c < 3; ++c) {
                if (p[c] < box.lo[c]) box.lo[c] = p[c];
                if (p[c] > box.hi[c]) box.hi[c] = p[c];
            }
        }
    }
    for (int c = 0; c < 3; ++c) {
        box.lo[c] -= kBoxPadding;
        box.hi[c] += kBoxPadding;
    }
    return box;
}

// Least and greatest squared distance from t to any point of the box.
void box_distances(const Box& box, const double* t, double& least, double& greatest) {
    least = 0.0;
    greatest = 0.0;
    for (int c = 0; c < 3; ++c) {
        const double below = t[c] - box.lo[c];
        const double above = t[c] - box.hi[c];
        const double gap = below < 0.0 ? below : above > 0.0 ? above : 0.0;
        least += gap * gap;
        const double far = std::fabs(below) > std::fabs(above) ? below : above;
        greatest += far * far;
    }
}

// The candidates among `from` (table indices in order) for a box: those
// whose least distance to it is within the least greatest distance of any of
// them, written to `to`; returns how many.
uint32_t box_candidates(const NormalsTable& table, const Box& box, const uint8_t* from, uint32_t from_count,
                        uint8_t* to) {
    double least[kNormalsTableCapacity];
    double bound = INFINITY;
    for (uint32_t n = 0; n < from_count; ++n) {
        double greatest;
        box_distances(box, table.vectors[from[n]], least[n], greatest);
        if (greatest < bound) bound = greatest;
    }
    // The nearest vector to a point of the box is at most `bound` away and at
    // least its own least distance; the margin covers the rounding of both
    // bounds and of the distances the query computes.
    const double limit = bound + 1e-9 * (1.0 + bound);
    uint32_t count = 0;
    for (uint32_t n = 0; n < from_count; ++n) {
        if (least[n] <= limit) to[count++] = from[n];
    }
    return count;
}

// The coarse cell's list, over the whole table.
void build_coarse_cell(NormalsLookup& lookup, int coarse) {
    constexpr int per_face = kCoarseLookupCells * kCoarseLookupCells;
    const Box box = cell_box(coarse / per_face, (coarse / kCoarseLookupCells) % kCoarseLookupCells,
                             coarse % kCoarseLookupCells, kCoarseLookupCells);
    uint8_t all[kNormalsTableCapacity];
    for (int k = 0; k < lookup.count; ++k) {
        all[k] = static_cast<uint8_t>(k);
    }
    lookup.coarse_first[coarse] = lookup.coarse_used;
    const uint32_t n = box_candidates(*lookup.table, box, all, static_cast<uint32_t>(lookup.count),
                                      lookup.coarse_candidates + lookup.coarse_used);
    lookup.coarse_used += n;
    lookup.coarse_size[coarse] = static_cast<uint8_t>(n);
}

void build_cell(NormalsLookup& lookup, int cell) {
    const int face = cell / (kLookupCells * kLookupCells);
    const int i = (cell / kLookupCells) % kLookupCells;
    const int j = cell % kLookupCells;
    constexpr int kRatio = kLookupCells / kCoarseLookupCells;
    const int coarse = (face * kCoarseLookupCells + i / kRatio) * kCoarseLookupCells + j / kRatio;
    if (lookup.coarse_first[coarse] == kUnbuilt) build_coarse_cell(lookup, coarse);
    lookup.first[cell] = lookup.used;
    const uint32_t n =
        box_candidates(*lookup.table, cell_box(face, i, j, kLookupCells),
                       lookup.coarse_candidates + lookup.coarse_first[coarse], lookup.coarse_size[coarse],
                       lookup.candidates + lookup.used);
    lookup.used += n;
    lookup.size[cell] = static_cast<uint8_t>(n);
}

bool table_is_searchable(const NormalsTable& table, int count) {
    for (int k = 0; k < count; ++k) {
        for (int c = 0; c < 3; ++c) {
            const double v = table.vectors[k][c];
            if (!std::isfinite(v) || std::fabs(v) > kLargestComponent) return false;
        }
    }
    return true;
}

} // namespace

void init_normals_lookup(NormalsLookup& lookup, const NormalsTable& table, uint8_t normals_palette_id) {
    lookup.table = &table;
    lookup.normals_palette_id = normals_palette_id;
    lookup.count = normals_search_count(normals_palette_id);
    lookup.usable = table_is_searchable(table, lookup.count);
    for (int c = 0; c < kLookupCellCount; ++c) {
        lookup.first[c] = kUnbuilt;
        lookup.size[c] = 0;
    }
    for (int c = 0; c < kCoarseLookupCellCount; ++c) {
        lookup.coarse_first[c] = kUnbuilt;
        lookup.coarse_size[c] = 0;
    }
    // Every cell could list every vector; only the pages cells fill are touched.
    lookup.candidates = static_cast<uint8_t*>(checked_malloc(size_t(kLookupCellCount) * lookup.count));
    lookup.used = 0;
    lookup.coarse_candidates = static_cast<uint8_t*>(checked_malloc(size_t(kCoarseLookupCellCount) * lookup.count));
    lookup.coarse_used = 0;
}

void free_normals_lookup(NormalsLookup& lookup) {
    std::free(lookup.candidates);
    lookup.candidates = nullptr;
    std::free(lookup.coarse_candidates);
    lookup.coarse_candidates = nullptr;
}

uint8_t lookup_normal_index(NormalsLookup& lookup, double x, double y, double z) {
    const double length_squared = x * x + y * y + z * z;
    if (!lookup.usable || !(std::fabs(length_squared - 1.0) <= kUnitTolerance)) {
        return nearest_normal_index(x, y, z, *lookup.table, lookup.normals_palette_id);
    }
    const FacePoint p = face_point(x, y, z);
    const int cell = (p.face * kLookupCells + cell_coordinate(p.a)) * kLookupCells + cell_coordinate(p.b);
    if (lookup.first[cell] == kUnbuilt) build_cell(lookup, cell);
    // The full search's loop over the candidates alone.
    const NormalsTable& table = *lookup.table;
    const uint8_t* candidate = lookup.candidates + lookup.first[cell];
    double best = 100.0;
    uint8_t result = 255;
    for (uint32_t n = 0; n < lookup.size[cell]; ++n) {
        const int i = candidate[n];
        const double dx = table.vectors[i][0] - x;
        const double dy = table.vectors[i][1] - y;
        const double dz = table.vectors[i][2] - z;
        const double d = dx * dx + dy * dy + dz * dz;
        if (d < best) {
            best = d;
            result = static_cast<uint8_t>(i);
        }
    }
    return result;
}
