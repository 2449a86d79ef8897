/*
 * Runs every material through one table of factors, each row giving where a factor lies and its
 * range, and overwrites in place the numbers outside it. Absent factors are not added and values
 * that are not numbers are left alone, so the outcome is rewritten only if some number really
 * moved. Covering another factor takes just another row in the table.
 */
#include "gltf_input/rewrite/material_factors.hpp"

#include "gltf_input/json_members.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace {

using json = nlohmann::json;

// Held as a double so that a number too large for a float, such as 1e39, can still be compared
// with it and brought down to it.
constexpr double float_max = std::numeric_limits<float>::max();

// A factor of a material: the members leading to the object that holds it (from the material, the empty
// ones unused), its name, and its range.
struct factor_range {
    // Members not given are null pointers, which end the path early. An entirely empty path means
    // the material itself holds the factor.
    std::array<const char*, 3> path;
    const char* name;
    double lowest;
    double highest;
};

// A row is identified by path and name together: "scale" stands under both normalTexture and
// clearcoatNormalTexture.
constexpr factor_range factor_ranges[] = {
    {{"pbrMetallicRoughness"}, "baseColorFactor", 0, 1},
    {{"pbrMetallicRoughness"}, "metallicFactor", 0, 1},
    {{"pbrMetallicRoughness"}, "roughnessFactor", 0, 1},
    {{}, "emissiveFactor", 0, 1},
    {{}, "alphaCutoff", 0, float_max},
    {{"normalTexture"}, "scale", -float_max, float_max},
    {{"occlusionTexture"}, "strength", 0, 1},
    {{"extensions", "KHR_materials_emissive_strength"}, "emissiveStrength", 0, float_max},
    {{"extensions", "KHR_materials_pbrSpecularGlossiness"}, "diffuseFactor", 0, 1},
    {{"extensions", "KHR_materials_pbrSpecularGlossiness"}, "specularFactor", 0, 1},
    {{"extensions", "KHR_materials_pbrSpecularGlossiness"}, "glossinessFactor", 0, 1},
    {{"extensions", "KHR_materials_sheen"}, "sheenColorFactor", 0, 1},
    {{"extensions", "KHR_materials_sheen"}, "sheenRoughnessFactor", 0, 1},
    {{"extensions", "KHR_materials_clearcoat"}, "clearcoatFactor", 0, 1},
    {{"extensions", "KHR_materials_clearcoat"}, "clearcoatRoughnessFactor", 0, 1},
    {{"extensions", "KHR_materials_clearcoat", "clearcoatNormalTexture"}, "scale", -float_max, float_max},
    {{"extensions", "KHR_materials_transmission"}, "transmissionFactor", 0, 1},
    {{"extensions", "KHR_materials_volume"}, "thicknessFactor", 0, float_max},
    {{"extensions", "KHR_materials_volume"}, "attenuationDistance", 0, float_max},
    {{"extensions", "KHR_materials_volume"}, "attenuationColor", 0, 1},
    {{"extensions", "KHR_materials_ior"}, "ior", 0, float_max},
};

// The object at `path` under `material`, or nullptr.
json* object_at(json& material, const std::array<const char*, 3>& path) {
    json* object = &material;
    for (const char* member : path) {
        // For {"extensions", "KHR_materials_ior"} the third member is null, so the walk stops
        // after two steps.
        if (member == nullptr) break;
        const auto found = object->find(member);
        if (found == object->end() || !found->is_object()) return nullptr;
        object = &*found;
    }
    return object;
}

// Clamps `value` into [lowest, highest] when it is a number; whether it changed.
bool clamp_number(json& value, double lowest, double highest) {
    if (!value.is_number()) return false;
    const double number = value.get<double>();
    const double clamped = std::clamp(number, lowest, highest);
    // A number already in range is not written back, so an integer 1 stays an integer and the
    // document does not count as changed.
    if (clamped == number) return false;
    value = clamped;
    return true;
}

// Clamps the factor, a number or each number of an array (a colour); whether any changed.
bool clamp_factor(json& material, const factor_range& range) {
    json* holder = object_at(material, range.path);
    if (holder == nullptr) return false;
    const auto factor = holder->find(range.name);
    if (factor == holder->end()) return false;
    if (!factor->is_array()) return clamp_number(*factor, range.lowest, range.highest);
    bool changed = false;
    // The call must stand before `|| changed`: the other way round, `||` would skip the components
    // after the first one clamped. With range 0 to 1, [2, 0.5, -1] becomes [1, 0.5, 0].
    for (json& component : *factor) changed = clamp_number(component, range.lowest, range.highest) || changed;
    return changed;
}

}  // namespace

rewrite_outcome clamp_material_factors(gltf_document& document) {
    json* materials = array_member(document.json, "materials");
    if (materials == nullptr) return rewrite_outcome::unchanged;
    bool changed = false;
    for (json& material : *materials) {
        if (!material.is_object()) continue;
        // Same order as in clamp_factor, so that one clamped factor does not keep the remaining
        // rows from being applied.
        for (const factor_range& range : factor_ranges) changed = clamp_factor(material, range) || changed;
    }
    return changed ? rewrite_outcome::rewritten : rewrite_outcome::unchanged;
}
