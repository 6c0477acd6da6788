/*
 * Gives each triangle one smoothing-group bit from the file's per-corner positions and normals.
 * Corners with identical position and normal bits join their triangles into patches through a
 * union-find. Each patch is then coloured greedily in patch order against a per-position mask of
 * bits already used, so patches touching at a position get different bits.
 */
#include "converter/import/smoothing_from_normals.h"

#include <cstring>
#include <unordered_map>

#include "converter/import/position_hash.h"

namespace {

struct PositionKey {
    uint64_t p[3];
    bool operator==(const PositionKey&) const = default;
};
struct PositionHash {
    size_t operator()(const PositionKey& k) const { return size_t(mix_bits(mix_bits(mix_bits(k.p[0]) ^ k.p[1]) ^ k.p[2])); }
};

struct CornerKey {
    uint64_t p[3];
    uint32_t n[3];
    bool operator==(const CornerKey&) const = default;
};
struct CornerHash {
    size_t operator()(const CornerKey& k) const {
        uint64_t h = mix_bits(mix_bits(mix_bits(k.p[0]) ^ k.p[1]) ^ k.p[2]);
        return size_t(mix_bits(h ^ (uint64_t(k.n[0]) | uint64_t(k.n[1]) << 32) ^ mix_bits(k.n[2])));
    }
};

// Path halving: each step points a node at its grandparent, so later finds on the same chain are
// shorter.
uint32_t find_root(std::vector<uint32_t>& parent, uint32_t i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

} // namespace

std::vector<uint32_t> smoothing_groups_from_normals(const std::vector<NormalCorner>& corners) {
    const uint32_t triangles = uint32_t(corners.size() / 3);
    // Empty input returns an empty vector; corners beyond the last multiple of three are ignored
    // by the loop below.
    std::vector<uint32_t> groups(triangles, 1);
    if (triangles == 0) return groups;

    // Triangles meeting at a position with the same normal: one patch.
    std::vector<uint32_t> parent(triangles);
    for (uint32_t t = 0; t < triangles; ++t)
        parent[t] = t;
    std::unordered_map<CornerKey, uint32_t, CornerHash> first_at;
    std::unordered_map<PositionKey, uint32_t, PositionHash> position_ids;
    first_at.reserve(corners.size());
    position_ids.reserve(corners.size());
    std::vector<uint32_t> position_of(corners.size());
    for (size_t c = 0; c < size_t(triangles) * 3; ++c) {
        const NormalCorner& corner = corners[c];
        CornerKey key{};
        for (int i = 0; i < 3; ++i) {
            key.p[i] = double_bits(corner.position[i]);
            // -0.0 equals 0.0, so it is stored as +0.0 and both signs give the same key bits.
            float n = corner.normal[i] == 0.0f ? 0.0f : corner.normal[i];
            std::memcpy(&key.n[i], &n, sizeof n);
        }
        const uint32_t t = uint32_t(c / 3);
        // The first triangle with a key stays in the map; each later one is united with it.
        auto [at, fresh] = first_at.emplace(key, t);
        if (!fresh) {
            const uint32_t a = find_root(parent, at->second), b = find_root(parent, t);
            // The smaller root becomes the parent, so each patch's root is its lowest triangle
            // index.
            if (a != b) parent[a < b ? b : a] = a < b ? a : b;
        }
        PositionKey position{{key.p[0], key.p[1], key.p[2]}};
        // size() is read before the insert, so a new position gets the next dense id and a known
        // one keeps its own.
        position_of[c] = position_ids.emplace(position, uint32_t(position_ids.size())).first->second;
    }

    // Patches numbered in the order of their first triangle; their
    // triangles listed patch by patch.
    std::vector<uint32_t> patch_of(triangles), patch_number(triangles, UINT32_MAX);
    uint32_t patches = 0;
    for (uint32_t t = 0; t < triangles; ++t) {
        const uint32_t root = find_root(parent, t);
        if (patch_number[root] == UINT32_MAX) patch_number[root] = patches++;
        patch_of[t] = patch_number[root];
    }
    // Counting sort: counts land in start[p+1], and prefix sums turn them into offsets, so members
    // lists each patch's triangles in index order.
    std::vector<uint32_t> start(size_t(patches) + 1, 0), members(triangles);
    for (uint32_t t = 0; t < triangles; ++t)
        ++start[patch_of[t] + 1];
    for (uint32_t p = 0; p < patches; ++p)
        start[p + 1] += start[p];
    std::vector<uint32_t> next = start;
    for (uint32_t t = 0; t < triangles; ++t)
        members[next[patch_of[t]]++] = t;

    // Greedy colouring: each position remembers the bits of the patches
    // already met there; a patch takes the lowest bit none of its positions
    // has.
    std::vector<uint32_t> used_at(position_ids.size(), 0);
    for (uint32_t p = 0; p < patches; ++p) {
        uint32_t taken = 0;
        for (uint32_t m = start[p]; m < start[p + 1]; ++m)
            for (int k = 0; k < 3; ++k)
                taken |= used_at[position_of[size_t(members[m]) * 3 + k]];
        uint32_t bit = 1u << (p % 32);
        // Lowest clear bit: taken 0b0101 gives taken+1 0b0110, and ~taken & 0b0110 is 0b0010.
        if (taken != 0xFFFFFFFFu) bit = ~taken & (taken + 1);
        for (uint32_t m = start[p]; m < start[p + 1]; ++m) {
            groups[members[m]] = bit;
            for (int k = 0; k < 3; ++k)
                used_at[position_of[size_t(members[m]) * 3 + k]] |= bit;
        }
    }
    return groups;
}
