#include "scene_mending/smooth_normals.hpp"

#include <assimp/SpatialSort.h>
#include <assimp/mesh.h>

#include <cmath>
#include <limits>

namespace {

using vector3d = aiVector3t<double>;

// The library's ComputePositionEpsilon; where the extent's length overflows in single precision (huge
// positions), the same length in double precision, so that distant vertices are not all taken as one.
ai_real position_epsilon(const aiMesh& mesh) {
    const auto [low, high] = bounds_of_positions(mesh);
    const ai_real epsilon = (high - low).Length() * ai_real(1e-4);
    if (std::isfinite(epsilon)) return epsilon;
    const double wide = (vector3d(high.x, high.y, high.z) - vector3d(low.x, low.y, low.z)).Length() * 1e-4;
    return static_cast<ai_real>(std::min(wide, double{std::numeric_limits<ai_real>::max()}));
}

// The unit normal of a face's plane through a, b and c, as the library computes it; where its cross
// product overflows in single precision (positions beyond about 1e19), the same normal computed in double
// precision. The zero vector for a face without area.
aiVector3D face_normal(const aiVector3D& a, const aiVector3D& b, const aiVector3D& c) {
    const aiVector3D single = ((b - a) ^ (c - a)).NormalizeSafe();
    if (std::isfinite(single.x) && std::isfinite(single.y) && std::isfinite(single.z)) return single;
    const vector3d da(a.x, a.y, a.z), db(b.x, b.y, b.z), dc(c.x, c.y, c.z);
    vector3d cross = (db - da) ^ (dc - da);
    const double length = cross.Length();
    if (!(length > 0) || !std::isfinite(length)) return aiVector3D();
    cross /= length;
    return aiVector3D(static_cast<ai_real>(cross.x), static_cast<ai_real>(cross.y), static_cast<ai_real>(cross.z));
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
        const aiVector3D normal = face_normal(a, b, c);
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

position_bounds bounds_of_positions(const aiMesh& mesh) {
    aiVector3D low = mesh.mVertices[0], high = mesh.mVertices[0];
    for (unsigned int v = 1; v < mesh.mNumVertices; ++v) {
        const aiVector3D& p = mesh.mVertices[v];
        low = aiVector3D(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
        high = aiVector3D(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
    }
    return {low, high};
}
