#include "gltf_input/rewrite/primitives_without_data.hpp"

#include "gltf_input/json_members.hpp"

#include <algorithm>

namespace {

using json = nlohmann::json;

// Whether `index` names an accessor of zeros only: one with neither a buffer view nor sparse substitutes.
bool names_an_accessor_of_zeros(const json& accessors, const json& index) {
    const auto checked = checked_index(index, accessors.size());
    if (!checked) return false;
    const json& accessor = accessors[*checked];
    return accessor.is_object() && !accessor.contains("bufferView") && !accessor.contains("sparse");
}

bool all_accessors_of_zeros(const json& accessors, const json& attributes) {
    return attributes.is_object() &&
           std::all_of(attributes.begin(), attributes.end(),
                       [&](const json& index) { return names_an_accessor_of_zeros(accessors, index); });
}

// A Draco primitive's accessors have no buffer view: its data is in the extension.
bool is_draco_compressed(const json& primitive) {
    const auto extensions = primitive.find("extensions");
    return extensions != primitive.end() && extensions->is_object() &&
           extensions->contains("KHR_draco_mesh_compression");
}

bool has_no_vertex_data(const json& accessors, const json& primitive) {
    if (!primitive.is_object() || is_draco_compressed(primitive)) return false;
    const auto attributes = primitive.find("attributes");
    if (attributes == primitive.end() || !attributes->is_object() || !attributes->contains("POSITION") ||
        !all_accessors_of_zeros(accessors, *attributes))
        return false;
    const json* targets = array_member(primitive, "targets");
    return targets == nullptr ||
           std::all_of(targets->begin(), targets->end(),
                       [&](const json& target) { return all_accessors_of_zeros(accessors, target); });
}

}  // namespace

rewrite_outcome drop_primitives_without_data(gltf_document& document) {
    json* meshes = array_member(document.json, "meshes");
    const json* accessors = array_member(document.json, "accessors");
    if (meshes == nullptr || accessors == nullptr) return rewrite_outcome::unchanged;
    bool dropped = false, any_left = false;
    for (json& mesh : *meshes) {
        json* primitives = mesh.is_object() ? array_member(mesh, "primitives") : nullptr;
        if (primitives == nullptr) continue;
        const auto without_data = [&](const json& primitive) { return has_no_vertex_data(*accessors, primitive); };
        const auto kept = std::remove_if(primitives->begin(), primitives->end(), without_data);
        dropped = dropped || kept != primitives->end();
        primitives->erase(kept, primitives->end());
        any_left = any_left || !primitives->empty();
    }
    if (!dropped) return rewrite_outcome::unchanged;
    return any_left ? rewrite_outcome::rewritten : rewrite_outcome::unreadable;
}
