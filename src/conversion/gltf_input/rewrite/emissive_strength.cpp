/*
 * Folds each material's emissive strength into its emissiveFactor in the document's JSON. One
 * helper reads the strength out of the extension, giving nothing where there is nothing to apply,
 * and the loop scales the factor in place. The extension stays in the material, so a second run
 * over the same document would scale the colour again.
 */
#include "gltf_input/rewrite/emissive_strength.hpp"

#include "gltf_input/json_members.hpp"

#include <algorithm>
#include <cmath>

namespace {

using json = nlohmann::json;

// The strength a material gives its emissive colour; nothing when it is absent, 1 or not a number.
std::optional<double> emissive_strength_of(const json& material) {
    const auto extensions = material.find("extensions");
    if (extensions == material.end() || !extensions->is_object()) return std::nullopt;
    const auto extension = extensions->find("KHR_materials_emissive_strength");
    if (extension == extensions->end() || !extension->is_object()) return std::nullopt;
    const auto strength = extension->find("emissiveStrength");
    if (strength == extension->end() || !strength->is_number()) return std::nullopt;
    const double value = strength->get<double>();
    // A strength of 0 is kept and turns the colour black.
    if (!std::isfinite(value) || value < 0 || value == 1) return std::nullopt;
    return value;
}

}  // namespace

rewrite_outcome apply_emissive_strength(gltf_document& document) {
    json* materials = array_member(document.json, "materials");
    if (materials == nullptr) return rewrite_outcome::unchanged;
    bool changed = false;
    for (json& material : *materials) {
        if (!material.is_object()) continue;
        const std::optional<double> strength = emissive_strength_of(material);
        const auto factor = material.find("emissiveFactor");  // glTF's default is black: nothing to scale
        // All three components are checked before one is written, so a material is never left half
        // scaled.
        if (!strength || factor == material.end() || !factor->is_array() || factor->size() != 3 ||
            !std::all_of(factor->begin(), factor->end(), [](const json& c) { return c.is_number(); }))
            continue;
        // With strength 4, a factor of [1, 0.5, 0.1] becomes [1, 1, 0.4].
        for (json& component : *factor) component = std::min(1.0, component.get<double>() * *strength);
        changed = true;
    }
    return changed ? rewrite_outcome::rewritten : rewrite_outcome::unchanged;
}
