/*
 * Checks the import's smoothing preparation. It covers joining vertices at one exact position so
 * their triangle lists chain together, the spanning needs finalize_material derives from a
 * material's maps, the per-corner normal planes and lateral spannings smooth_vertex_frames leaves
 * on triangles, the compact VertexTriangles index, and the fused prepare_and_smooth_triangles.
 * Fixtures are TestMesh parts turned into TestModel instances, so two models built from the same
 * parts can be compared by index. Joining is held to a literal quadratic rule link for link, and
 * the fused path to the separate steps bit for bit. Joining prints a progress line, so tests
 * capture stdout around it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "converter/import/smoothing.h"
#include "converter/import/tests/test_model.h"
#include "converter/import/triangle_prep.h"
#include "converter/import/vertex_triangles.h"

namespace {

// The joining rule followed literally: quadratic, but plainly right.
void join_reference(Model* model) {
    // Each vertex is compared only with later vertices of its own mesh, so equal positions in
    // different meshes never join.
    for (uint32_t m = 0; m < model->mesh_count; ++m) {
        Mesh& mesh = model->meshes[m];
        for (uint32_t i = 0; i < mesh.vertex_count; ++i) {
            Vertex& a = mesh.vertices[i];
            for (uint32_t j = i + 1; j < mesh.vertex_count; ++j) {
                Vertex& b = mesh.vertices[j];
                // Plain double comparison: -0.0 equals 0.0, and a NaN coordinate matches nothing,
                // not even another NaN.
                if (a.x != b.x || a.y != b.y || a.z != b.z) continue;
                // b's list is appended to the end of a's and b is pointed at a's head, so both
                // share one list; when a has no triangles nothing is spliced and a stays empty.
                if (a.triangles) {
                    TriangleLink* last = a.triangles;
                    while (last->next)
                        last = last->next;
                    last->next = b.triangles;
                    b.triangles = a.triangles;
                }
                // Only the nearest later copy is joined; since that copy now starts at the same
                // head, joining it onward extends the one shared list, so every used copy ends up
                // with the triangles of all copies.
                break;
            }
        }
    }
}

// Both models were built from the same parts, so their links sit at the same
// indices: the joined structures must match link for link.
void expect_same_lists(const TestModel& expected, const TestModel& actual, const char* name) {
    // Links are compared by their position in each model's links array, -1 for none, because the
    // two models own separate storage.
    auto index = [](const TestModel& m, const TriangleLink* l) { return l ? long(l - m.links.data()) : -1L; };
    for (size_t v = 0; v < expected.vertices.size(); ++v)
        ASSERT_EQ(index(expected, expected.vertices[v].triangles),
                  index(actual, actual.vertices[v].triangles))
            << name << " vertex " << v;
    for (size_t l = 0; l < expected.links.size(); ++l)
        ASSERT_EQ(index(expected, expected.links[l].next), index(actual, actual.links[l].next))
            << name << " link " << l;
}

// Hand-picked duplicate cases, as the notes below say: unused copies at the start and in the
// middle of a chain, signed zero, NaN, and three meshes of which the middle one is empty.
std::vector<TestMesh> hand_made_meshes() {
    const double nan = std::nan("");
    TestMesh a;
    a.vertices = {
        {0, 0, 0, 0, 0},    // 0: used
        {1, 0, 0, 0, 0},    // 1: unused, first of its group
        {1, 0, 0, 0, 0},    // 2: used
        {0, 0, 0, 0, 0},    // 3: copy of 0
        {-0.0, 0, 0, 0, 0}, // 4: equal to 0 although its bits differ
        {1, 0, 0, 0, 0},    // 5: unused copy in the middle of a chain
        {1, 0, 0, 0, 0},    // 6: used
        {nan, 0, 0, 0, 0},  // 7: NaN equals nothing
        {nan, 0, 0, 0, 0},  // 8
        {0, 1, 0, 0, 0},    // 9
        {0, 0, 0, 0, 0},    // 10: another copy of 0
    };
    a.triangles = {{0, 2, 9}, {3, 6, 9}, {4, 2, 7}, {8, 10, 0}, {9, 3, 6}};
    TestMesh b; // same positions in another mesh: never joined with mesh a
    b.vertices = {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 1, 0, 0, 0}};
    b.triangles = {{0, 1, 3}, {2, 1, 3}};
    // The empty middle mesh puts mesh b's vertices right after mesh a's, at model-wide indices 11
    // to 14.
    return {a, TestMesh{}, b};
}

std::vector<TestMesh> random_meshes(unsigned seed) {
    std::mt19937 random(seed);
    std::vector<TestMesh> meshes;
    for (int m = 0; m < 3; ++m) {
        // Few distinct positions for many vertices: long duplicate chains, and
        // many distinct positions sharing table slots.
        std::vector<TestVertex> pool;
        // Coordinates come from 7 x values, 7 y values and 3 z values, at most 147 positions, so
        // the pools of 250 and 450 repeat positions as well.
        int distinct = 50 + m * 200;
        for (int p = 0; p < distinct; ++p)
            pool.push_back({double(random() % 7), double(random() % 7) * 0.5, double(p % 3), 0, 0});
        TestMesh mesh;
        for (int v = 0; v < 1500; ++v)
            mesh.vertices.push_back(pool[random() % pool.size()]);
        // 400 triangles draw 1200 corners from 1500 vertices, so many vertices, including copies
        // inside chains, have no triangles.
        for (int t = 0; t < 400; ++t) // leaves some vertices unused
            mesh.triangles.push_back({int(random() % 1500), int(random() % 1500), int(random() % 1500)});
        meshes.push_back(mesh);
    }
    return meshes;
}

// Each case builds two models from the same parts: one goes through the reference, the other
// through join_duplicate_vertices, which must also print exactly its progress text.
TEST(JoinDuplicateVertices, MatchesTheLiteralRuleLinkForLink) {
    struct Case {
        const char* name;
        std::vector<TestMesh> meshes;
    } cases[] = {
        {"hand made", hand_made_meshes()}, {"random 1", random_meshes(1)}, {"random 2", random_meshes(2)}};
    for (const Case& c : cases) {
        TestModel expected(c.meshes), actual(c.meshes);
        join_reference(&expected.model);
        ::testing::internal::CaptureStdout();
        join_duplicate_vertices(&actual.model);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "\nlinking smoothing of duplicate vertices. done. ");
        expect_same_lists(expected, actual, c.name);
    }
}

TEST(JoinDuplicateVertices, CopiesShareTheTrianglesOfAllCopies) {
    TestModel m(hand_made_meshes());
    ::testing::internal::CaptureStdout();
    join_duplicate_vertices(&m.model);
    ::testing::internal::GetCapturedStdout();
    auto triangles_at = [&](int vertex) {
        std::vector<long> list;
        for (const TriangleLink* l = m.vertices[vertex].triangles; l; l = l->next)
            list.push_back(long(l->triangle - m.triangles.data()));
        return list;
    };
    // Copies of the origin 0, 3, 4 (-0.0), 10 share: 0's list, then 3's, 4's, 10's.
    const std::vector<long> origin = {3, 0, 4, 1, 2, 3};
    for (int v : {0, 3, 4, 10})
        EXPECT_EQ(triangles_at(v), origin) << v;
    EXPECT_TRUE(triangles_at(1).empty()); // an unused first copy stays empty
    // Vertex 2's copies are 1 (unused), 2, 5 (unused) and 6: the chain passes through 5, so 2 and
    // 6 share 2's triangles 2, 0 followed by 6's triangles 4, 1.
    EXPECT_EQ(triangles_at(2), (std::vector<long>{2, 0, 4, 1}));
    EXPECT_EQ(triangles_at(7), std::vector<long>{2});
    // The two NaN vertices never match each other, so each keeps only its own triangle.
    EXPECT_EQ(triangles_at(8), std::vector<long>{3});
    // Mesh b's copy of the origin joins only within mesh b (its triangles 5 and 6).
    EXPECT_EQ(triangles_at(11), (std::vector<long>{5, 6}));
}

// The table shows the rule: a bump map needs unnormalized spannings unless
// bump_spannings_normalized is set, a normal map needs them unless normalmap_spannings_normalized
// is set, a set flag asks for normalized ones instead, and texture, specular and shininess maps
// alone need neither.
TEST(FinalizeMaterial, NeedsFollowMapsAndTheirFlags) {
    struct Case {
        uint8_t maps, bump_normalized, normalmap_normalized, needs_unnormalized, needs_normalized;
    } cases[] = {
        {0, 0, 1, 0, 0},          {kMapTexture | kMapSpecular | kMapShininess, 0, 1, 0, 0},
        {kMapBump, 0, 1, 1, 0}, // a bump-mapped 3DS material
        {kMapBump, 1, 1, 0, 1},   {kMapNormal, 0, 1, 0, 1},
        {kMapNormal, 0, 0, 1, 0}, {kMapBump | kMapNormal, 0, 1, 1, 1},
    };
    for (const Case& c : cases) {
        Material m{};
        m.maps = c.maps;
        m.bump_spannings_normalized = c.bump_normalized;
        m.normalmap_spannings_normalized = c.normalmap_normalized;
        // A case expecting 0 therefore shows that finalize_material resets each flag rather than
        // only setting it.
        m.needs_unnormalized_spannings = m.needs_normalized_spannings = 1; // cleared first
        finalize_material(&m);
        EXPECT_EQ(m.needs_unnormalized_spannings, c.needs_unnormalized) << int(c.maps);
        EXPECT_EQ(m.needs_normalized_spannings, c.needs_normalized) << int(c.maps);
    }
}

// Value of plane triple `at` of `planes` at the corner k of t.
double at_corner(const double* planes, int at, const Triangle& t, int k) {
    // Each plane is three doubles, a constant then coefficients on the corner's two coordinates,
    // so it is an affine function over the triangle; triple `at` starts at index 3 * at.
    return planes[3 * at] + t.corners[k][0] * planes[3 * at + 1] + t.corners[k][1] * planes[3 * at + 2];
}

// Reads the normal at corner k from the three component planes 0, 1 and 2 of the triangle's normal
// planes.
void expect_normal_at(const Triangle& t, int k, const double* expected, const char* name) {
    ASSERT_NE(t.normal_planes, nullptr) << name;
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(at_corner(t.normal_planes->planes, c, t, k), expected[c], 1e-9)
            << name << " corner " << k << " component " << c;
}

// The expected smoothed normal is the plain sum of the given vectors scaled to unit length, so a
// vector listed twice counts twice.
void normalized_sum(const std::vector<const double*>& vectors, double* out) {
    double s[3] = {};
    for (const double* v : vectors)
        for (int c = 0; c < 3; ++c)
            s[c] += v[c];
    double length = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    for (int c = 0; c < 3; ++c)
        out[c] = s[c] / length;
}

// The preparation steps in the order a load runs them; sgn from the settings
// file when `from_settings`.
void prepare_and_smooth(TestModel& m, bool join, bool sgn, bool from_settings = false) {
    ::testing::internal::CaptureStdout();
    // Joining runs first, so every later step sees the shared triangle lists; its progress text is
    // captured and dropped.
    if (join) join_duplicate_vertices(&m.model);
    ::testing::internal::GetCapturedStdout();
    // Only materials in the model's own array are finalized here; a triangle's material outside
    // that array keeps the needs it already has.
    for (uint32_t i = 0; i < m.model.material_count; ++i)
        finalize_material(&m.model.materials[i]);
    allocate_spannings(&m.model);
    prepare_triangles(&m.model);
    if (from_settings) {
        // The settings object is built before smooth_vertex_frames and stays alive across it,
        // since that call takes sgn from the settings file rather than as an argument.
        TestSettings settings(sgn ? "sgn=1\r\n" : "sgn=0\r\n");
        smooth_vertex_frames(&m.model);
    } else {
        smooth_vertex_frames_with(&m.model, sgn);
    }
}

// Vertex fields are x, y, z, u, v; the two triangles are in smoothing groups 1 and 2, which share
// no bit, so the edge 1-2 is smoothed only when groups are ignored.
TEST(SmoothVertexFrames, SmoothingGroupsDecideWhatIsShared) {
    Material plain{};
    // A hinge: two triangles meeting at the edge 1-2 at a right angle.
    TestMesh hinge{{{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}, {0, 0, 1, 1, 1}},
                   {{0, 1, 2}, {2, 1, 3}},
                   {1, 2},
                   {&plain, &plain}};
    // sgn on honours smoothing groups; sgn off smooths all triangles around a vertex together.
    for (bool sgn : {true, false}) {
        TestModel m({hinge});
        prepare_and_smooth(m, false, sgn, true);
        const Triangle &t0 = m.triangles[0], &t1 = m.triangles[1];
        double shared[3];
        normalized_sum({t0.frame.m[0], t1.frame.m[0]}, shared);
        const char* name = sgn ? "groups on" : "groups off";
        // frame.m[0] serves as each triangle's face normal; t0's corner 0 and t1's corner 2 touch
        // one triangle only, so they keep it in both modes.
        expect_normal_at(t0, 0, t0.frame.m[0], name);
        expect_normal_at(t1, 2, t1.frame.m[0], name);
        // Corners on the shared edge: t0's 1 and 2, t1's 1 and 0.
        for (int k : {1, 2})
            expect_normal_at(t0, k, sgn ? t0.frame.m[0] : shared, name);
        for (int k : {0, 1})
            expect_normal_at(t1, k, sgn ? t1.frame.m[0] : shared, name);
        // The plain material has no maps, so neither kind of lateral spannings is made for t0.
        EXPECT_EQ(t0.normal_planes->unnormalized_at_vertexes_lateral_smoothing_spannings_p, nullptr);
        EXPECT_EQ(t0.normal_planes->normalized_at_vertexes_lateral_smoothing_spannings_p, nullptr);
    }
}

// A cube exported with four vertices per face (split at every face).
TestMesh split_cube(bool group_per_face, Material* material) {
    // Six faces of two triangles each, on four vertices of their own: 24 vertices and 12
    // triangles, corners at ±1, texture coordinates mapped from the square's -1..1 to 0..1.
    TestMesh cube;
    // Each row puts the square's two coordinates on its first two axes and the face's side on the
    // third: faces 0 and 1 lie at z = -1 and +1, faces 2 and 3 at x, faces 4 and 5 at y.
    const int axes[6][3] = {{0, 1, 2}, {0, 1, 2}, {1, 2, 0}, {1, 2, 0}, {2, 0, 1}, {2, 0, 1}};
    for (int face = 0; face < 6; ++face) {
        const int* ax = axes[face];
        double side = face % 2 == 0 ? -1 : 1;
        int base = int(cube.vertices.size());
        const double square[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& s : square) {
            double p[3];
            p[ax[0]] = s[0], p[ax[1]] = s[1], p[ax[2]] = side;
            cube.vertices.push_back({p[0], p[1], p[2], (s[0] + 1) / 2, (s[1] + 1) / 2});
        }
        // Outward winding: counter-clockwise seen from outside.
        if (side > 0) {
            cube.triangles.push_back({base, base + 1, base + 2});
            cube.triangles.push_back({base, base + 2, base + 3});
        } else {
            // On the negative side the square runs clockwise when seen from outside, so the last
            // two corners are swapped to keep the winding outward.
            cube.triangles.push_back({base, base + 2, base + 1});
            cube.triangles.push_back({base, base + 3, base + 2});
        }
        for (int t = 0; t < 2; ++t) {
            // Per-face groups give each face its own bit, so no two faces share a group; otherwise
            // all twelve triangles are in group 1.
            cube.groups.push_back(group_per_face ? 1u << face : 1u);
            cube.materials.push_back(material);
        }
    }
    return cube;
}

// Unjoined, each face's corners are separate vertices, so only triangles of one face meet at a
// vertex; joining links the copies at a cube corner, and groups then decide unless sgn is off.
TEST(SmoothVertexFrames, SplitCubeSmoothsAcrossFacesOnlyWhenJoined) {
    Material plain{};
    struct Case {
        const char* name;
        bool join, sgn, group_per_face, across_faces;
    } cases[] = {
        {"not joined", false, true, false, false},
        {"joined", true, true, false, true},
        {"joined, groups per face", true, true, true, false},
        {"joined, groups per face ignored", true, false, true, true},
    };
    for (const Case& c : cases) {
        TestModel m({split_cube(c.group_per_face, &plain)});
        prepare_and_smooth(m, c.join, c.sgn);
        for (const Triangle& t : m.triangles) {
            for (int k = 0; k < 3; ++k) {
                const Vertex* v = t.corner_vertices[k];
                std::vector<const double*> around;
                for (const Triangle& s : m.triangles) {
                    bool touches = false;
                    // Across faces, a triangle touches the corner when any of its corners has the
                    // same position; otherwise only when it uses the very same vertex.
                    for (const Vertex* w : s.corner_vertices)
                        touches |= c.across_faces ? (w->x == v->x && w->y == v->y && w->z == v->z) : w == v;
                    if (touches) around.push_back(s.frame.m[0]);
                }
                double expected[3];
                // Triangles on one face share one normal, so within a face the expected value is
                // the triangle's own normal; across faces each touching triangle counts once, so a
                // face whose diagonal ends at the corner weighs twice.
                normalized_sum(c.across_faces ? around : std::vector<const double*>{t.frame.m[0]}, expected);
                expect_normal_at(t, k, expected, c.name);
            }
        }
    }
}

// Each triangle spans 2 in x and 4 in y while u and v both run 0 to 1, so u grows 0.5 per unit of
// x and v 0.25 per unit of y; distinct z values keep the triangles apart.
TEST(SmoothVertexFrames, SpanningsFollowEachTrianglesNeeds) {
    Material plain{}, bumped{};
    bumped.maps = kMapBump;
    bumped.normalmap_spannings_normalized = 1;
    // Four separate triangles with stretched texture mappings, so that the
    // wing and back vectors are not unit length.
    TestMesh mesh;
    for (int t = 0; t < 5; ++t) {
        int base = int(mesh.vertices.size());
        double z = t;
        mesh.vertices.push_back({0, 0, z, 0, 0});
        mesh.vertices.push_back({2, 0, z, 1, 0});
        mesh.vertices.push_back({0, 4, z, 0, 1});
        mesh.triangles.push_back({base, base + 1, base + 2});
    }
    // Group 0 marks a flat triangle; the others are smooth.
    mesh.groups = {1, 0, 0, 1, 1};
    // Null means no material, which the checks below show asks for both kinds of spannings.
    mesh.materials = {nullptr, nullptr, &bumped, &bumped, &plain};
    TestModel m({mesh});
    // Only bumped is in the model's array, so only it is finalized: a bump map without
    // bump_spannings_normalized needs unnormalized spannings, while plain keeps zero needs.
    m.model.materials = &bumped;
    m.model.material_count = 1;
    prepare_and_smooth(m, false, true);
    const Triangle* t = m.triangles.data();

    // 0: smooth without material: both kinds of lateral spannings.
    ASSERT_NE(t[0].normal_planes, nullptr);
    // raw and unit are t0's two lateral spannings records, which must be distinct.
    const LateralSpannings* raw = t[0].normal_planes->unnormalized_at_vertexes_lateral_smoothing_spannings_p;
    const LateralSpannings* unit = t[0].normal_planes->normalized_at_vertexes_lateral_smoothing_spannings_p;
    ASSERT_NE(raw, nullptr);
    ASSERT_NE(unit, nullptr);
    EXPECT_NE(raw, unit);
    EXPECT_EQ(t[0].flat_spannings, nullptr);
    // Wing = gradient of u = (0.5, 0, 0), back = (0, 0.25, 0).
    for (int k = 0; k < 3; ++k) {
        // A lone triangle has no neighbours, so each plane has the same value at all three
        // corners: triples 0 and 4 read the gradients 0.5 and 0.25 unnormalized and 1 normalized,
        // and triple 1 reads 0.
        EXPECT_NEAR(at_corner(raw->planes, 0, t[0], k), 0.5, 1e-12);
        EXPECT_NEAR(at_corner(raw->planes, 4, t[0], k), 0.25, 1e-12);
        EXPECT_NEAR(at_corner(unit->planes, 0, t[0], k), 1.0, 1e-12);
        EXPECT_NEAR(at_corner(unit->planes, 4, t[0], k), 1.0, 1e-12);
        EXPECT_NEAR(at_corner(unit->planes, 1, t[0], k), 0.0, 1e-12);
    }
    // 1: flat without material: unit wing and back only.
    EXPECT_EQ(t[1].normal_planes, nullptr);
    // A flat triangle gets a FlatSpannings record instead of normal planes, with wing and back of
    // unit length, reading 1 along x and y here.
    ASSERT_NE(t[1].flat_spannings, nullptr);
    EXPECT_NEAR(t[1].flat_spannings->wing[0], 1.0, 1e-12);
    EXPECT_NEAR(t[1].flat_spannings->back[1], 1.0, 1e-12);
    // 2: flat, bump-mapped 3DS material: nothing at all.
    EXPECT_EQ(t[2].normal_planes, nullptr);
    // The flat record holds unit vectors only, which this bump-mapped material does not ask for,
    // so the triangle gets nothing.
    EXPECT_EQ(t[2].flat_spannings, nullptr);
    // 3: smooth, bump-mapped: unnormalized spannings only.
    ASSERT_NE(t[3].normal_planes, nullptr);
    ASSERT_NE(t[3].normal_planes->unnormalized_at_vertexes_lateral_smoothing_spannings_p, nullptr);
    EXPECT_EQ(t[3].normal_planes->normalized_at_vertexes_lateral_smoothing_spannings_p, nullptr);
    // Each triangle gets a record of its own, never t0's.
    EXPECT_NE(t[3].normal_planes->unnormalized_at_vertexes_lateral_smoothing_spannings_p, raw);
    // 4: smooth, plain material: normal planes only.
    ASSERT_NE(t[4].normal_planes, nullptr);
    EXPECT_EQ(t[4].normal_planes->unnormalized_at_vertexes_lateral_smoothing_spannings_p, nullptr);
    EXPECT_EQ(t[4].normal_planes->normalized_at_vertexes_lateral_smoothing_spannings_p, nullptr);
    // Normal planes are per triangle too, even with equal needs.
    EXPECT_NE(t[4].normal_planes, t[3].normal_planes);
}

TEST(SmoothVertexFrames, DegenerateTriangleGetsFiniteValues) {
    // Zero normal, zero frame, all corners at (0, 0): the corner system is singular.
    TestMesh mesh{{{1, 1, 1, 0, 0}, {1, 1, 1, 1, 0}, {2, 3, 4, 0, 1}}, {{0, 1, 2}}, {}, {}};
    TestModel m({mesh});
    prepare_and_smooth(m, false, true);
    const NormalPlanes* p = m.triangles[0].normal_planes;
    ASSERT_NE(p, nullptr);
    // All nine normal plane values must come out exactly zero.
    for (double value : p->planes)
        EXPECT_EQ(value, 0.0);
    for (const LateralSpannings* s : {p->unnormalized_at_vertexes_lateral_smoothing_spannings_p,
                                      p->normalized_at_vertexes_lateral_smoothing_spannings_p}) {
        // Both spannings are expected here, and every value must be finite, not NaN or infinity
        // from the singular solve.
        ASSERT_NE(s, nullptr);
        for (double value : s->planes)
            EXPECT_TRUE(std::isfinite(value));
    }
}

// The three fixture sets the joining tests use.
struct MeshCase {
    const char* name;
    std::vector<TestMesh> meshes;
};
// Rebuilt on each call; the fixed seeds give the same random meshes every time.
std::vector<MeshCase> mesh_cases() {
    return {{"hand made", hand_made_meshes()}, {"random 1", random_meshes(1)}, {"random 2", random_meshes(2)}};
}

// Corner vertex indices as a reader records them.
std::vector<uint32_t> corner_indices(const TestModel& m) {
    // One model-wide vertex index per corner, three per triangle in triangle order, the form
    // build_vertex_triangles takes as its second argument.
    std::vector<uint32_t> corners;
    for (const Triangle& t : m.triangles)
        for (const Vertex* v : t.corner_vertices)
            corners.push_back(uint32_t(v - m.vertices.data()));
    return corners;
}

// Both compact indexes are built before joining and then joined with join_vertex_copies alongside
// the linked lists; each used vertex must list the same triangles in the same order in all three.
TEST(VertexTriangles, SameTrianglesInTheSameOrderAsTheLinkedLists) {
    for (const MeshCase& c : mesh_cases()) {
        for (bool join : {false, true}) {
            TestModel m(c.meshes);
            // Only the lists of vertices that are corners are read; an unused
            // copy may differ (its linked list is empty or a tail).
            std::vector<bool> used(m.vertices.size());
            // Use is recorded before joining, because joining can give an unused copy inside a
            // chain a list as well.
            for (size_t v = 0; v < m.vertices.size(); ++v)
                used[v] = m.vertices[v].triangles != nullptr;
            const std::vector<uint32_t> corners = corner_indices(m);
            VertexTriangles from_triangles = build_vertex_triangles(&m.model);
            VertexTriangles from_corners = build_vertex_triangles(&m.model, corners.data());
            if (join) {
                ::testing::internal::CaptureStdout();
                join_duplicate_vertices(&m.model);
                join_vertex_copies(&m.model, &from_triangles);
                join_vertex_copies(&m.model, &from_corners);
                const std::string once = "\nlinking smoothing of duplicate vertices. done. ";
                // Each of the three joins prints the progress text once.
                EXPECT_EQ(::testing::internal::GetCapturedStdout(), once + once + once);
            }
            for (size_t v = 0; v < m.vertices.size(); ++v) {
                if (!used[v]) continue;
                std::vector<long> linked, compact, compact_from_corners;
                for (const TriangleLink* l = m.vertices[v].triangles; l; l = l->next)
                    linked.push_back(long(l->triangle - m.triangles.data()));
                // for_each_vertex_triangle calls back with model-wide triangle indices, matching
                // the linked list's positions in m.triangles.
                for_each_vertex_triangle(from_triangles, uint32_t(v), [&](uint32_t t) { compact.push_back(t); });
                for_each_vertex_triangle(from_corners, uint32_t(v),
                                         [&](uint32_t t) { compact_from_corners.push_back(t); });
                ASSERT_EQ(compact, linked) << c.name << (join ? " joined" : "") << " vertex " << v;
                ASSERT_EQ(compact_from_corners, linked) << c.name << (join ? " joined" : "") << " vertex " << v;
            }
            release_vertex_triangles(&from_triangles);
            release_vertex_triangles(&from_corners);
        }
    }
}

// Index of each triangle's record of one kind in its block, -1 for none.
// Records go out in triangle order, so the first one met is the block.
template <typename T> std::vector<long> record_indices(const TestModel& m, T* Triangle::*record) {
    const T* block = nullptr;
    std::vector<long> indices;
    for (const Triangle& t : m.triangles) {
        const T* r = t.*record;
        if (r && !block) block = r;
        // The list shows which triangles got a record and at what offset, so two models match only
        // if both paths place the same records in the same slots.
        indices.push_back(r ? long(r - block) : -1L);
    }
    return indices;
}

// Material 0 needs nothing, 1 unnormalized spannings, 2 normalized, 3 both (unnormalized for the
// bump, normalized for the normal map); a pick of 4 leaves the triangle without a material.
TEST(PrepareAndSmoothTriangles, SameRecordsToTheBitAsTheStepsOneByOne) {
    // Materials needing each mix of spannings, and triangles without one
    // (the stand-in needing all); smoothing groups 0 (flat) to 3.
    Material materials[4] = {};
    materials[1].maps = kMapBump;
    materials[2].maps = kMapBump;
    materials[2].bump_spannings_normalized = 1;
    materials[3].maps = kMapBump | kMapNormal;
    materials[3].normalmap_spannings_normalized = 1;
    // Finalized up front so both paths read the same needs.
    for (Material& material : materials)
        finalize_material(&material);
    // Fixed seed, so u, v, groups and materials are the same on every run, and both models of each
    // comparison share them.
    std::mt19937 random(7);
    for (const MeshCase& c : mesh_cases()) {
        std::vector<TestMesh> meshes = c.meshes;
        for (TestMesh& mesh : meshes) {
            for (TestVertex& v : mesh.vertices) {
                v.u = double(random() % 11) * 0.1;
                v.v = double(random() % 13) * 0.1;
            }
            for (size_t t = 0; t < mesh.triangles.size(); ++t) {
                mesh.groups.push_back(uint32_t(random() % 4));
                const unsigned pick = unsigned(random() % 5);
                mesh.materials.push_back(pick == 4 ? nullptr : &materials[pick]);
            }
        }
        for (bool join : {false, true}) {
            for (bool sgn : {false, true}) {
                // steps runs the separate steps; fused builds the compact index, joins copies on
                // it when asked, then makes one prepare_and_smooth_triangles call.
                TestModel steps(meshes), fused(meshes);
                prepare_and_smooth(steps, join, sgn);
                VertexTriangles lists = build_vertex_triangles(&fused.model);
                if (join) {
                    ::testing::internal::CaptureStdout();
                    join_vertex_copies(&fused.model, &lists);
                    ::testing::internal::GetCapturedStdout();
                }
                prepare_and_smooth_triangles(&fused.model, lists, sgn);
                release_vertex_triangles(&lists);

                ASSERT_EQ(record_indices(steps, &Triangle::normal_planes),
                          record_indices(fused, &Triangle::normal_planes));
                ASSERT_EQ(record_indices(steps, &Triangle::flat_spannings),
                          record_indices(fused, &Triangle::flat_spannings));
                for (size_t i = 0; i < steps.triangles.size(); ++i) {
                    const Triangle& a = steps.triangles[i];
                    const Triangle& b = fused.triangles[i];
                    const std::string where = std::string(c.name) + (join ? " joined" : "") +
                                              (sgn ? " sgn" : "") + " triangle " + std::to_string(i);
                    // memcmp compares bits, so even -0.0 against 0.0, or rounding changed by a
                    // different order of arithmetic, fails.
                    ASSERT_EQ(std::memcmp(&a.origin, &b.origin, sizeof a.origin), 0) << where;
                    ASSERT_EQ(std::memcmp(&a.frame, &b.frame, sizeof a.frame), 0) << where;
                    ASSERT_EQ(std::memcmp(a.corners, b.corners, sizeof a.corners), 0) << where;
                    if (a.flat_spannings)
                        ASSERT_EQ(std::memcmp(a.flat_spannings, b.flat_spannings, sizeof(FlatSpannings)), 0) << where;
                    if (!a.normal_planes) continue;
                    // Nine doubles: the three component planes of three values each.
                    ASSERT_EQ(std::memcmp(a.normal_planes->planes, b.normal_planes->planes, sizeof(double) * 9), 0)
                        << where;
                    const LateralSpannings* sa[2] = {
                        a.normal_planes->unnormalized_at_vertexes_lateral_smoothing_spannings_p,
                        a.normal_planes->normalized_at_vertexes_lateral_smoothing_spannings_p};
                    const LateralSpannings* sb[2] = {
                        b.normal_planes->unnormalized_at_vertexes_lateral_smoothing_spannings_p,
                        b.normal_planes->normalized_at_vertexes_lateral_smoothing_spannings_p};
                    for (int k = 0; k < 2; ++k) {
                        // Both paths must agree on which spannings exist before their bytes are
                        // compared.
                        ASSERT_EQ(sa[k] == nullptr, sb[k] == nullptr) << where << " spannings " << k;
                        if (sa[k])
                            ASSERT_EQ(std::memcmp(sa[k], sb[k], sizeof(LateralSpannings)), 0)
                                << where << " spannings " << k;
                    }
                }
            }
        }
    }
}

} // namespace
