/*
 * Bakes skinning into vertex data: each skinned mesh in the default scene is copied, its vertices
 * are moved to world space by their weighted joint matrices, and the copy is placed on a new root
 * node. Joint matrices are computed per node, blended per vertex, and applied to positions and
 * normals; triangles that the pose mirrors are then turned round. The results go into new
 * accessors and meshes appended to the shared document, so the source data stays as it was for
 * other users. Data that cannot be read makes the whole model unreadable.
 */
#include "gltf_input/rewrite/skins_at_rest_pose.hpp"

#include "gltf_input/json_members.hpp"
#include "gltf_input/rewrite/scene_graph.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using json = nlohmann::json;

constexpr int mode_triangles = 4;
constexpr int mode_triangle_strip = 5;
constexpr int mode_triangle_fan = 6;

// Each joint's world matrix times its inverse bind matrix, or nothing when the skin cannot be read.
std::optional<std::vector<matrix4>> joint_matrices(gltf_document& document, const json& skin,
                                                   const std::vector<matrix4>& world) {
    const json* joints = array_member(skin, "joints");
    if (joints == nullptr) return std::nullopt;
    std::vector<float> inverse_binds;
    if (skin.contains("inverseBindMatrices")) {
        const auto accessor = index_member(skin, "inverseBindMatrices");
        // Only the first matrix of each joint is used: a longer accessor of zeros is read no further.
        auto values = accessor ? accessor_floats(document, *accessor, joints->size()) : std::nullopt;
        // Sixteen floats are needed per joint, 32 for two joints; the copy below relies on it.
        if (!values || values->size() < 16 * joints->size()) return std::nullopt;
        inverse_binds = std::move(*values);
    }
    std::vector<matrix4> matrices;
    for (std::size_t j = 0; j < joints->size(); ++j) {
        const json& joint = (*joints)[j];
        const auto node = checked_index(joint, world.size());
        if (!node) return std::nullopt;
        matrix4 inverse_bind = matrix_ops::identity_matrix();
        if (!inverse_binds.empty()) std::copy_n(inverse_binds.begin() + 16 * j, 16, inverse_bind.begin());
        // The inverse bind matrix takes a vertex into the joint's space, and the world matrix
        // places it from there. A joint at (0, 2, 0) whose inverse bind shifts by (0, -2, 0) gives
        // the identity: the vertex stays where it was modelled.
        matrices.push_back(matrix_ops::multiplied(world[*node], inverse_bind));
    }
    return matrices;
}

struct skin_influences {
    std::vector<float> joints, weights;  // four per vertex and set
};

// Every JOINTS_n / WEIGHTS_n pair of a primitive, or nothing when one cannot be read.
std::optional<std::vector<skin_influences>> influences_of(gltf_document& document, const json& attributes,
                                                          std::size_t vertex_count) {
    std::vector<skin_influences> sets;
    // Sets are read from 0 up to the first number that lacks either half, so with sets 0 and 2
    // present, 0 alone is used.
    for (std::size_t n = 0;; ++n) {
        const std::string suffix = std::to_string(n);
        const auto joints = index_member(attributes, ("JOINTS_" + suffix).c_str());
        const auto weights = index_member(attributes, ("WEIGHTS_" + suffix).c_str());
        if (!joints || !weights) return sets;
        auto joint_values = accessor_floats(document, *joints);
        auto weight_values = accessor_floats(document, *weights);
        // vertex_matrix indexes four entries per vertex without a check, so the sizes must match
        // exactly here.
        if (!joint_values || !weight_values || joint_values->size() != 4 * vertex_count ||
            weight_values->size() != 4 * vertex_count)
            return std::nullopt;
        sets.push_back({std::move(*joint_values), std::move(*weight_values)});
    }
}

bool is_joint(double index, const std::vector<matrix4>& joints) {
    // Tested before the index is cast to an integer; NaN fails both comparisons.
    return index >= 0 && index < static_cast<double>(joints.size());
}

// The skinning matrix of vertex `v`: its joints' matrices weighted, the weights scaled to sum to one. A
// vertex without any weight follows its first joint; one without joints at all, the skinned node.
matrix4 vertex_matrix(const std::vector<skin_influences>& sets, std::size_t v,
                      const std::vector<matrix4>& joints, const matrix4& unskinned) {
    matrix4 blend{};
    double total = 0;
    for (const skin_influences& set : sets)
        for (std::size_t i = 4 * v; i < 4 * v + 4; ++i) {
            const double weight = set.weights[i];
            const double joint = set.joints[i];
            if (!(weight > 0) || !is_joint(joint, joints)) continue;
            blend =
                matrix_ops::sum(blend, matrix_ops::scaled(joints[static_cast<std::size_t>(joint)], weight));
            total += weight;
        }
    // Dividing by the counted weights also makes up for influences that were skipped. Weights 0.6
    // and 0.2 total 0.8 and act as 0.75 and 0.25.
    if (total != 0) return matrix_ops::scaled(blend, 1 / total);
    if (!sets.empty() && is_joint(sets.front().joints[4 * v], joints))
        return joints[static_cast<std::size_t>(sets.front().joints[4 * v])];
    return unskinned;
}

