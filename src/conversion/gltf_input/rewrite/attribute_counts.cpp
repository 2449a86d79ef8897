#include "gltf_input/rewrite/attribute_counts.hpp"

#include "gltf_input/json_members.hpp"

#include <optional>

namespace {

using json = nlohmann::json;

// The `count` of the accessor `index` names, or nothing when there is no such accessor or count.
std::optional<std::size_t> accessor_count(const json& accessors, const json& index) {
    const auto checked = checked_index(index, accessors.size());
    return checked ? index_member(accessors[*checked], "count") : std::nullopt;
}

// Whether every attribute of `attributes` has `count` elements.
bool all_have_count(const json& accessors, const json& attributes, std::size_t count) {
    if (!attributes.is_object()) return true;
    for (const auto& [name, index] : attributes.items())
        if (accessor_count(accessors, index) != count) return false;
    return true;
}

// The fewest indices (or vertices, without indices) that make one element of glTF's primitive `mode`:
// Assimp 5.2 builds faces of strips, fans and loops from fewer without checking, reading past its indices.
std::size_t fewest_for_mode(std::size_t mode) {
    switch (mode) {
    case 2:  // LINE_LOOP
    case 3:  // LINE_STRIP
        return 2;
    case 5:  // TRIANGLE_STRIP
    case 6:  // TRIANGLE_FAN
        return 3;
    default: return 0;
    }
}

bool has_enough_for_its_mode(const json& accessors, const json& primitive, std::size_t vertex_count) {
    const auto mode = index_member_or(primitive, "mode", 4, 7);
    if (!mode) return false;
    const auto indices = primitive.find("indices");
    const auto count = indices == primitive.end() ? std::optional<std::size_t>(vertex_count)
                                                  : accessor_count(accessors, *indices);
    return count && *count >= fewest_for_mode(*mode);
}

bool counts_agree(const json& accessors, const json& primitive) {
    if (!primitive.is_object()) return true;
    const auto attributes = primitive.find("attributes");
    if (attributes == primitive.end() || !attributes->is_object()) return true;
    const auto position = attributes->find("POSITION");
    if (position == attributes->end()) return true;  // nothing to draw: the importer decides
    const auto count = accessor_count(accessors, *position);
    if (!count || !all_have_count(accessors, *attributes, *count) ||
        !has_enough_for_its_mode(accessors, primitive, *count))
        return false;
    if (const json* targets = array_member(primitive, "targets"))
        for (const json& target : *targets)
            if (!all_have_count(accessors, target, *count)) return false;
    return true;
}

}  // namespace

rewrite_outcome require_matching_attribute_counts(gltf_document& document) {
    const json* meshes = array_member(document.json, "meshes");
    const json* accessors = array_member(document.json, "accessors");
    if (meshes == nullptr) return rewrite_outcome::unchanged;
    const json no_accessors = json::array();
    for (const json& mesh : *meshes) {
        const json* primitives = mesh.is_object() ? array_member(mesh, "primitives") : nullptr;
        if (primitives == nullptr) continue;
        for (const json& primitive : *primitives)
            if (!counts_agree(accessors != nullptr ? *accessors : no_accessors, primitive))
                return rewrite_outcome::unreadable;
    }
    return rewrite_outcome::unchanged;
}
