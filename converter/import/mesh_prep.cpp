/*
 * Checks one assimp mesh once and records how to triangulate it. prepare_mesh caches its result in
 * preps[index], marking it checked before any test so a refused mesh stays unusable. It counts the
 * triangles a fan over each polygon gives and merges vertices whose position, normal and first UV
 * pair are bit-identical. A missing normal or UV array reads as zero.
 */
#include "converter/import/mesh_prep.h"

#include <assimp/scene.h>

#include <cstring>
#include <unordered_map>

namespace {

struct VertexKey {
    uint32_t bits[8];
    bool operator==(const VertexKey&) const = default;
};
struct VertexKeyHash {
    size_t operator()(const VertexKey& k) const {
        uint64_t h = 1469598103934665603ull;
        for (uint32_t b : k.bits)
            h = (h ^ b) * 1099511628211ull;
        // Each word is xor-multiplied into 64 bits, then the high bits are folded down before
        // narrowing to size_t.
        return size_t(h ^ (h >> 29));
    }
};

uint32_t float_bits(float f) {
    // -0.0 == 0.0, so this assignment turns -0.0 into +0.0 and both give the same key.
    if (f == 0.0f) f = 0.0f;
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

} // namespace

const MeshPrep& prepare_mesh(const aiScene& scene, unsigned index, std::vector<MeshPrep>& preps,
                             const char** reason) {
    MeshPrep& prep = preps[index];
    if (prep.checked) return prep;
    prep.checked = true;
    const aiMesh* mesh = scene.mMeshes[index];
    if (mesh == nullptr || mesh->mNumVertices == 0 || mesh->mVertices == nullptr || mesh->mFaces == nullptr)
        return prep;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        const aiFace& face = mesh->mFaces[f];
        // Points and lines give no triangles and are skipped. A polygon of n corners counts n - 2,
        // so a quad counts 2.
        if (face.mNumIndices < 3) continue;
        if (face.mIndices == nullptr) {
            *reason = "face without indices";
            return prep;
        }
        for (unsigned c = 0; c < face.mNumIndices; ++c) {
            if (face.mIndices[c] >= mesh->mNumVertices) {
                *reason = "vertex index out of range";
                return prep;
            }
        }
        prep.triangles += face.mNumIndices - 2;
    }
    if (prep.triangles == 0) return prep;
    const aiVector3D* uv = mesh->mTextureCoords[0];
    std::unordered_map<VertexKey, uint32_t, VertexKeyHash> seen;
    seen.reserve(mesh->mNumVertices);
    // first_of maps each assimp vertex to its slot in kept. With vertices 0 and 2 equal, kept is
    // {0, 1} and first_of is {0, 1, 0}.
    prep.first_of.resize(mesh->mNumVertices);
    for (unsigned i = 0; i < mesh->mNumVertices; ++i) {
        const aiVector3D& p = mesh->mVertices[i];
        const aiVector3D n = mesh->mNormals ? mesh->mNormals[i] : aiVector3D();
        const aiVector3D t = uv ? uv[i] : aiVector3D();
        const VertexKey key{{float_bits(p.x), float_bits(p.y), float_bits(p.z), float_bits(n.x),
                             float_bits(n.y), float_bits(n.z), float_bits(t.x), float_bits(t.y)}};
        auto [at, fresh] = seen.emplace(key, uint32_t(prep.kept.size()));
        if (fresh) prep.kept.push_back(i);
        prep.first_of[i] = at->second;
    }
    prep.usable = true;
    return prep;
}
