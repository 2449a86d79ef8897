/*
 * Removes the primitives whose vertices, or whose corners, all coincide, which it tells from
 * accessors holding zeros only. A mesh stays in its array even when it loses all its primitives,
 * so indices that name meshes remain valid. The document is unreadable when something was dropped
 * and no primitive is left in any mesh.
 */
#include "gltf_input/rewrite/primitives_without_data.hpp"

#include "gltf_input/json_members.hpp"

#include <algorithm>

namespace {

using json = nlohmann::json;

bool names_an_accessor_of_zeros(const json& document, const json& index) {
    const auto checked = checked_index(index);
    return checked && holds_zeros_only(document, *checked);
}

bool all_accessors_of_zeros(const json& document, const json& attributes) {
    // An empty object passes, so a morph target without attributes counts as moving nothing.
    return attributes.is_object() &&
           std::all_of(attributes.begin(), attributes.end(),
                       [&](const json& index) { return names_an_accessor_of_zeros(document, index); });
}

// A Draco primitive's accessors have no buffer view: its data is in the extension.
bool is_draco_compressed(const json& primitive) {
    const auto extensions = primitive.find("extensions");
    return extensions != primitive.end() && extensions->is_object() &&
           extensions->contains("KHR_draco_mesh_compression");
}

// Every vertex of the primitive is alike: its attributes and its targets' hold zeros only.
bool has_alike_vertices(const json& document, const json& primitive) {
    const auto attributes = primitive.find("attributes");
    // POSITION is required because an empty attributes object would otherwise pass as all zeros.
    // One attribute with other values is enough to fail this test.
    if (attributes == primitive.end() || !attributes->is_object() || !attributes->contains("POSITION") ||
        !all_accessors_of_zeros(document, *attributes))
        return false;
    const json* targets = array_member(primitive, "targets");
    return targets == nullptr || std::all_of(targets->begin(), targets->end(), [&](const json& target) {
               return all_accessors_of_zeros(document, target);
           });
}

// Every corner of the primitive's lines or triangles is its first vertex: its indices hold zeros only. (Its
// points would still show that vertex.)
bool has_alike_corners(const json& document, const json& primitive) {
    const auto indices = primitive.find("indices");
    // Indices 0, 0, 0 make a triangle with all three corners at vertex 0. A missing mode counts as
    // 4, triangles; mode 0 is points.
    return indices != primitive.end() && names_an_accessor_of_zeros(document, *indices) &&
           index_member_or(primitive, "mode", 4) != std::optional<std::size_t>(0);
}

bool shows_nothing(const json& document, const json& primitive) {
    // The Draco test comes before the others because accessors without a buffer view could pass
    // for zeros although the primitive has data.
    return primitive.is_object() && !is_draco_compressed(primitive) &&
           (has_alike_vertices(document, primitive) || has_alike_corners(document, primitive));
}

}  // namespace

rewrite_outcome drop_primitives_without_data(gltf_document& document) {
    json* meshes = array_member(document.json, "meshes");
    if (meshes == nullptr || array_member(document.json, "accessors") == nullptr)
        return rewrite_outcome::unchanged;
    bool dropped = false, any_left = false;
    for (json& mesh : *meshes) {
        json* primitives = mesh.is_object() ? array_member(mesh, "primitives") : nullptr;
        if (primitives == nullptr) continue;
        const auto kept = std::remove_if(primitives->begin(), primitives->end(), [&](const json& primitive) {
            return shows_nothing(document.json, primitive);
        });
        // Compared before the erase, which invalidates `kept` and moves the end.
        dropped = dropped || kept != primitives->end();
        primitives->erase(kept, primitives->end());
        any_left = any_left || !primitives->empty();
    }
    if (!dropped) return rewrite_outcome::unchanged;
    // Counted over all meshes: one emptied mesh beside another that still has a primitive gives
    // rewritten.
    return any_left ? rewrite_outcome::rewritten : rewrite_outcome::unreadable;
}
