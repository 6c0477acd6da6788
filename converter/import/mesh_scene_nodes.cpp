#include "converter/import/mesh_scene_nodes.h"

#include <assimp/scene.h>

#include <cstring>

namespace {

Affine identity() {
    return Affine{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
}

Affine affine_of(const aiMatrix4x4& a) {
    const double values[3][4] = {
        {a.a1, a.a2, a.a3, a.a4}, {a.b1, a.b2, a.b3, a.b4}, {a.c1, a.c2, a.c3, a.c4}};
    Affine r;
    std::memcpy(r.m, values, sizeof values);
    return r;
}

Affine multiply(const Affine& a, const Affine& b) {
    Affine r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            double s = j == 3 ? a.m[i][3] : 0.0;
            for (int k = 0; k < 3; ++k)
                s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    }
    return r;
}

// Y-up scenes turned to the Z-up frame of 3DS files: (x, y, z) -> (x, -z, y).
Affine y_up_to_z_up() {
    return Affine{{{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}}};
}

bool metadata_int(const aiScene& scene, const char* key, int* value) {
    if (scene.mMetaData == nullptr) return false;
    int32_t i;
    if (scene.mMetaData->Get(key, i)) {
        *value = i;
        return true;
    }
    return false;
}

} // namespace

void place(const Affine& a, double x, double y, double z, double out[3]) {
    for (int i = 0; i < 3; ++i)
        out[i] = a.m[i][0] * x + a.m[i][1] * y + a.m[i][2] * z + a.m[i][3];
}

// The frame the scene's coordinates are turned to Z-up with.
Affine scene_frame(const aiScene& scene, MeshFormat format) {
    switch (format) {
    case MeshFormat::ply:
    case MeshFormat::stl:
        return identity();
    case MeshFormat::fbx: {
        // An FBX file names its up axis (0 x, 1 y, 2 z) and its sign.
        int up = 1, sign = 1;
        metadata_int(scene, "UpAxis", &up);
        metadata_int(scene, "UpAxisSign", &sign);
        if (up == 2 && sign == 1) return identity();
        return y_up_to_z_up();
    }
    default:
        return y_up_to_z_up();
    }
}

// Pre-order without recursion (a file may nest nodes deeply).
std::vector<NodeVisit> visit_nodes(const aiScene& scene, const Affine& frame) {
    std::vector<NodeVisit> order;
    std::vector<NodeVisit> stack;
    if (scene.mRootNode) stack.push_back({scene.mRootNode, -1, frame});
    while (!stack.empty()) {
        NodeVisit v = stack.back();
        stack.pop_back();
        v.placement = multiply(v.placement, affine_of(v.node->mTransformation));
        const int32_t self = int32_t(order.size());
        order.push_back(v);
        if (order.size() > kMaxModelElements) break; // turned away by count_scene
        // Children in file order, except that those named turret go first:
        // the barrel entry counts only after the turret entry, and files
        // without parenting (OBJ, or unparented objects) may list the barrel
        // first (Blender writes objects in name order).
        for (int pass = 0; pass < 2; ++pass) {
            for (unsigned c = v.node->mChildren ? v.node->mNumChildren : 0; c-- > 0;) {
                const aiNode* child = v.node->mChildren[c];
                if (child == nullptr) continue;
                const bool turret = std::strstr(child->mName.C_Str(), "turret") != nullptr;
                if (turret == (pass == 1)) stack.push_back({child, self, v.placement});
            }
        }
    }
    return order;
}
