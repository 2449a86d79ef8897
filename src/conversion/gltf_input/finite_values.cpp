#include "gltf_input/finite_values.hpp"

#include <assimp/GltfMaterial.h>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <cmath>
#include <tuple>
#include <vector>

namespace {

template <typename T>
bool all_finite(const T* values, unsigned int count, unsigned int components) {
    if (values == nullptr) return true;
    for (unsigned int i = 0; i < count; ++i)
        for (unsigned int c = 0; c < components; ++c)
            if (!std::isfinite(values[i][c])) return false;
    return true;
}

bool has_finite_vertices(const aiMesh& mesh) {
    return all_finite(mesh.mVertices, mesh.mNumVertices, 3) &&
           all_finite(mesh.mNormals, mesh.mNumVertices, 3) &&
           all_finite(mesh.mTextureCoords[0], mesh.mNumVertices, mesh.mNumUVComponents[0]) &&
           all_finite(mesh.mColors[0], mesh.mNumVertices, 4);
}

bool is_finite(const aiMatrix4x4& matrix) {
    for (unsigned int row = 0; row < 4; ++row)
        for (unsigned int column = 0; column < 4; ++column)
            if (!std::isfinite(matrix[row][column])) return false;
    return true;
}

// The positions of `mesh` as the OBJ writer writes them under `world`: finite positions under a finite
// matrix can still overflow (morph weights of -1e38, a scale of 1e30 on positions of 1e10).
bool has_finite_world_positions(const aiMesh& mesh, const aiMatrix4x4& world) {
    if (mesh.mVertices == nullptr) return true;
    for (unsigned int v = 0; v < mesh.mNumVertices; ++v) {
        const aiVector3D p = world * mesh.mVertices[v];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
    }
    return true;
}

bool has_finite_world_positions(const aiScene& scene, const aiNode& node, const aiMatrix4x4& world) {
    for (unsigned int i = 0; i < node.mNumMeshes; ++i)
        if (node.mMeshes[i] < scene.mNumMeshes && scene.mMeshes[node.mMeshes[i]] != nullptr &&
            !has_finite_world_positions(*scene.mMeshes[node.mMeshes[i]], world))
            return false;
    return true;
}

// The world matrix of every node with meshes, as the OBJ writer computes it, and the positions it places:
// each transform on the path may be finite and their product not. Iterative: scenes tens of thousands of
// nodes deep are legitimate.
bool has_non_finite_transform_above_a_mesh(const aiScene& scene, const aiNode& root) {
    struct visit {
        const aiNode* node;
        aiMatrix4x4 parent_world;
    };
    std::vector<visit> pending{{&root, aiMatrix4x4()}};
    while (!pending.empty()) {
        const visit current = pending.back();
        pending.pop_back();
        const aiMatrix4x4 world = current.parent_world * current.node->mTransformation;
        if (current.node->mNumMeshes > 0 && !(is_finite(current.node->mTransformation) && is_finite(world) &&
                                              has_finite_world_positions(scene, *current.node, world)))
            return true;
        for (unsigned int c = 0; c < current.node->mNumChildren; ++c)
            if (current.node->mChildren[c] != nullptr) pending.push_back({current.node->mChildren[c], world});
    }
    return false;
}

// The material values the MTL holds: the writer's colours, opacity, refraction and shininess (which the
// library computes from the roughness or glossiness), and the factors the converter's own statements and
// images are made from. Other values (an attenuation distance, infinite by default) are written nowhere.
bool has_finite_written_values(const aiMaterial& material) {
    for (const auto& [key, type, index] :
         {std::make_tuple(AI_MATKEY_COLOR_DIFFUSE), std::make_tuple(AI_MATKEY_COLOR_AMBIENT),
          std::make_tuple(AI_MATKEY_COLOR_SPECULAR), std::make_tuple(AI_MATKEY_COLOR_EMISSIVE),
          std::make_tuple(AI_MATKEY_COLOR_TRANSPARENT), std::make_tuple(AI_MATKEY_SHEEN_COLOR_FACTOR)}) {
        aiColor4D colour;  // a colour of three components reads with an alpha of 1
        if (material.Get(key, type, index, colour) == aiReturn_SUCCESS &&
            !(std::isfinite(colour.r) && std::isfinite(colour.g) && std::isfinite(colour.b) &&
              std::isfinite(colour.a)))
            return false;
    }
    for (const auto& [key, type, index] :
         {std::make_tuple(AI_MATKEY_OPACITY), std::make_tuple(AI_MATKEY_REFRACTI),
          std::make_tuple(AI_MATKEY_SHININESS), std::make_tuple(AI_MATKEY_METALLIC_FACTOR),
          std::make_tuple(AI_MATKEY_ROUGHNESS_FACTOR), std::make_tuple(AI_MATKEY_GLOSSINESS_FACTOR),
          std::make_tuple(AI_MATKEY_CLEARCOAT_FACTOR), std::make_tuple(AI_MATKEY_CLEARCOAT_ROUGHNESS_FACTOR),
          std::make_tuple(AI_MATKEY_TRANSMISSION_FACTOR)}) {
        float value = 0;
        if (material.Get(key, type, index, value) == aiReturn_SUCCESS && !std::isfinite(value)) return false;
    }
    return true;
}

}  // namespace

bool has_non_finite_written_values(const aiScene& scene) {
    for (unsigned int m = 0; m < scene.mNumMeshes; ++m)
        if (scene.mMeshes[m] != nullptr && !has_finite_vertices(*scene.mMeshes[m])) return true;
    for (unsigned int m = 0; m < scene.mNumMaterials; ++m)
        if (scene.mMaterials[m] != nullptr && !has_finite_written_values(*scene.mMaterials[m])) return true;
    return scene.mRootNode != nullptr && has_non_finite_transform_above_a_mesh(scene, *scene.mRootNode);
}
