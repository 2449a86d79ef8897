/*
 * Frees each mesh's morph targets and their array; the null pointer and zero count keep the mesh's
 * destructor from freeing them twice.
 */
#include "scene_mending/morph_targets.hpp"

#include <assimp/scene.h>

void drop_morph_targets(aiScene& scene) {
    for (unsigned int m = 0; m < scene.mNumMeshes; ++m) {
        aiMesh& mesh = *scene.mMeshes[m];
        for (unsigned int a = 0; a < mesh.mNumAnimMeshes; ++a) delete mesh.mAnimMeshes[a];
        delete[] mesh.mAnimMeshes;
        mesh.mAnimMeshes = nullptr;
        mesh.mNumAnimMeshes = 0;
    }
}
