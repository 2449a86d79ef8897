#pragma once

#include <assimp/vector3.h>

#include <vector>

struct aiMesh;

// The smooth normals that Assimp's normals step (GenSmoothNormals, as the exporter runs it) gives a
// mesh: at each position, the sum of the unit normals of the faces that have a corner there, normalised;
// vertices closer together than 1e-4 of the mesh's extent share one position. The zero vector where the
// faces have no area.
std::vector<aiVector3D> smooth_normals_of(const aiMesh& mesh);

// The corners of the box around a mesh's positions (it has at least one), as the library's normals step
// finds its extent.
struct position_bounds {
    aiVector3D low, high;
};
position_bounds bounds_of_positions(const aiMesh& mesh);
