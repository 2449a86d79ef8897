#include "gltf_input/rewrite/gpu_instancing.hpp"

#include "gltf_input/json_members.hpp"
#include "gltf_input/rewrite/scene_graph.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

using json = nlohmann::json;

constexpr char instancing_extension[] = "EXT_mesh_gpu_instancing";

// The instances' attribute `name` (`components` floats each), or an empty list when the extension does
// not give it; nothing when it cannot be read.
std::optional<std::vector<float>> instance_attribute(gltf_document& document, const json& attributes,
                                                     const char* name, std::size_t at_most) {
    if (!attributes.contains(name)) return std::vector<float>();
    const auto accessor = index_member(attributes, name);
    if (!accessor) return std::nullopt;
    return accessor_floats(document, *accessor, at_most);
}

constexpr const char* instance_attribute_names[] = {"TRANSLATION", "ROTATION", "SCALE"};

// Whether the attributes the extension gives declare one count, checked before any of them is read: one
// with data bounds it by its bytes, where one of zeros only may declare any count.
bool declare_one_count(const json& document, const json& attributes) {
    const json* accessors = array_member(document, "accessors");
    std::optional<std::size_t> common;
    for (const char* name : instance_attribute_names) {
        const auto accessor = index_member(attributes, name, accessors == nullptr ? 0 : accessors->size());
        const auto count = accessor ? index_member((*accessors)[*accessor], "count") : std::nullopt;
        if (!count) continue;  // absent, or unreadable when it is read
        if (common && *common != *count) return false;
        common = count;
    }
    return true;
}

// Whether every attribute the extension gives holds zeros only: its instances are then all alike, one
// upon the other, and the mesh is placed once, however many instances the accessors declare.
bool instances_all_alike(const json& document, const json& attributes) {
    bool any = false;
    for (const char* name : instance_attribute_names) {
        if (!attributes.contains(name)) continue;
        const auto accessor = index_member(attributes, name);
        if (!accessor || !holds_zeros_only(document, *accessor)) return false;
        any = true;
    }
    return any;
}

// The matrix of each instance, or nothing when the extension's data cannot be read or its attributes
// disagree on the number of instances.
std::optional<std::vector<matrix4>> instance_matrices(gltf_document& document, const json& extension) {
    const auto attributes = extension.find("attributes");
    if (attributes == extension.end() || !attributes->is_object() ||
        !declare_one_count(document.json, *attributes))
        return std::nullopt;
    const std::size_t at_most = instances_all_alike(document.json, *attributes) ? 1 : SIZE_MAX;
    const auto translations = instance_attribute(document, *attributes, "TRANSLATION", at_most);
    const auto rotations = instance_attribute(document, *attributes, "ROTATION", at_most);
    const auto scales = instance_attribute(document, *attributes, "SCALE", at_most);
    if (!translations || !rotations || !scales) return std::nullopt;
    const std::size_t count = std::max({translations->size() / 3, rotations->size() / 4, scales->size() / 3});
    const auto gives = [count](const std::vector<float>& values, std::size_t components) {
        return values.empty() || values.size() == count * components;
    };
    if (!gives(*translations, 3) || !gives(*rotations, 4) || !gives(*scales, 3)) return std::nullopt;

    std::vector<matrix4> matrices;
    matrices.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        vector3 translation{0, 0, 0}, scale{1, 1, 1};
        std::array<double, 4> rotation{0, 0, 0, 1};
        if (!translations->empty()) std::copy_n(translations->begin() + 3 * i, 3, translation.begin());
        if (!rotations->empty()) std::copy_n(rotations->begin() + 4 * i, 4, rotation.begin());
        if (!scales->empty()) std::copy_n(scales->begin() + 3 * i, 3, scale.begin());
        matrices.push_back(trs_matrix(translation, rotation, scale));
        // A NaN or infinity would be written into the JSON as null, which the importer takes for no
        // matrix: the instance would land at the origin instead of the model being refused.
        if (!std::all_of(matrices.back().begin(), matrices.back().end(), fits_in_float)) return std::nullopt;
        if (std::any_of(rotation.begin(), rotation.end(), [](double r) { return !std::isfinite(r); }))
            return std::nullopt;
    }
    return matrices;
}

}  // namespace

rewrite_outcome apply_gpu_instancing(gltf_document& document) {
    json* nodes = array_member(document.json, "nodes");
    if (nodes == nullptr) return rewrite_outcome::unchanged;
    bool rewritten = false;
    const std::size_t original_count = nodes->size();
    for (std::size_t n = 0; n < original_count; ++n) {
        json& node = document.json["nodes"][n];
        const auto extensions = node.is_object() ? node.find("extensions") : node.end();
        if (extensions == node.end() || !extensions->is_object() ||
            !extensions->contains(instancing_extension))
            continue;
        const auto matrices = instance_matrices(document, (*extensions)[instancing_extension]);
        if (!matrices) return rewrite_outcome::unreadable;
        extensions->erase(instancing_extension);
        if (extensions->empty()) node.erase("extensions");
        rewritten = true;
        const auto mesh = index_member(node, "mesh");
        if (!mesh) continue;

        json instance{{"mesh", *mesh}};
        if (const auto name = node.find("name"); name != node.end()) instance["name"] = *name;
        node.erase("mesh");
        std::vector<std::size_t> children;
        for (const matrix4& matrix : *matrices) {
            instance["matrix"] = matrix_json(matrix);
            children.push_back(json_lists::appended(document.json, "nodes", instance));
        }
        json& parent = document.json["nodes"][n];  // appending may have moved the node
        json& kids = parent["children"];
        if (!kids.is_array()) kids = json::array();
        for (std::size_t child : children) kids.push_back(child);
    }
    if (!rewritten) return rewrite_outcome::unchanged;
    remove_from_extension_lists(document, instancing_extension);
    return rewrite_outcome::rewritten;
}
