// Small scenes for the renderer's tests: a craft at the origin with identity
// axes carrying a model of a few hand-made triangles and up to three balls,
// a camera at a chosen eye looking along +x (screen right is -y, up is +z),
// lights that can be switched off, and a background of one colour.
#pragma once

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "converter/import/model.h"
#include "converter/import/scene_link.h"
#include "converter/import/triangle_prep.h"
#include "converter/viewer/camera.h"
#include "converter/viewer/craft.h"
#include "converter/viewer/render_frame.h"
#include "converter/viewer/scene.h"
#include "converter/viewer/shading.h"
#include "converter/viewer/shading_tables.h"
#include "converter/voxel/surface_sampling.h"

// One corner of a test triangle: position and texture coordinates, copied into a Vertex whose last
// field is null.
struct TestCorner {
    double x, y, z, u, v;
};

// The shading's tables, built once for all tests.
inline void ensure_viewer_tables() {
    // A function-local flag, so init_viewer_tables runs once per process however many tests and
    // scenes call this.
    static bool built = false;
    if (!built) {
        init_viewer_tables();
        built = true;
    }
}

// Wires raw pointers between its own members (triangles into vertices and material, mesh and model
// into the vectors, balls, background into sky), so a scene must stay where it was built and its
// vectors must keep their size.
struct TestScene {
    std::vector<Vertex> vertices;
    std::vector<Triangle> triangles;
    Mesh mesh{};
    Model model{};
    std::unique_ptr<Craft> craft = std::make_unique<Craft>();
    Material material{};
    Material ball_material{};
    Ball balls[kBallCount]{};
    Light lights[kLightCount]{};
    Camera camera{};
    uint8_t sky_pixel[4] = {40, 80, 120, 0}; // blue, green, red
    TextureImage sky{};
    Background background{};
    // One projected vertex per model vertex plus one spare slot, sized at the end of the
    // constructor.
    std::vector<ProjectedVertex> scratch;
    ViewerFrameBuffers buffers{};
    ViewState vm{};
    FrameSize frame{};

    // triangles: three corners each, one mesh.
    explicit TestScene(const std::vector<std::array<TestCorner, 3>>& faces = {}) {
        ensure_viewer_tables();
        // Each face gets three vertices of its own, none shared: two faces give six vertices and
        // two triangles.
        vertices.resize(faces.size() * 3);
        triangles.resize(faces.size());
        for (size_t t = 0; t < faces.size(); ++t) {
            Triangle& tri = triangles[t];
            tri = Triangle{};
            tri.smoothing_groups = 0;
            tri.material = &material;
            for (int k = 0; k < 3; ++k) {
                const TestCorner& c = faces[t][k];
                vertices[3 * t + k] = Vertex{c.x, c.y, c.z, c.u, c.v, nullptr};
                // These pointers into vertices stay valid only because the vector was sized once
                // before the loop and never grows afterwards.
                tri.corner_vertices[k] = &vertices[3 * t + k];
            }
        }
        mesh.vertices = vertices.data();
        mesh.triangles = triangles.data();
        mesh.vertex_count = static_cast<uint32_t>(vertices.size());
        mesh.triangle_count = static_cast<uint32_t>(triangles.size());
        model.mesh_count = 1;
        model.meshes = &mesh;
        model.vertices = vertices.data();
        model.vertex_count = mesh.vertex_count;
        model.triangles = triangles.data();
        model.triangle_count = mesh.triangle_count;
        // The model must be fully wired (mesh, vertices, triangles, counts) before
        // prepare_triangles sees it.
        prepare_triangles(&model);
        // Bounds about the origin (model) and the box centre (mesh).
        double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
        // lo and hi start at ±1e300 so the first vertex sets both; model.radius becomes the
        // farthest vertex's distance from the origin, e.g. 5 for a corner at (3, 4, 0).
        for (const Vertex& v : vertices) {
            const double p[3] = {v.x, v.y, v.z};
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::fmin(lo[a], p[a]);
                hi[a] = std::fmax(hi[a], p[a]);
            }
            model.radius = std::fmax(model.radius, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
        }
        // With no faces lo and hi keep their ±1e300 starts, so the centre is not computed from
        // them.
        if (!vertices.empty()) {
            // Corners spanning x 0..2, y -1..1 and z 0..0 give the centre (1, 0, 0).
            mesh.centre = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
            for (const Vertex& v : vertices) {
                const double dx = v.x - mesh.centre.x, dy = v.y - mesh.centre.y, dz = v.z - mesh.centre.z;
                mesh.radius = std::fmax(mesh.radius, std::sqrt(dx * dx + dy * dy + dz * dz));
            }
        }
        mesh.radius_squared = mesh.radius * mesh.radius;
        model.radius_squared = model.radius * model.radius;

        // Diffuse 100 in each channel with every amount at 1; the balls get a copy so a test can
        // change either material alone.
        material.glossiness = 0.5;
        material.texture_amount = material.specular_amount = material.gloss_amount = 1.0;
        for (double& c : material.diffuse) c = 100.0;
        ball_material = material;

        set_up_scene(*craft, model);
        init_balls(balls, nullptr);
        for (Ball& b : balls) b.material = &ball_material;
        model.balls = balls;
        // The balls are linked but ball_count stays 0; a test that wants balls raises it.
        model.ball_count = 0;
        init_lights(lights);
        // Lights sit far up along +z with zero intensity, so each is off until a test gives it
        // intensity.
        for (Light& l : lights) {
            l.position = {0, 0, 1e6};
            for (double& c : l.intensity) c = 0.0;
        }
        init_camera(camera);

        // A 1 x 1 panorama of sky_pixel: one 4-byte pixel a row, stride_shift 2 since 2^2 = 4.
        sky.pixels = sky_pixel;
        sky.width = sky.height = 1;
        sky.row_stride = 4;
        sky.stride_shift = 2;
        sky.cached_offset = kNoCachedTexel;
        background.skybox_loaded = 0;
        background.panorama = &sky;
        // The spare slot keeps the scratch storage non-empty even for a scene with no faces.
        scratch.resize(vertices.size() + 1);
    }

