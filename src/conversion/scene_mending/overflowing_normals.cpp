/*
 * Repeats the single-precision arithmetic of the library's normals step on each mesh without
 * normals, first on its extent, then face by face, and stores the result of smooth_normals_of only
 * where a value is not finite.
 */
#include "scene_mending/overflowing_normals.hpp"

#include "scene_mending/smooth_normals.hpp"

#include <assimp/scene.h>

#include <algorithm>
#include <cmath>

namespace {

bool is_finite(const aiVector3D& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Whether the library's single-precision face normals or its position extent overflow for `mesh`.
bool library_normals_overflow(const aiMesh& mesh) {
    const auto [low, high] = bounds_of_positions(mesh);
    // A box 3e19 wide in x is enough: its square, 9e38, exceeds the float maximum of about 3.4e38,
    // so the length becomes infinite.
    if (!std::isfinite((high - low).Length())) return true;
    for (unsigned int f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        // smooth_normals_of skips the same faces, so they have no say here either.
        if (face.mNumIndices < 3 ||
            !std::all_of(face.mIndices, face.mIndices + face.mNumIndices,
                         [&](unsigned int i) { return i < mesh.mNumVertices; }))
            continue;
        const aiVector3D& a = mesh.mVertices[face.mIndices[0]];
        const aiVector3D& b = mesh.mVertices[face.mIndices[1]];
        const aiVector3D& c = mesh.mVertices[face.mIndices[face.mNumIndices - 1]];
        if (!is_finite((b - a) ^ (c - a))) return true;
    }
    return false;
}

}  // namespace

void give_normals_where_the_library_would_overflow(aiScene& scene) {
    for (unsigned int m = 0; m < scene.mNumMeshes; ++m) {
        aiMesh* mesh = scene.mMeshes[m];
        // The vertex checks must come before the overflow test, which reads the first vertex
        // unconditionally.
        if (mesh == nullptr || mesh->HasNormals() || mesh->mNumVertices == 0 || mesh->mVertices == nullptr ||
            !library_normals_overflow(*mesh))
            continue;
        const std::vector<aiVector3D> normals = smooth_normals_of(*mesh);
        mesh->mNormals = new aiVector3D[mesh->mNumVertices];
        std::copy(normals.begin(), normals.end(), mesh->mNormals);
    }
}
