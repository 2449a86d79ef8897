#include "scene_mending/node_placement.hpp"

#include "scene_mending/smooth_normals.hpp"

#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

using matrix3d = aiMatrix3x3t<double>;
using vector3d = aiVector3t<double>;

struct placement {
    aiNode* node;
    unsigned int slot;  // index into node->mMeshes
    matrix3d linear;    // the upper 3x3 of the node's world matrix, in double precision
};

// Every mesh slot of every node with its world matrix, composed in the writer's order. Double precision,
// as single precision loses the determinant of scales such as 1e-30 (it underflows to 0) or 1e20 (it
// overflows), and with it the normals and the mirroring.
std::vector<placement> placements_of(const aiScene& scene) {
    std::vector<placement> found;
    std::vector<std::pair<aiNode*, aiMatrix4x4t<double>>> pending{{scene.mRootNode, aiMatrix4x4t<double>()}};
    while (!pending.empty()) {
        auto [node, parent] = pending.back();
        pending.pop_back();
        const aiMatrix4x4t<double> world = parent * aiMatrix4x4t<double>(node->mTransformation);
        for (unsigned int slot = 0; slot < node->mNumMeshes; ++slot)
            if (node->mMeshes[slot] < scene.mNumMeshes)  // a malformed file may name a mesh that is not there
                found.push_back({node, slot, matrix3d(world)});
        for (unsigned int c = node->mNumChildren; c-- > 0;) pending.emplace_back(node->mChildren[c], world);
    }
    return found;
}

bool is_rotation(const matrix3d& m) {
    matrix3d transposed = m;
    transposed.Transpose();
    const matrix3d product = transposed * m;
    const double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (unsigned int r = 0; r < 3; ++r)
        for (unsigned int c = 0; c < 3; ++c)
            if (std::fabs(product[r][c] - identity[r][c]) > 1e-6) return false;
    return true;
}

// Normals written by other tools are not always unit length; those that are within float precision are
// left exactly as they are (a NaN is not).
bool normals_are_unit(const aiMesh& mesh) {
    for (unsigned int v = 0; v < mesh.mNumVertices; ++v)
        if (!(std::fabs(mesh.mNormals[v].SquareLength() - 1.0f) <= 2e-6f)) return false;
    return true;
}

bool has_faces(const aiMesh& mesh) {
    return (mesh.mPrimitiveTypes & (aiPrimitiveType_TRIANGLE | aiPrimitiveType_POLYGON)) != 0;
}

// n' such that the writer's product m * n' is the unit normal (m^-T n) / |m^-T n|.
void store_normals_for(aiMesh& mesh, const matrix3d& m) {
    matrix3d inverse = m;
    inverse.Inverse();
    matrix3d inverse_transpose = inverse;
    inverse_transpose.Transpose();
    for (unsigned int v = 0; v < mesh.mNumVertices; ++v) {
        const vector3d world = inverse_transpose * vector3d(mesh.mNormals[v]);
        const double length = world.Length();
        if (!(length > 0) || !std::isfinite(length)) continue;
        const vector3d stored = inverse * (world / length);
        if (stored.Length() <= double{std::numeric_limits<float>::max()}) mesh.mNormals[v] = aiVector3D(stored);
    }
}

// Scaled, skewed or mirrored: the library's own normals for a mesh without them would come out wrong, as
// it generates them in the mesh's space after the winding was turned, and the writer then multiplies them
// by this matrix.
bool distorts_generated_normals(const placement& p) {
    return !is_rotation(p.linear) || p.linear.Determinant() < 0;
}

void generate_normals(aiMesh& mesh) {
    const std::vector<aiVector3D> normals = smooth_normals_of(mesh);
    mesh.mNormals = new aiVector3D[mesh.mNumVertices];
    std::copy(normals.begin(), normals.end(), mesh.mNormals);
}

void reverse_winding(aiMesh& mesh) {
    for (unsigned int f = 0; f < mesh.mNumFaces; ++f) {
        aiFace& face = mesh.mFaces[f];
        if (face.mNumIndices >= 3) std::reverse(face.mIndices + 1, face.mIndices + face.mNumIndices);
    }
}