    // Must run before render, raster, entry, pixel or colour: it allocates the buffers and puts
    // the centre at ((width - 1) / 2, (height - 1) / 2), e.g. (39.5, 29.5) for 80 x 60.
    void set_frame(uint16_t width, uint16_t height) {
        allocate_frame_buffers(buffers, width, height);
        frame = {width, height, (width - 1) * 0.5, (height - 1) * 0.5};
        set_view_scale(vm, camera, frame);
    }

    // One frame: raster and shading, no present step.
    void render(int threads = 1) {
        const RenderScene scene{&camera, craft.get(), lights, kLightCount, &background, scratch.data()};
        // With no present function and no user, results are read back from buffers through pixel
        // and colour.
        render_frame(buffers, vm, scene, frame, PresentStep{nullptr, nullptr}, threads);
    }

    // The raster alone into the z-buffer.
    void raster() {
        // Cleared first so depths from an earlier frame cannot hide the new triangles.
        clear_zbuffer(buffers.zbuffer, frame);
        raster_craft(buffers.zbuffer, vm, camera, *craft, scratch.data(), frame);
    }

    // Row-major: pixel (x, y) sits at y * width + x.
    const ZBufferEntry& entry(int x, int y) const { return buffers.zbuffer[y * frame.width + x]; }

    // Presented red, green, blue of a pixel.
    std::array<uint8_t, 3> pixel(int x, int y) const {
        // Three doubles a pixel in blue, green, red order; indices 2, 1, 0 turn that into red,
        // green, blue, each passed to present_channel with the accumulator's weight.
        const double* p = buffers.accumulator.pixels + 3 * (static_cast<size_t>(y) * buffers.accumulator.width + x);
        const double w = buffers.accumulator.weight;
        return {present_channel(p[2], w), present_channel(p[1], w), present_channel(p[0], w)};
    }
    // The raw accumulated sums, red first, before present_channel and the weight apply.
    std::array<double, 3> colour(int x, int y) const {
        const double* p = buffers.accumulator.pixels + 3 * (static_cast<size_t>(y) * buffers.accumulator.width + x);
        return {p[2], p[1], p[0]};
    }
};