int mode_of(const json& primitive) {
    const auto mode = primitive.find("mode");
    return mode != primitive.end() && mode->is_number_integer() ? mode->get<int>() : mode_triangles;
}

bool has_triangles(const json& primitive) {
    const int mode = mode_of(primitive);
    return mode == mode_triangles || mode == mode_triangle_strip || mode == mode_triangle_fan;
}

// The corners of each triangle of a primitive, as a triangle list; nothing when its indices cannot be read.
std::optional<std::vector<unsigned int>> triangle_list(gltf_document& document, const json& primitive,
                                                       std::size_t vertex_count) {
    const int mode = mode_of(primitive);
    std::vector<unsigned int> order;
    if (const auto indices = index_member(primitive, "indices")) {
        auto read = accessor_indices(document, *indices);
        if (!read) return std::nullopt;
        order = std::move(*read);
    } else {
        for (std::size_t i = 0; i < vertex_count; ++i) order.push_back(static_cast<unsigned int>(i));
    }
    if (mode == mode_triangles) {
        // An incomplete last triangle is dropped: 8 indices become 6.
        order.resize(order.size() / 3 * 3);
        return order;
    }
    std::vector<unsigned int> list;
    // The bound is written as i + 2 so that a list shorter than two does not underflow. Corners 0,
    // 1, 2, 3 give (0, 1, 2), (0, 2, 3) as a fan and (0, 1, 2), (2, 1, 3) as a strip, where odd
    // triangles swap two corners to keep facing the same way.
    for (std::size_t i = 0; i + 2 < order.size(); ++i) {
        if (mode == mode_triangle_fan)
            list.insert(list.end(), {order[0], order[i + 1], order[i + 2]});
        else if (i % 2 == 0)
            list.insert(list.end(), {order[i], order[i + 1], order[i + 2]});
        else
            list.insert(list.end(), {order[i + 1], order[i], order[i + 2]});
    }
    return list;
}

// The indices are copied byte for byte, which relies on unsigned int being four bytes in
// little-endian order, as glTF stores it.
std::size_t add_index_accessor(gltf_document& document, const std::vector<unsigned int>& indices) {
    std::vector<unsigned char> bytes(indices.size() * sizeof(unsigned int));
    std::memcpy(bytes.data(), indices.data(), bytes.size());
    const std::size_t view = add_buffer_view(document, bytes);
    return json_lists::appended(document.json, "accessors",
                    {{"bufferView", view},
                     {"componentType", component_unsigned_int},
                     {"count", indices.size()},
                     {"type", "SCALAR"}});
}

// Turns the triangles of which most corners are mirrored by their skinning, so that each faces the way
// its posed normals point; false when the primitive's indices cannot be read.
bool turn_mirrored_triangles(gltf_document& document, json& primitive, const std::vector<bool>& mirrored) {
    // Points and lines have no facing, so their indices and mode stay.
    if (!has_triangles(primitive)) return true;
    auto list = triangle_list(document, primitive, mirrored.size());
    if (!list) return false;
    for (std::size_t t = 0; t + 2 < list->size(); t += 3) {
        int mirrored_corners = 0;
        // An index past the vertices counts as not mirrored and is copied on unchanged.
        for (std::size_t c = t; c < t + 3; ++c)
            if ((*list)[c] < mirrored.size() && mirrored[(*list)[c]]) ++mirrored_corners;
        // Mirroring reverses the winding, while transformed_normal keeps normals on their side of
        // the surface. Swapping two corners, (0, 1, 2) to (0, 2, 1), brings them together again;
        // corners may follow different joints, so two of the three decide.
        if (mirrored_corners >= 2) std::swap((*list)[t + 1], (*list)[t + 2]);
    }
    primitive["indices"] = add_index_accessor(document, *list);
    // Strips and fans were expanded into a list above, so the mode must change along with the
    // indices.
    primitive["mode"] = mode_triangles;
    return true;
}

