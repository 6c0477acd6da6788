#include "converter/import/smoothing.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "converter/driver/checked_alloc.h"
#include "converter/driver/parallel_ranges.h"
#include "converter/driver/settings.h"
#include "converter/import/triangle_prep.h"
#include "converter/import/vertex_triangles.h"

namespace {

// Stands in for a missing material while the model is prepared: every map,
// so every kind of spanning. The default material is only given after loading.
Material make_dummy_material() {
    Material m{};
    m.maps = kMapTexture | kMapSpecular | kMapBump | kMapShininess;
    m.needs_unnormalized_spannings = 1;
    m.needs_normalized_spannings = 1;
    return m;
}
const Material dummy_material = make_dummy_material();

// v / |v|; a zero vector stays zero rather than becoming NaN.
void normalize_or_zero(const double* v, double* out) {
    double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int c = 0; c < 3; ++c)
        out[c] = length == 0.0 ? 0.0 : v[c] / length;
}

// None for a count of 0: no triangle would link to the block, so nothing
// could find it again to release it. Cleared record by record as they are
// handed out.
template <typename T> T* allocate_records(size_t count) {
    if (count == 0) return nullptr;
    return static_cast<T*>(checked_malloc(sizeof(T) * count));
}

// Fewer triangles than this are not worth a thread.
constexpr size_t kTrianglesPerPart = 16384;

// Records of each kind a run of triangles takes.
struct RecordCounts {
    size_t smooth, unnormalized, normalized, flat;
};

void count_records(const Triangle& t, const Material* stand_in, RecordCounts* c) {
    const Material* m = effective_material(&t, stand_in);
    if (t.smoothing_groups != 0) {
        ++c->smooth;
        if (m->needs_unnormalized_spannings) ++c->unnormalized;
        if (m->needs_normalized_spannings) ++c->normalized;
    } else if (m->needs_normalized_spannings) {
        ++c->flat;
    }
}

RecordCounts count_records(const Model* model, size_t begin, size_t end, const Material* stand_in) {
    RecordCounts c{};
    for (size_t i = begin; i < end; ++i)
        count_records(model->triangles[i], stand_in, &c);
    return c;
}

// Running sums over the parts: starts[p] becomes what the parts before p take.
void sum_starts(std::vector<RecordCounts>& starts) {
    for (size_t p = 0; p + 1 < starts.size(); ++p) {
        starts[p + 1].smooth += starts[p].smooth;
        starts[p + 1].unnormalized += starts[p].unnormalized;
        starts[p + 1].normalized += starts[p].normalized;
        starts[p + 1].flat += starts[p].flat;
    }
}

// The next free record of each kind.
struct RecordCursor {
    NormalPlanes* planes;
    LateralSpannings* unnormalized;
    LateralSpannings* normalized;
    FlatSpannings* flat;
};

RecordCursor allocate_blocks(const RecordCounts& total) {
    return RecordCursor{allocate_records<NormalPlanes>(total.smooth),
                        allocate_records<LateralSpannings>(total.unnormalized),
                        allocate_records<LateralSpannings>(total.normalized),
                        allocate_records<FlatSpannings>(total.flat)};
}

// Blocks this large are made present in one call before they are filled
// when the filling runs on one core (on more, the cores fault side by side).
constexpr size_t kPopulateBytes = size_t(8) << 20;

