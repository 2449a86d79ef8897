#pragma once
// The node hierarchy of a glTF document and the matrices that place its nodes, in double precision, for
// the rewrites that bake a pose into new vertex data.

#include "gltf_input/json_members.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

using matrix4 = std::array<double, 16>;  // column-major, as glTF stores matrices
using vector3 = std::array<double, 3>;

namespace matrix_ops {
matrix4 identity_matrix();
matrix4 multiplied(const matrix4& a, const matrix4& b);  // a * b
matrix4 scaled(const matrix4& m, double factor);
matrix4 sum(const matrix4& a, const matrix4& b);
}  // namespace matrix_ops

// Translation * rotation * scale, the rotation quaternion (x, y, z, w) normalised first, as viewers do.
matrix4 trs_matrix(const vector3& translation, std::array<double, 4> rotation, const vector3& scale);

// A node's own matrix: its `matrix`, else its translation, rotation and scale (each optional).
matrix4 local_matrix(const nlohmann::json& node);

// The world matrix of every node of json["nodes"]: its own matrix under those of its ancestors.
std::vector<matrix4> world_matrices(const nlohmann::json& document);

vector3 transformed_point(const matrix4& m, const vector3& p);

// A normal under `m`: by the inverse transpose of its linear part, unit length. A normal that `m` makes
// vanish is kept as it is.
vector3 transformed_normal(const matrix4& m, const vector3& n);

// The determinant of the linear part: negative when `m` mirrors.
double linear_determinant(const matrix4& m);

nlohmann::json matrix_json(const matrix4& m);

// The indices of the nodes of the scene the importer reads (`scene`, else the first), each once, in
// the order the hierarchy is walked.
std::vector<std::size_t> nodes_of_default_scene(const nlohmann::json& document);

// The root node list of that scene, or nullptr when there is none.
nlohmann::json* default_scene_roots(nlohmann::json& document);

// Appends `element` to the array `document[list]` (made an array when it is not one); returns its index.
namespace json_lists {
std::size_t appended(nlohmann::json& document, const char* list, nlohmann::json element);
}  // namespace json_lists
