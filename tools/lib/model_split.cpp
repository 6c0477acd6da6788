/*
 * Reads the visible triangle meshes out of a 3DS byte vector, subdivides them and writes them
 * back. Reader walks the chunk tree recursively, starting a SplitMesh at each named object and
 * filling the newest one from vertex, mapping and face lists; read_split_meshes then checks that
 * per-vertex and per-face lists agree in length. split_mesh_in_four turns each triangle into four
 * with unshared corners, and write_split_meshes lays every mesh out through ChunkWriter, cutting
 * large ones into pieces that put_piece re-indexes from zero.
 */
#include "tools/lib/model_split.h"

#include <cstring>

namespace {

// 21845 triangles of three vertices of their own make 65535 vertices, the most a 16-bit count and
// index can address.
constexpr size_t kMaxPieceTriangles = 65535 / 3;

// Holds references to the caller's input, output list and reason, so results and the failure text
// land directly in read_split_meshes' arguments.
struct Reader {
    const std::vector<uint8_t>& file;
    std::vector<SplitMesh>& meshes;
    std::string& reason;

    // Returns false so each check can end with return fail(...), and that false propagates up
    // through the recursive walk.
    bool fail(const char* why) {
        reason = why;
        return false;
    }
    uint16_t u16(size_t at) const { return uint16_t(file[at] | file[at + 1] << 8); }
    uint32_t u32(size_t at) const {
        return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
               uint32_t(file[at + 3]) << 24;
    }
    float f32(size_t at) const {
        const uint32_t bits = u32(at);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }

    // Walks the chunks between at and end. Containers are entered; an object
    // starts a mesh (a hidden one is dropped at its end).
    bool walk(size_t at, size_t end, bool& hidden) {
        while (at < end) {
            // Each chunk needs 6 header bytes inside its parent before its id and length are read;
            // a length below 6 or past the parent's end stops the whole read, which keeps every
            // later index within file.
            if (end - at < 6) return fail("chunk header runs past its parent");
            const uint16_t id = u16(at);
            const uint32_t length = u32(at + 2);
            if (length < 6 || length > end - at) return fail("chunk length does not fit its parent");
            const size_t data = at + 6;
            const size_t next = at + length;
            switch (id) {
            case 0x4D4D: // main
            case 0x3D3D: // editor
            case 0x4100: // triangle mesh
                // Containers share the caller's hidden flag, so a hidden chunk inside a triangle
                // mesh still marks its object.
                if (!walk(data, next, hidden)) return false;
                break;
            case 0x4000: { // named object
                size_t name_end = data;
                // Object data starts with a zero-terminated name; the scan is bounded by the
                // chunk, so a name without its zero byte is rejected instead of read past.
                while (name_end < next && file[name_end] != 0)
                    ++name_end;
                if (name_end == next) return fail("object name runs past its chunk");
                meshes.push_back(SplitMesh{});
                meshes.back().name.assign(reinterpret_cast<const char*>(&file[data]), name_end - data);
                bool object_hidden = false;
                if (!walk(name_end + 1, next, object_hidden)) return false;
                // The mesh is built first and removed once a hidden chunk was seen anywhere in the
                // object, whatever order its sub-chunks come in.
                if (object_hidden) meshes.pop_back();
                break;
            }
            // Outside an object this sets only the top-level flag, which read_split_meshes
            // ignores.
            case 0x4010:
                hidden = true;
                break;
            case 0x4110:
            case 0x4140:
            case 0x4120:
                if (!read_list(id, data, next)) return false;
                break;
            default:
                break;
            }
            at = next;
        }
        return true;
    }

