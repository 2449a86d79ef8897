#pragma once

#include <assimp/vector3.h>

#include <vector>

struct aiMesh;

// The smooth normals that Assimp's normals step (GenSmoothNormals, as the exporter runs it) gives a
// mesh: at each position, the sum of the unit normals of the faces that have a corner there, normalised;
// vertices closer together than 1e-4 of the mesh's extent share one position. The zero vector where the
// faces have no area.
std::vector<aiVector3D> smooth_normals_of(const aiMesh& mesh);
