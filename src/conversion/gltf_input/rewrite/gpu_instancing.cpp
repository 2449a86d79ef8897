#include "gltf_input/rewrite/gpu_instancing.hpp"

#include "gltf_input/json_members.hpp"
#include "gltf_input/rewrite/scene_graph.hpp"

#include <algorithm>
#include <cmath>

namespace {

using json = nlohmann::json;

constexpr char instancing_extension[] = "EXT_mesh_gpu_instancing";

// The instances' attribute `name` (`components` floats each), or an empty list when the extension does
// not give it; nothing when it cannot be read.
std::optional<std::vector<float>> instance_attribute(gltf_document& document, const json& attributes,
                                                     const char* name) {
    if (!attributes.contains(name)) return std::vector<float>();
    const auto accessor = index_member(attributes, name);
    if (!accessor) return std::nullopt;
    return accessor_floats(document, *accessor);
}

// The matrix of each instance, or nothing when the extension's data cannot be read or its attributes
// disagree on the number of instances.
std::optional<std::vector<matrix4>> instance_matrices(gltf_document& document, const json& extension) {
    const auto attributes = extension.find("attributes");
    if (attributes == extension.end() || !attributes->is_object()) return std::nullopt;
    const auto translations = instance_attribute(document, *attributes, "TRANSLATION");
    const auto rotations = instance_attribute(document, *attributes, "ROTATION");
    const auto scales = instance_attribute(document, *attributes, "SCALE");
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
