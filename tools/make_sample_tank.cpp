// Writes the sample model of the toolset: a small tank as a 3DS file with its
// texture picture. Usage: make_sample_tank <folder>
//
// The tank has a textured hull, two tracks, a turret under a keyframer node
// named "turret" and a barrel under a node named "barrel" whose parent is the
// turret node, so the converter splits it into main, turret and barrel
// sections. The hull's map is named in 8.3 upper case (TANKTEX.BMP) while the
// picture is written in lower case, as Windows-made models often have it.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/lib/chunk_writer.h"
#include "tools/lib/picture_writer.h"

namespace {

struct MeshBuild {
    std::vector<Point3f> vertices;
    std::vector<float> uv; // pairs; empty: the object has no mapping
    std::vector<Face3ds> faces;
    std::vector<uint32_t> groups;
};

// Quad a, b, c, d counter-clockwise seen from outside, as two triangles.
void add_quad(MeshBuild& m, Point3f a, Point3f b, Point3f c, Point3f d, uint32_t group, bool mapped) {
    uint16_t base = static_cast<uint16_t>(m.vertices.size());
    m.vertices.insert(m.vertices.end(), {a, b, c, d});
    if (mapped) m.uv.insert(m.uv.end(), {0, 0, 1, 0, 1, 1, 0, 1});
    m.faces.push_back({base, uint16_t(base + 1), uint16_t(base + 2)});
    m.faces.push_back({base, uint16_t(base + 2), uint16_t(base + 3)});
    m.groups.insert(m.groups.end(), {group, group});
}

void add_triangle(MeshBuild& m, Point3f a, Point3f b, Point3f c, uint32_t group) {
    uint16_t base = static_cast<uint16_t>(m.vertices.size());
    m.vertices.insert(m.vertices.end(), {a, b, c});
    m.faces.push_back({base, uint16_t(base + 1), uint16_t(base + 2)});
    m.groups.push_back(group);
}

// Axis-aligned box, one smoothing group per face so its edges stay sharp.
MeshBuild make_box(float x0, float x1, float y0, float y1, float z0, float z1, bool mapped) {
    MeshBuild m;
    add_quad(m, {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, 1, mapped);  // top
    add_quad(m, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}, {x0, y0, z0}, 2, mapped);  // bottom
    add_quad(m, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}, 4, mapped);  // front
    add_quad(m, {x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}, 8, mapped);  // back
    add_quad(m, {x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, 16, mapped); // left
    add_quad(m, {x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}, 32, mapped); // right
    return m;
}

// Eight-sided turret around (cx, cy): smooth sides (group 1), flat top and bottom.
MeshBuild make_turret(float cx, float cy, float r, float z0, float z1) {
    MeshBuild m;
    const double pi = 3.141592654;
    for (int i = 0; i < 8; ++i) {
        double a0 = 2 * pi * i / 8, a1 = 2 * pi * (i + 1) / 8;
        Point3f p0 = {cx + float(r * std::cos(a0)), cy + float(r * std::sin(a0)), 0};
        Point3f p1 = {cx + float(r * std::cos(a1)), cy + float(r * std::sin(a1)), 0};
        add_quad(m, {p0.x, p0.y, z0}, {p1.x, p1.y, z0}, {p1.x, p1.y, z1}, {p0.x, p0.y, z1}, 1, false);
        add_triangle(m, {cx, cy, z1}, {p0.x, p0.y, z1}, {p1.x, p1.y, z1}, 2);
        add_triangle(m, {cx, cy, z0}, {p1.x, p1.y, z0}, {p0.x, p0.y, z0}, 4);
    }
    return m;
}

// Barrel along +x from x0 to x1 around (y, z) = (cy, cz): smooth round side.
MeshBuild make_barrel(float x0, float x1, float cy, float cz, float r) {
    MeshBuild m;
    const double pi = 3.141592654;
    for (int i = 0; i < 8; ++i) {
        double a0 = 2 * pi * i / 8, a1 = 2 * pi * (i + 1) / 8;
        float y0 = cy + float(r * std::cos(a0)), z0 = cz + float(r * std::sin(a0));
        float y1 = cy + float(r * std::cos(a1)), z1 = cz + float(r * std::sin(a1));
        add_quad(m, {x0, y0, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y0, z0}, 1, false);
        add_triangle(m, {x1, cy, cz}, {x1, y0, z0}, {x1, y1, z1}, 2);
        add_triangle(m, {x0, cy, cz}, {x0, y1, z1}, {x0, y0, z0}, 4);
    }
    return m;
}

void put_object(ChunkWriter& w, const std::string& name, const MeshBuild& m, const std::string& material) {
    begin_chunk(w, kChunkObject);
    put_name(w, name);
    begin_chunk(w, kChunkTriMesh);
    put_vertices(w, m.vertices);
    if (!m.uv.empty()) put_mapping(w, m.uv);
    begin_faces(w, m.faces);
    std::vector<uint16_t> all(m.faces.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = uint16_t(i);
    put_face_material(w, material, all);
    put_smoothing(w, m.groups);
    end_chunk(w);
    end_chunk(w);
    end_chunk(w);
}

void put_material(ChunkWriter& w, const std::string& name, Rgb diffuse, Rgb specular, uint16_t shininess,
                  const std::string& texture) {
    begin_chunk(w, kChunkMaterial);
    begin_chunk(w, kChunkMaterialName);
    put_name(w, name);
    end_chunk(w);
    put_colour_block(w, kChunkDiffuse, diffuse.r, diffuse.g, diffuse.b);
    put_colour_block(w, kChunkSpecular, specular.r, specular.g, specular.b);
    put_percent_block(w, kChunkShininess, shininess);
    put_percent_block(w, kChunkShininessStrength, 100);
    if (!texture.empty()) put_map_block(w, kChunkTextureMap, 100, texture);
    end_chunk(w);
}

std::vector<uint8_t> tank_model() {
    ChunkWriter w;
    begin_chunk(w, kChunkMain);
    begin_chunk(w, kChunkEditor);
    put_material(w, "hull_camo", {90, 110, 60}, {40, 40, 40}, 10, "TANKTEX.BMP");
    put_material(w, "track_rubber", {35, 35, 35}, {20, 20, 20}, 5, "");
    put_material(w, "turret_green", {70, 120, 50}, {80, 80, 80}, 30, "");
    put_material(w, "barrel_steel", {150, 150, 165}, {230, 230, 230}, 70, "");
    put_object(w, "hull", make_box(-10, 10, -6, 6, 1, 5, true), "hull_camo");
    put_object(w, "track_left", make_box(-11, 11, 6, 8, 0, 4, false), "track_rubber");
    put_object(w, "track_right", make_box(-11, 11, -8, -6, 0, 4, false), "track_rubber");
    put_object(w, "turret", make_turret(-1, 0, 4, 5, 8), "turret_green");
    put_object(w, "barrel", make_barrel(3, 15, 0, 6.5f, 0.7f), "barrel_steel");
    end_chunk(w);

    // Keyframer: hull is the root, the turret hangs under it and the barrel
    // under the turret; the tracks are the hull's children too.
    begin_chunk(w, kChunkKeyframer);
    put_object_node(w, "hull", -1, {0, 0, 3});
    put_object_node(w, "turret", 0, {-1, 0, 6.5f});
    put_object_node(w, "barrel", 1, {3, 0, 6.5f});
    put_object_node(w, "track_left", 0, {0, 7, 2});
    put_object_node(w, "track_right", 0, {0, -7, 2});
    end_chunk(w);
    end_chunk(w);
    return w.bytes;
}

// 16 x 16 camouflage blotches with a light "F" in the top-left corner, so a
// flipped or mirrored texture shows at a glance.
std::vector<uint8_t> tank_texture() {
    const int n = 16;
    std::vector<Rgb> pixels(n * n);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            int blotch = ((x / 4) * 3 + (y / 4) * 5 + (x * y) % 3) % 4;
            const Rgb shades[4] = {{85, 105, 55}, {60, 80, 40}, {110, 100, 70}, {70, 90, 50}};
            pixels[y * n + x] = shades[blotch];
        }
    }
    const char* f[5] = {"####", "#...", "###.", "#...", "#..."};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 4; ++x)
            if (f[y][x] == '#') pixels[(y + 1) * n + x + 1] = {230, 220, 180};
    return bmp_24(n, n, pixels);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(stderr, "usage: make_sample_tank <folder>\n"
                             "writes <folder>/tank.3ds and <folder>/tanktex.bmp\n");
        return argc == 2 ? 0 : 2;
    }
    std::string folder = argv[1];
    if (!folder.empty() && folder.back() != '/') folder += '/';
    for (const auto& [name, bytes] :
         {std::pair{"tank.3ds", tank_model()}, std::pair{"tanktex.bmp", tank_texture()}}) {
        if (!write_file_whole(folder + name, bytes)) {
            std::perror((std::string("Error writing ") + folder + name).c_str());
            return 1;
        }
    }
    return 0;
}
