// Builds small in-memory models for the preparation tests: vertices and
// triangles given as arrays, split into meshes, with each vertex's triangle
// list linked as the 3DS reader links it (newest first, corners 0, 1, 2).
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "converter/import/model.h"

struct TestVertex {
    double x, y, z, u, v;
};

struct TestMesh {
    std::vector<TestVertex> vertices;
    std::vector<std::array<int, 3>> triangles; // indices into this mesh's vertices
    std::vector<uint32_t> groups;              // smoothing groups; 1 each when empty
    std::vector<Material*> materials;          // per triangle; none when empty
};

struct TestModel {
    std::vector<Mesh> meshes;
    std::vector<Vertex> vertices;
    std::vector<Triangle> triangles;
    std::vector<TriangleLink> links;
    std::vector<HierarchyEntry> hierarchy;
    Model model{};

    explicit TestModel(const std::vector<TestMesh>& parts) {
        size_t vertex_total = 0, triangle_total = 0;
        for (const TestMesh& p : parts) {
            vertex_total += p.vertices.size();
            triangle_total += p.triangles.size();
        }
        // Sized once: the records link to each other by address.
        meshes.resize(parts.size());
        vertices.resize(vertex_total);
        triangles.resize(triangle_total);
        links.resize(triangle_total * 3);
        size_t next_vertex = 0, next_triangle = 0, next_link = 0;
        for (size_t m = 0; m < parts.size(); ++m) {
            const TestMesh& p = parts[m];
            Mesh& mesh = meshes[m];
            mesh = Mesh{};
            mesh.vertices = vertices.data() + next_vertex;
            mesh.triangles = triangles.data() + next_triangle;
            mesh.vertex_count = uint32_t(p.vertices.size());
            mesh.triangle_count = uint32_t(p.triangles.size());
            for (const TestVertex& tv : p.vertices)
                vertices[next_vertex++] = Vertex{tv.x, tv.y, tv.z, tv.u, tv.v, nullptr};
            for (size_t t = 0; t < p.triangles.size(); ++t) {
                Triangle& tri = triangles[next_triangle++];
                tri = Triangle{};
                tri.smoothing_groups = p.groups.empty() ? 1u : p.groups[t];
                tri.material = p.materials.empty() ? nullptr : p.materials[t];
                for (int k = 0; k < 3; ++k) {
                    Vertex* v = mesh.vertices + p.triangles[t][k];
                    tri.corner_vertices[k] = v;
                    links[next_link] = TriangleLink{&tri, v->triangles};
                    v->triangles = &links[next_link++];
                }
            }
        }
        model.mesh_count = uint32_t(meshes.size());
        model.vertex_count = uint32_t(vertices.size());
        model.triangle_count = uint32_t(triangles.size());
        model.meshes = meshes.data();
        model.vertices = vertices.data();
        model.triangles = triangles.data();
    }
    // Smoothing hands out its records in triangle order from one block per
    // kind, so the first triangle holding a record of a kind holds the block.
    ~TestModel() {
        NormalPlanes* planes = nullptr;
        LateralSpannings* unnormalized = nullptr;
        LateralSpannings* normalized = nullptr;
        FlatSpannings* flat = nullptr;
        for (const Triangle& t : triangles) {
            if (!flat) flat = t.flat_spannings;
            if (!t.normal_planes) continue;
            if (!planes) planes = t.normal_planes;
            if (!unnormalized)
                unnormalized = t.normal_planes->unnormalized_at_vertexes_lateral_smoothing_spannings_p;
            if (!normalized)
                normalized = t.normal_planes->normalized_at_vertexes_lateral_smoothing_spannings_p;
        }
        std::free(planes);
        std::free(unnormalized);
        std::free(normalized);
        std::free(flat);
    }
    TestModel(const TestModel&) = delete;
    TestModel& operator=(const TestModel&) = delete;
};

// Points the converter's settings at a "BRICKCAST FE.ini" holding the given
// lines in a temporary folder, for as long as it lives.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "converter/driver/settings.h"

class TestSettings {
  public:
    explicit TestSettings(const std::string& lines) {
        dir_ = std::filesystem::temp_directory_path() / ("import_settings_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        std::string text = "[main]\r\n" + lines;
        FILE* f = std::fopen((dir_ / "BRICKCAST FE.ini").string().c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        std::memcpy(saved_, program_dir, sizeof saved_);
        std::memcpy(saved_ini_, ini_path, sizeof saved_ini_);
        std::string folder = dir_.string() + "/";
        std::snprintf(program_dir, sizeof program_dir, "%s", folder.c_str());
        std::snprintf(ini_path, sizeof ini_path, "%sBRICKCAST FE.ini", folder.c_str());
    }
    ~TestSettings() {
        std::memcpy(program_dir, saved_, sizeof saved_);
        std::memcpy(ini_path, saved_ini_, sizeof saved_ini_);
        std::filesystem::remove_all(dir_);
    }
    TestSettings(const TestSettings&) = delete;
    TestSettings& operator=(const TestSettings&) = delete;

  private:
    std::filesystem::path dir_;
    char saved_[kSettingsBuffer];
    char saved_ini_[kSettingsBuffer];
};