// As allocate_blocks, with the normal planes' block grown from `spare` (a
// block the caller is done with, as the model file's copy: its pages are
// present already, and a large block grows without copying by remapping its
// pages), or spare released.
RecordCursor allocate_blocks_from(const RecordCounts& total, void* spare, size_t spare_size) {
    RecordCursor blocks{};
    const size_t planes_bytes = total.smooth * sizeof(NormalPlanes);
    size_t kept = 0; // bytes at the block's start that were the spare's
    if (spare && planes_bytes > 0) {
        blocks.planes = static_cast<NormalPlanes*>(checked_realloc(spare, planes_bytes));
        kept = spare_size < planes_bytes ? spare_size : planes_bytes;
    } else {
        std::free(spare);
        blocks.planes = allocate_records<NormalPlanes>(total.smooth);
    }
    blocks.unnormalized = allocate_records<LateralSpannings>(total.unnormalized);
    blocks.normalized = allocate_records<LateralSpannings>(total.normalized);
    blocks.flat = allocate_records<FlatSpannings>(total.flat);
    if (worker_count() < 2) {
        if (planes_bytes - kept >= kPopulateBytes)
            populate_pages(reinterpret_cast<uint8_t*>(blocks.planes) + kept, planes_bytes - kept);
        const size_t lateral = sizeof(LateralSpannings);
        if (total.unnormalized * lateral >= kPopulateBytes)
            populate_pages(blocks.unnormalized, total.unnormalized * lateral);
        if (total.normalized * lateral >= kPopulateBytes) populate_pages(blocks.normalized, total.normalized * lateral);
        if (total.flat * sizeof(FlatSpannings) >= kPopulateBytes)
            populate_pages(blocks.flat, total.flat * sizeof(FlatSpannings));
    }
    return blocks;
}

RecordCursor cursor_at(const RecordCursor& blocks, const RecordCounts& taken) {
    return RecordCursor{blocks.planes + taken.smooth, blocks.unnormalized + taken.unnormalized,
                        blocks.normalized + taken.normalized, blocks.flat + taken.flat};
}

// Hands triangle t the records it needs from `next`. `clear` zeroes them;
// without it only the links are set, for a caller that fills every value
// (smoothing writes every plane of the records it is given).
void take_records(Triangle* t, const Material* stand_in, RecordCursor* next, bool clear) {
    const Material* m = effective_material(t, stand_in);
    t->normal_planes = nullptr;
    t->flat_spannings = nullptr;
    if (t->smoothing_groups != 0) {
        NormalPlanes* n = next->planes++;
        if (clear) *n = NormalPlanes{};
        n->unnormalized_at_vertexes_lateral_smoothing_spannings_p = nullptr;
        n->normalized_at_vertexes_lateral_smoothing_spannings_p = nullptr;
        if (m->needs_unnormalized_spannings) {
            if (clear) *next->unnormalized = LateralSpannings{};
            n->unnormalized_at_vertexes_lateral_smoothing_spannings_p = next->unnormalized++;
        }
        if (m->needs_normalized_spannings) {
            if (clear) *next->normalized = LateralSpannings{};
            n->normalized_at_vertexes_lateral_smoothing_spannings_p = next->normalized++;
        }
        t->normal_planes = n;
    } else if (m->needs_normalized_spannings) {
        if (clear) *next->flat = FlatSpannings{};
        t->flat_spannings = next->flat++;
    }
}

} // namespace

const Material* effective_material(const Triangle* triangle, const Material* stand_in) {
    return triangle->material ? triangle->material : stand_in ? stand_in : &dummy_material;
}

void finalize_material(Material* material) {
    material->needs_unnormalized_spannings = 0;
    material->needs_normalized_spannings = 0;
    if (material->maps & kMapBump) {
        if (material->bump_spannings_normalized == 1)
            material->needs_normalized_spannings = 1;
        else
            material->needs_unnormalized_spannings = 1;
    }
    if (material->maps & kMapNormal) {
        if (material->normalmap_spannings_normalized == 1)
            material->needs_normalized_spannings = 1;
        else
            material->needs_unnormalized_spannings = 1;
    }
}

void allocate_spannings(Model* model, const Material* stand_in) {
    // Records are handed out in triangle order from one block per kind. The
    // triangles are cut into parts; each part learns from the counts of the
    // parts before it where its records start, so the parts can be served
    // side by side and every triangle still gets the record it would get in
    // one run.
    const size_t count = model->triangle_count;
    const int parts = range_parts(count, kTrianglesPerPart);
    std::vector<RecordCounts> starts(size_t(parts) + 1);
    run_parts(parts, [&](int p) {
        starts[p + 1] = count_records(model, range_begin(count, parts, p), range_begin(count, parts, p + 1), stand_in);
    });
    sum_starts(starts);
    const RecordCursor blocks = allocate_blocks(starts[parts]);

    run_parts(parts, [&](int p) {
        RecordCursor next = cursor_at(blocks, starts[p]);
        for (size_t i = range_begin(count, parts, p); i < range_begin(count, parts, p + 1); ++i)
            take_records(&model->triangles[i], stand_in, &next, true);
    });
}

