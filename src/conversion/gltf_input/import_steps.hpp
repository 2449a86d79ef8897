#pragma once

#include <string>

struct aiMesh;
struct aiScene;
namespace Assimp {
class Importer;
}

// Reads the model with the importer and gives its scene, or nullptr when it could not be read.
//
// Answers Assimp's import steps doing work an OBJ does not show. The reference read is 0x800B
// (CalcTangentSpace, JoinIdenticalVertices, Triangulate, SortByPType). An OBJ holds no tangents, and the
// OBJ writer numbers positions, normals, texture coordinates and colours by value as it walks the faces,
// so joining vertices whose values are the same changes none of its text. But the join also merges
// vertices whose attributes differ by less than 1e-5 (where tangents do not keep them apart), and where a
// mesh has no normals the exporter smooths the ones it generates across the joined vertices. So the
// model is read with Triangulate and SortByPType, the two steps that run first in Assimp's order, and
// CalcTangentSpace and JoinIdenticalVertices are applied afterwards, as the full read would have, unless
// every mesh has normals and no two vertices of a mesh are that close without being the same.
// A scene holding a value the OBJ must not hold (see finite_values.hpp) is refused as unread.
const aiScene* read_model(Assimp::Importer& importer, const std::string& path);

// Whether joining the mesh's vertices could change a value the OBJ shows: whether two of its vertices
// are within the join's 1e-5 of each other in every attribute without being the same. True also for a
// mesh without positions or with a value that is not finite, and when the search grows too long.
bool join_could_change(const aiMesh& mesh);
