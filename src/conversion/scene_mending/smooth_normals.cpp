#include "scene_mending/smooth_normals.hpp"

#include <assimp/SpatialSort.h>
#include <assimp/mesh.h>

namespace {

// The library's ComputePositionEpsilon.
ai_real position_epsilon(const aiMesh& mesh) {
    aiVector3D low = mesh.mVertices[0], high = mesh.mVertices[0];
    for (unsigned int v = 1; v < mesh.mNumVertices; ++v) {
        const aiVector3D& p = mesh.mVertices[v];
        low = aiVector3D(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
        high = aiVector3D(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
    }
    return (high - low).Length() * ai_real(1e-4);
}

}  // namespace

std::vector<aiVector3D> smooth_normals_of(const aiMesh& mesh) {
    const unsigned int count = mesh.mNumVertices;
    std::vector<aiVector3D> corner_sums(count);  // per vertex: the normals of the faces it is a corner of
    for (unsigned int f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        if (face.mNumIndices < 3) continue;
        bool inside = true;
        for (unsigned int i = 0; i < face.mNumIndices; ++i) inside = inside && face.mIndices[i] < count;
        if (!inside) continue;
        const aiVector3D& a = mesh.mVertices[face.mIndices[0]];
        const aiVector3D& b = mesh.mVertices[face.mIndices[1]];
        const aiVector3D& c = mesh.mVertices[face.mIndices[face.mNumIndices - 1]];
        const aiVector3D normal = ((b - a) ^ (c - a)).NormalizeSafe();
        for (unsigned int i = 0; i < face.mNumIndices; ++i) corner_sums[face.mIndices[i]] += normal;
    }
    std::vector<aiVector3D> normals(count);
    if (count == 0) return normals;
    const Assimp::SpatialSort positions(mesh.mVertices, count, sizeof(aiVector3D));
    const ai_real epsilon = position_epsilon(mesh);
    std::vector<bool> done(count, false);
    std::vector<unsigned int> nearby;
    for (unsigned int v = 0; v < count; ++v) {
        if (done[v]) continue;
        positions.FindPositions(mesh.mVertices[v], epsilon, nearby);
        aiVector3D sum;
        for (const unsigned int n : nearby) sum += corner_sums[n];
        sum.NormalizeSafe();
        for (const unsigned int n : nearby) {
            normals[n] = sum;
            done[n] = true;
        }
    }
    return normals;
}