    bool read_list(uint16_t id, size_t data, size_t end) {
        // Lists fill the most recent mesh, so one met while no mesh exists is an error.
        if (meshes.empty()) return fail("mesh data outside an object");
        SplitMesh& m = meshes.back();
        if (end - data < 2) return fail("list count runs past its chunk");
        const size_t n = u16(data);
        // A vertex is three floats; a mapping entry is two floats and a face four u16 values, both
        // 8 bytes. Example: a vertex list of 2 needs 2 + 24 data bytes.
        const size_t record = id == 0x4110 ? 12 : 8; // vertices; mapping pairs and faces
        if (n * record > end - data - 2) return fail("list runs past its chunk");
        const size_t first = data + 2;
        if (id == 0x4110) {
            for (size_t i = 0; i < n; ++i)
                m.points.push_back({f32(first + 12 * i), f32(first + 12 * i + 4), f32(first + 12 * i + 8)});
            return true;
        }
        if (id == 0x4140) {
            for (size_t i = 0; i < 2 * n; ++i)
                m.uv.push_back(f32(first + 4 * i));
            return true;
        }
        for (size_t i = 0; i < n; ++i) {
            const SplitFace f{u16(first + 8 * i), u16(first + 8 * i + 2), u16(first + 8 * i + 4),
                              u16(first + 8 * i + 6)};
            // Indices are checked against the vertices read so far, so a face list must come after
            // its object's vertex list.
            if (f.a >= m.points.size() || f.b >= m.points.size() || f.c >= m.points.size())
                return fail("vertex index out of range");
            m.faces.push_back(f);
        }
        // Sub-chunks of the face list: the smoothing groups are kept.
        size_t at = first + 8 * n;
        // The sub-chunks after the face records get the same header checks; only 0x4150 is read,
        // giving one u32 per face just read.
        while (at < end) {
            if (end - at < 6) return fail("chunk header runs past its parent");
            const uint32_t length = u32(at + 2);
            if (length < 6 || length > end - at) return fail("chunk length does not fit its parent");
            if (u16(at) == 0x4150) {
                // Smoothing data shorter than 4 bytes per face is rejected; anything longer is
                // skipped with the chunk.
                if (length - 6 < 4 * n) return fail("smoothing list runs past its chunk");
                for (size_t i = 0; i < n; ++i)
                    m.groups.push_back(u32(at + 6 + 4 * i));
            }
            at += length;
        }
        return true;
    }
};

Point3f midpoint(const Point3f& a, const Point3f& b) {
    return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
}

void put_piece(ChunkWriter& w, const std::string& name, const SplitMesh& m, size_t first, size_t count) {
    std::vector<Point3f> points;
    std::vector<float> uv;
    std::vector<Face3ds> faces;
    std::vector<uint32_t> groups;
    for (size_t t = first; t < first + count; ++t) {
        const SplitFace& f = m.faces[t];
        // Each triangle copies its three corners, so its face is base, base+1, base+2 within this
        // piece; with at most kMaxPieceTriangles faces per piece, base stays within 16 bits.
        const uint16_t base = uint16_t(points.size());
        for (uint32_t corner : {f.a, f.b, f.c}) {
            points.push_back(m.points[corner]);
            // Two floats are taken per corner index, relying on the one-pair-per-vertex rule
            // read_split_meshes enforces.
            if (!m.uv.empty()) uv.insert(uv.end(), {m.uv[2 * corner], m.uv[2 * corner + 1]});
        }
        faces.push_back({base, uint16_t(base + 1), uint16_t(base + 2), f.flags});
        // Groups are indexed by the triangle's place in the whole mesh, t, not its place in the
        // piece.
        if (!m.groups.empty()) groups.push_back(m.groups[t]);
    }
    begin_chunk(w, kChunkObject);
    put_name(w, name);
    begin_chunk(w, kChunkTriMesh);
    put_vertices(w, points);
    if (!uv.empty()) put_mapping(w, uv);
    begin_faces(w, faces);
    if (!groups.empty()) put_smoothing(w, groups);
    // The three closes end the face list opened by begin_faces, then the triangle mesh, then the
    // object.
    end_chunk(w);
    end_chunk(w);
    end_chunk(w);
}

} // namespace

