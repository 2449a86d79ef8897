/*
 * Goes through the meshes that have normals and overwrites just those entries without a direction,
 * leaving the rest of the array as it was.
 */
#include "scene_mending/unusable_normals.hpp"

#include "scene_mending/smooth_normals.hpp"

#include <assimp/scene.h>

#include <cmath>

namespace {

bool has_direction(const aiVector3D& n) {
    return std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z) &&
           (n.x != 0 || n.y != 0 || n.z != 0);
}

}  // namespace

void replace_unusable_normals(aiScene& scene) {
    for (unsigned int m = 0; m < scene.mNumMeshes; ++m) {
        aiMesh& mesh = *scene.mMeshes[m];
        if (!mesh.HasNormals()) continue;
        std::vector<aiVector3D> generated;  // computed when the first unusable normal is found
        for (unsigned int v = 0; v < mesh.mNumVertices; ++v) {
            if (has_direction(mesh.mNormals[v])) continue;
            // The result has one entry per vertex, and depends on positions and faces alone, so
            // normals already replaced in this loop do not affect it.
            if (generated.empty()) generated = smooth_normals_of(mesh);
            mesh.mNormals[v] = generated[v];
        }
    }
}