void solve_triangle_planes(Triangle* t, const CornerDirections dir[3], const Material* stand_in) {
    const Material* material = effective_material(t, stand_in);
    bool unnormalized = material->needs_unnormalized_spannings != 0;
    bool normalized = material->needs_normalized_spannings != 0;
    int columns = 6 + (unnormalized ? 6 : 0) + (normalized ? 6 : 0);

    AugmentedMatrix A;
    for (int k = 0; k < 3; ++k) {
        double* row = A[k];
        row[0] = t->corners[k][0];
        row[1] = t->corners[k][1];
        row[2] = 1.0;
        int at = 3;
        for (int c = 0; c < 3; ++c)
            row[at++] = dir[k].normal[c];
        if (unnormalized) {
            for (int c = 0; c < 3; ++c)
                row[at++] = dir[k].wing[c];
            for (int c = 0; c < 3; ++c)
                row[at++] = dir[k].back[c];
        }
        if (normalized) {
            double wing[3], back[3];
            normalize_or_zero(dir[k].wing, wing);
            normalize_or_zero(dir[k].back, back);
            for (int c = 0; c < 3; ++c)
                row[at++] = wing[c];
            for (int c = 0; c < 3; ++c)
                row[at++] = back[c];
        }
    }
    // The corner values, kept for triangles whose corners give no plane
    // (their mean is taken only then).
    double corner_values[3][18];
    for (int k = 0; k < 3; ++k)
        std::memcpy(corner_values[k], &A[k][3], sizeof(double) * size_t(columns - 3));

    if (std::fabs(A[0][0] - A[2][0]) < 1e-5) swap_rows(A, 0, 1, uint8_t(columns));
    solve_linear_system(A, 3, uint8_t(columns));

    // Value column j as constant, coefficient of a, coefficient of b. Collinear
    // corners leave no finite solution; such a triangle gets the mean of its
    // corner values over its whole surface.
    auto store = [&](double* out, int first_column, int count) {
        for (int i = 0; i < count; ++i) {
            int j = first_column + i;
            double constant = A[2][j], along_a = A[0][j], along_b = A[1][j];
            if (!std::isfinite(constant) || !std::isfinite(along_a) || !std::isfinite(along_b)) {
                constant = (corner_values[0][j - 3] + corner_values[1][j - 3] + corner_values[2][j - 3]) / 3;
                along_a = along_b = 0.0;
            }
            out[3 * i + 0] = constant;
            out[3 * i + 1] = along_a;
            out[3 * i + 2] = along_b;
        }
    };
    NormalPlanes* planes = t->normal_planes;
    if (!planes) return;
    store(planes->planes, 3, 3);
    int next = 6;
    if (unnormalized) {
        if (LateralSpannings* s = planes->unnormalized_at_vertexes_lateral_smoothing_spannings_p)
            store(s->planes, next, 6);
        next += 6;
    }
    if (normalized) {
        if (LateralSpannings* s = planes->normalized_at_vertexes_lateral_smoothing_spannings_p)
            store(s->planes, next, 6);
    }
}

