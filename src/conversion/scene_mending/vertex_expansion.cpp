/*
 * Clears the scene's non-verbose flag when one of two tests holds for every mesh: none needs
 * normals made, or none uses a vertex twice. The tests are not mixed: if one mesh passes only the
 * first and another only the second, the flag stays.
 */
#include "scene_mending/vertex_expansion.hpp"

#include <assimp/scene.h>

#include <vector>

namespace {

// The exporter's normals step leaves such a mesh as it is.
bool needs_no_normals(const aiMesh& mesh) {
    return mesh.HasNormals() ||
           (mesh.mPrimitiveTypes & (aiPrimitiveType_TRIANGLE | aiPrimitiveType_POLYGON)) == 0;
}

bool shares_a_vertex(const aiMesh& mesh) {
    std::vector<bool> used(mesh.mNumVertices, false);
    for (unsigned int f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        for (unsigned int i = 0; i < face.mNumIndices; ++i) {
            // The range test comes first because it guards the read of `used`. An index out of
            // range counts as shared, so this test never clears the flag for such a mesh.
            if (face.mIndices[i] >= mesh.mNumVertices || used[face.mIndices[i]]) return true;
            used[face.mIndices[i]] = true;
        }
    }
    return false;
}

// True for a scene without meshes, whose flag is therefore cleared.
bool all_meshes(const aiScene& scene, bool (*test)(const aiMesh&)) {
    for (unsigned int m = 0; m < scene.mNumMeshes; ++m)
        if (!test(*scene.mMeshes[m])) return false;
    return true;
}

bool shares_no_vertex(const aiMesh& mesh) {
    return !shares_a_vertex(mesh);
}

}  // namespace

void skip_needless_vertex_expansion(aiScene& scene) {
    if ((scene.mFlags & AI_SCENE_FLAGS_NON_VERBOSE_FORMAT) == 0) return;
    if (all_meshes(scene, needs_no_normals) || all_meshes(scene, shares_no_vertex))
        scene.mFlags &= ~static_cast<unsigned int>(AI_SCENE_FLAGS_NON_VERBOSE_FORMAT);
}