// One primitive posed in world space; false when its data cannot be read.
bool pose_primitive(gltf_document& document, json& primitive, const std::vector<matrix4>& joints,
                    const matrix4& unskinned) {
    json& attributes = primitive["attributes"];
    if (!attributes.is_object()) return false;
    primitive.erase("targets");  // displacements of the unposed shape; the default shape is the base one
    const auto position = index_member(attributes, "POSITION");
    // Without positions there is nothing to pose, and the primitive is kept.
    if (!position) return true;
    auto positions = accessor_floats(document, *position);
    if (!positions) return false;
    const std::size_t count = positions->size() / 3;
    const auto sets = influences_of(document, attributes, count);
    std::optional<std::vector<float>> normals;
    if (const auto normal = index_member(attributes, "NORMAL")) {
        normals = accessor_floats(document, *normal);
        if (!normals || normals->size() != positions->size()) return false;
    }
    if (!sets) return false;

    std::vector<bool> mirrored(count, false);
    bool fits = true;
    for (std::size_t v = 0; v < count && fits; ++v) {
        const matrix4 m = vertex_matrix(*sets, v, joints, unskinned);
        // Writes one vector back in place; its argument is computed from the old three values
        // before the first is overwritten. Once a component does not fit, fits stays false and the
        // cast is skipped, since converting a double beyond the float range is undefined.
        const auto store = [v, &fits](std::vector<float>& values, const vector3& value) {
            for (std::size_t c = 0; c < 3; ++c) {
                fits = fits && fits_in_float(value[c]);
                values[3 * v + c] = fits ? static_cast<float>(value[c]) : 0.0f;
            }
        };
        store(*positions,
              transformed_point(m, {(*positions)[3 * v], (*positions)[3 * v + 1], (*positions)[3 * v + 2]}));
        if (normals)
            store(*normals,
                  transformed_normal(m, {(*normals)[3 * v], (*normals)[3 * v + 1], (*normals)[3 * v + 2]}));
        mirrored[v] = linear_determinant(m) < 0;
    }
    if (!fits) return false;  // a pose past the range of a float: no position the OBJ can hold
    // New accessors are added instead of overwriting the old ones, which another primitive, or
    // another node with the same mesh, may still read in its unposed form.
    attributes["POSITION"] = add_float_accessor(document, *positions, "VEC3");
    if (normals) attributes["NORMAL"] = add_float_accessor(document, *normals, "VEC3");
    for (std::size_t n = 0; n < sets->size(); ++n) {
        attributes.erase("JOINTS_" + std::to_string(n));
        attributes.erase("WEIGHTS_" + std::to_string(n));
    }
    // Without a mirrored vertex the original indices and mode remain valid.
    if (std::find(mirrored.begin(), mirrored.end(), true) == mirrored.end()) return true;
    return turn_mirrored_triangles(document, primitive, mirrored);
}

// A copy of `mesh` posed by `joints`, or nothing when its data cannot be read.
std::optional<json> posed_mesh(gltf_document& document, json mesh, const std::vector<matrix4>& joints,
                               const matrix4& unskinned) {
    json* primitives = array_member(mesh, "primitives");
    if (primitives == nullptr) return mesh;
    for (json& primitive : *primitives)
        if (primitive.is_object() && !pose_primitive(document, primitive, joints, unskinned))
            return std::nullopt;
    // These weights belong to the morph targets, which were removed from the primitives.
    mesh.erase("weights");
    return mesh;
}

}  // namespace

rewrite_outcome apply_skins_at_rest_pose(gltf_document& document) {
    json& root = document.json;
    json* skins = array_member(root, "skins");
    json* meshes = array_member(root, "meshes");
    if (skins == nullptr || meshes == nullptr) return rewrite_outcome::unchanged;
    const std::vector<matrix4> world = world_matrices(root);
    bool rewritten = false;
    // The node list and world matrices are both taken before the loop appends anything, so the new
    // nodes are not visited and n stays within world.
    for (const std::size_t n : nodes_of_default_scene(root)) {
        const json& node = root["nodes"][n];
        const auto skin = index_member(node, "skin");
        const auto mesh = index_member(node, "mesh");
        if (!skin || !mesh) continue;
        if (*skin >= root["skins"].size() || *mesh >= root["meshes"].size())
            return rewrite_outcome::unreadable;
        const auto joints = joint_matrices(document, root["skins"][*skin], world);
        if (!joints) return rewrite_outcome::unreadable;
        auto posed = posed_mesh(document, root["meshes"][*mesh], *joints, world[n]);
        if (!posed) return rewrite_outcome::unreadable;

        // The new node carries no transform and hangs from the scene's roots, because its vertices
        // are already in world space; under the old node they would be moved twice.
        json placed{{"mesh", json_lists::appended(root, "meshes", std::move(*posed))}};
        if (const auto name = node.find("name"); name != node.end()) placed["name"] = *name;
        // Just the mesh leaves the old node: its transform and children stay, since other nodes
        // may hang below it.
        root["nodes"][n].erase("mesh");
        // This can move the elements of the node list, so node must not be used past this point.
        const std::size_t placed_index = json_lists::appended(root, "nodes", std::move(placed));
        if (json* roots = default_scene_roots(root)) roots->push_back(placed_index);
        rewritten = true;
    }
    // When the scene shows no skinned mesh, the skins stay in the document untouched.
    if (!rewritten) return rewrite_outcome::unchanged;
    // Every skinned mesh the scene shows is posed: no skin is left for the importer to read.
    for (json& node : root["nodes"])
        if (node.is_object()) node.erase("skin");
    root.erase("skins");
    return rewrite_outcome::rewritten;
}