namespace {

// Smooths triangle t: its corner values from the frames of the triangles at
// each corner, walk(k, visit) calling visit for each of corner k's triangles
// in list order, then the plane fits.
template <typename Walk>
void smooth_triangle(Triangle* t, bool use_smoothing_groups, const Material* stand_in, Walk&& walk) {
    const Material* material = effective_material(t, stand_in);
    if (t->smoothing_groups == 0) {
        if (material->needs_normalized_spannings && t->flat_spannings) {
            normalize_or_zero(t->frame.m[1], t->flat_spannings->wing);
            normalize_or_zero(t->frame.m[2], t->flat_spannings->back);
        }
        return;
    }
    CornerDirections dir[3];
    for (int k = 0; k < 3; ++k) {
        double sum[3][3] = {};
        int count = 0;
        walk(k, [&](const Triangle* s) {
            if (use_smoothing_groups && (s->smoothing_groups & t->smoothing_groups) == 0 && s != t) return;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    sum[r][c] += s->frame.m[r][c];
            ++count;
        });
        // count >= 1 whenever the lists hold the triangle at its own
        // corners; guard anyway so a broken list cannot divide by zero.
        double n = count > 0 ? double(count) : 1.0;
        normalize_or_zero(sum[0], dir[k].normal);
        if (n == 1.0) {
            // x / 1 is x: a corner no other triangle shares keeps its sums.
            for (int c = 0; c < 3; ++c) {
                dir[k].wing[c] = sum[1][c];
                dir[k].back[c] = sum[2][c];
            }
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            dir[k].wing[c] = sum[1][c] / n;
            dir[k].back[c] = sum[2][c] / n;
        }
    }
    solve_triangle_planes(t, dir, stand_in);
}

} // namespace

void smooth_vertex_frames_with(Model* model, bool use_smoothing_groups, const Material* stand_in) {
    // A triangle's records depend on its own frame and its neighbours'
    // (prepared already) and are written to it alone: the triangles are
    // shared out over the cores. Mesh ranges tile the triangle array, so this
    // covers every mesh's triangles.
    for_each_range(model->triangle_count, kTrianglesPerPart, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            Triangle* t = &model->triangles[i];
            smooth_triangle(t, use_smoothing_groups, stand_in, [t](int k, auto&& visit) {
                for (const TriangleLink* link = t->corner_vertices[k]->triangles; link; link = link->next)
                    visit(link->triangle);
            });
        }
    });
}

void prepare_and_smooth_triangles(Model* model, const VertexTriangles& lists, bool use_smoothing_groups,
                                  const Material* stand_in, void* spare, size_t spare_size, Material* give_bare) {
    // Two passes over the triangles instead of four: the first prepares each
    // triangle's frame and counts the records it will take, the second hands
    // them out (in triangle order, as allocate_spannings does, from the
    // counts of the parts before) and fills them at once, so a record's page
    // is first touched by the values that go into it.
    const size_t count = model->triangle_count;
    Triangle* triangles = model->triangles;
    const int parts = range_parts(count, kTrianglesPerPart);
    std::vector<RecordCounts> starts(size_t(parts) + 1);
    run_parts(parts, [&](int p) {
        RecordCounts c{};
        for (size_t i = range_begin(count, parts, p); i < range_begin(count, parts, p + 1); ++i) {
            prepare_triangle(&triangles[i]);
            count_records(triangles[i], stand_in, &c);
        }
        starts[p + 1] = c;
    });
    sum_starts(starts);
    const RecordCursor blocks = allocate_blocks_from(starts[parts], spare, spare_size);
    const Vertex* vertices = model->vertices;
    run_parts(parts, [&](int p) {
        RecordCursor next = cursor_at(blocks, starts[p]);
        for (size_t i = range_begin(count, parts, p); i < range_begin(count, parts, p + 1); ++i) {
            Triangle* t = &triangles[i];
            take_records(t, stand_in, &next, false);
            smooth_triangle(t, use_smoothing_groups, stand_in, [&](int k, auto&& visit) {
                for_each_vertex_triangle(lists, uint32_t(t->corner_vertices[k] - vertices),
                                         [&](uint32_t s) { visit(&triangles[s]); });
            });
            if (give_bare && !t->material) t->material = give_bare;
        }
    });
}

bool smoothing_groups_wanted() {
    char value[kSettingsBuffer];
    read_ini_value("sgn=", value);
    return ini_low8(value) != 0;
}

void smooth_vertex_frames(Model* model, const Material* stand_in) {
    smooth_vertex_frames_with(model, smoothing_groups_wanted(), stand_in);
}