bool read_split_meshes(const std::vector<uint8_t>& file, std::vector<SplitMesh>& meshes, std::string& reason) {
    meshes.clear();
    Reader reader{file, meshes, reason};
    bool hidden = false;
    if (!reader.walk(0, file.size(), hidden)) return false;
    for (const SplitMesh& m : meshes) {
        // A mapped mesh needs exactly one pair per vertex and a smoothed one one group per face;
        // empty lists mean the object had none.
        if (!m.uv.empty() && m.uv.size() != 2 * m.points.size()) {
            reason = "texture coordinates do not match the vertices";
            return false;
        }
        if (!m.groups.empty() && m.groups.size() != m.faces.size()) {
            reason = "smoothing groups do not match the faces";
            return false;
        }
    }
    return true;
}

SplitMesh split_mesh_in_four(const SplitMesh& mesh) {
    SplitMesh out;
    out.name = mesh.name;
    const bool mapped = !mesh.uv.empty();
    for (size_t t = 0; t < mesh.faces.size(); ++t) {
        const SplitFace& f = mesh.faces[t];
        const uint32_t c[3] = {f.a, f.b, f.c};
        Point3f p[6];
        // Zeroed so the midpoint loop can average coordinates for unmapped meshes too; they are
        // pushed only when mapped.
        float uv[6][2] = {};
        for (int k = 0; k < 3; ++k) {
            p[k] = mesh.points[c[k]];
            if (mapped) {
                uv[k][0] = mesh.uv[2 * c[k]];
                uv[k][1] = mesh.uv[2 * c[k] + 1];
            }
        }
        // 3 = ab, 4 = bc, 5 = ca
        for (int k = 0; k < 3; ++k) {
            const int next = (k + 1) % 3;
            p[3 + k] = midpoint(p[k], p[next]);
            uv[3 + k][0] = (uv[k][0] + uv[next][0]) * 0.5f;
            uv[3 + k][1] = (uv[k][1] + uv[next][1]) * 0.5f;
        }
        // Indices into p: (a, ab, ca), (ab, b, bc), (ca, bc, c) and the centre (ab, bc, ca); each
        // input triangle yields 4 faces and 12 points.
        const int quarters[4][3] = {{0, 3, 5}, {3, 1, 4}, {5, 4, 2}, {3, 4, 5}};
        for (const auto& q : quarters) {
            // base is 32-bit because the output grows by 12 points per input triangle before any
            // cutting into pieces.
            const uint32_t base = uint32_t(out.points.size());
            for (int k : q) {
                out.points.push_back(p[k]);
                if (mapped) out.uv.insert(out.uv.end(), {uv[k][0], uv[k][1]});
            }
            out.faces.push_back({base, base + 1, base + 2, f.flags});
            // Each quarter takes its parent triangle's group, keeping one group per face.
            if (!mesh.groups.empty()) out.groups.push_back(mesh.groups[t]);
        }
    }
    return out;
}

std::vector<uint8_t> write_split_meshes(const std::vector<SplitMesh>& meshes) {
    ChunkWriter w;
    begin_chunk(w, kChunkMain);
    begin_chunk(w, kChunkEditor);
    for (const SplitMesh& m : meshes) {
        const size_t count = m.faces.size();
        // A mesh that fits keeps its own name; only larger ones become numbered pieces.
        if (count <= kMaxPieceTriangles) {
            put_piece(w, m.name, m, 0, count);
            continue;
        }
        // Example: 50000 faces give pieces of 21845, 21845 and 6310 triangles named name_0, name_1
        // and name_2.
        for (size_t first = 0, piece = 0; first < count; first += kMaxPieceTriangles, ++piece) {
            const size_t n = count - first < kMaxPieceTriangles ? count - first : kMaxPieceTriangles;
            put_piece(w, m.name + "_" + std::to_string(piece), m, first, n);
        }
    }
    end_chunk(w);
    end_chunk(w);
    return w.bytes;
}