void append_mesh(aiScene& scene, aiMesh* mesh) {
    auto** meshes = new aiMesh*[scene.mNumMeshes + 1];
    std::copy(scene.mMeshes, scene.mMeshes + scene.mNumMeshes, meshes);
    meshes[scene.mNumMeshes] = mesh;
    delete[] scene.mMeshes;
    scene.mMeshes = meshes;
    ++scene.mNumMeshes;
}

// A deep copy of what the writer reads of a mesh: vertices, normals, colours, texture coordinates, faces.
aiMesh* copy_of(const aiMesh& source) {
    auto* mesh = new aiMesh;
    mesh->mName = source.mName;
    mesh->mMaterialIndex = source.mMaterialIndex;
    mesh->mPrimitiveTypes = source.mPrimitiveTypes;
    mesh->mNumVertices = source.mNumVertices;
    const auto copy_array = [n = source.mNumVertices](const auto* from) {
        using element = std::remove_const_t<std::remove_pointer_t<decltype(from)>>;
        if (from == nullptr) return static_cast<element*>(nullptr);
        auto* to = new element[n];
        std::copy(from, from + n, to);
        return to;
    };
    mesh->mVertices = copy_array(source.mVertices);
    mesh->mNormals = copy_array(source.mNormals);
    mesh->mTangents = copy_array(source.mTangents);
    mesh->mBitangents = copy_array(source.mBitangents);
    for (unsigned int c = 0; c < AI_MAX_NUMBER_OF_COLOR_SETS; ++c)
        mesh->mColors[c] = copy_array(source.mColors[c]);
    for (unsigned int t = 0; t < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++t) {
        mesh->mTextureCoords[t] = copy_array(source.mTextureCoords[t]);
        mesh->mNumUVComponents[t] = source.mNumUVComponents[t];
    }
    mesh->mNumFaces = source.mNumFaces;
    mesh->mFaces = new aiFace[source.mNumFaces];
    std::copy(source.mFaces, source.mFaces + source.mNumFaces, mesh->mFaces);  // aiFace copies its indices
    return mesh;
}

}  // namespace

void correct_normals_and_winding_of_placed_meshes(aiScene& scene) {
    const std::vector<placement> placements = placements_of(scene);
    // Normals the exporter would generate too late, made now, in the mesh's own space and winding.
    for (const placement& p : placements) {
        aiMesh& mesh = *scene.mMeshes[p.node->mMeshes[p.slot]];
        if (!mesh.HasNormals() && has_faces(mesh) && distorts_generated_normals(p)) generate_normals(mesh);
    }

    std::vector<unsigned int> uses(scene.mNumMeshes, 0);
    for (const placement& p : placements) ++uses[p.node->mMeshes[p.slot]];

    std::vector<int> unit_normals(scene.mNumMeshes, -1);  // per mesh: unknown, no, yes
    const auto has_unit_normals = [&](unsigned int mesh_index) {
        if (unit_normals[mesh_index] < 0)
            unit_normals[mesh_index] = normals_are_unit(*scene.mMeshes[mesh_index]);
        return unit_normals[mesh_index] == 1;
    };

    for (const placement& p : placements) {
        unsigned int& mesh_index = p.node->mMeshes[p.slot];
        const bool fix_normals = scene.mMeshes[mesh_index]->HasNormals() && p.linear.Determinant() != 0 &&
                                 (!is_rotation(p.linear) || !has_unit_normals(mesh_index));
        const bool mirrored = p.linear.Determinant() < 0;
        if (!fix_normals && !mirrored) continue;
        // A mesh that another placement also uses, as it is or changed its own way, gets a copy for this one.
        if (uses[mesh_index]-- > 1) {
            append_mesh(scene, copy_of(*scene.mMeshes[mesh_index]));
            mesh_index = scene.mNumMeshes - 1;
        }
        aiMesh& mesh = *scene.mMeshes[mesh_index];
        if (fix_normals) store_normals_for(mesh, p.linear);
        if (mirrored) reverse_winding(mesh);
    }
}
