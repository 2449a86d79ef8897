#include "gltf_input/rewrite/texture_transform.hpp"

#include "gltf_input/json_members.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>

namespace {

using json = nlohmann::json;

constexpr char texture_transform_extension[] = "KHR_texture_transform";

// offset u, offset v, rotation, scale u, scale v
using uv_transform = std::array<double, 5>;
constexpr uv_transform identity{0, 0, 0, 1, 1};

double number_at(const json& object, const char* key, std::size_t index, double fallback) {
    const auto found = object.find(key);
    if (found == object.end()) return fallback;
    if (found->is_number()) return found->get<double>();
    return found->is_array() && index < found->size() && (*found)[index].is_number()
               ? (*found)[index].get<double>()
               : fallback;
}

struct texture_use {
    json* info;  // the material's texture info object
    std::size_t set;
    uv_transform transform;
    bool has_extension;
};

const json* transform_extension(const json& info) {
    const auto extensions = info.find("extensions");
    if (extensions == info.end() || !extensions->is_object()) return nullptr;
    const auto found = extensions->find(texture_transform_extension);
    return found != extensions->end() && found->is_object() ? &*found : nullptr;
}

// `key` is absent or an array of two numbers.
bool is_absent_or_pair(const json& extension, const char* key) {
    const auto found = extension.find(key);
    return found == extension.end() ||
           (found->is_array() && found->size() == 2 && (*found)[0].is_number() && (*found)[1].is_number());
}

// The extension's members have the types it defines. Assimp 5.2 reads `offset` and `scale` without
// checking their length, and an assertion inside it ends the process on "offset": [].
bool is_well_formed(const json& extension) {
    const auto rotation = extension.find("rotation");
    const auto set = extension.find("texCoord");
    return is_absent_or_pair(extension, "offset") && is_absent_or_pair(extension, "scale") &&
           (rotation == extension.end() || rotation->is_number()) &&
           (set == extension.end() || checked_index(*set).has_value());
}

texture_use use_of(json& info) {
    const json* extension = transform_extension(info);
    std::size_t set = index_member(info, "texCoord").value_or(0);
    if (extension == nullptr) return {&info, set, identity, false};
    if (const auto override_set = index_member(*extension, "texCoord")) set = *override_set;
    return {&info,
            set,
            {number_at(*extension, "offset", 0, 0), number_at(*extension, "offset", 1, 0),
             number_at(*extension, "rotation", 0, 0), number_at(*extension, "scale", 0, 1),
             number_at(*extension, "scale", 1, 1)},
            true};
}

// Every texture info of a material: the objects under a key ending in "Texture" that name a texture, in
// the core material and in its extensions. Materials are shallow: the document's nesting is limited.
void collect_texture_uses(json& object, std::vector<texture_use>& uses) {
    for (auto& [key, value] : object.items()) {
        if (!value.is_object()) continue;
        const bool is_texture_info =
            key.size() >= 7 && key.compare(key.size() - 7, 7, "Texture") == 0 && value.contains("index");
        if (is_texture_info)
            uses.push_back(use_of(value));
        else
            collect_texture_uses(value, uses);
    }
}

// The transform of each coordinate set that all of the material's textures on it agree on and that moves
// the coordinates.
std::map<std::size_t, uv_transform> agreed_transforms(const std::vector<texture_use>& uses) {
    std::map<std::size_t, uv_transform> agreed;
    std::map<std::size_t, bool> disagree;
    for (const texture_use& use : uses) {
        const auto [found, first] = agreed.emplace(use.set, use.transform);
        if (!first && found->second != use.transform) disagree[use.set] = true;
    }
    for (auto it = agreed.begin(); it != agreed.end();)
        it = disagree[it->first] || it->second == identity ? agreed.erase(it) : std::next(it);
    return agreed;
}

// translation x rotation x scale. The rotation turns as viewers turn it (three.js, Blender, Khronos's sample
// viewer, and the extension's own atlas example): u' = cos u + sin v. Reading the extension's GLSL matrix
// column by column would turn it the other way, which TextureTransformTest marks in red.
// Nothing when a coordinate leaves the range of a float.
std::optional<std::vector<float>> transformed(const std::vector<float>& uv, const uv_transform& t) {
    const double c = std::cos(t[2]), s = std::sin(t[2]);
    std::vector<double> moved(uv.size());
    for (std::size_t i = 0; i + 1 < uv.size(); i += 2) {
        const double u = uv[i], v = uv[i + 1];
        moved[i] = t[3] * c * u + t[4] * s * v + t[0];
        moved[i + 1] = -t[3] * s * u + t[4] * c * v + t[1];
    }
    return as_floats(moved);
}

bool is_vec2_accessor(const json& document, std::size_t index) {
    const auto accessors = document.find("accessors");
    return accessors != document.end() && accessors->is_array() && index < accessors->size() &&
           (*accessors)[index].is_object() && (*accessors)[index].value("type", "") == "VEC2";
}

// The transform now lives in the coordinates; the texture keeps the set the extension chose for it.
void remove_transform(texture_use& use) {
    json& extensions = (*use.info)["extensions"];
    extensions.erase(texture_transform_extension);
    if (extensions.empty()) use.info->erase("extensions");
    if (use.set != 0) (*use.info)["texCoord"] = use.set;
}

}  // namespace

rewrite_outcome apply_texture_transforms(gltf_document& document) {
    json* materials = array_member(document.json, "materials");
    json* meshes = array_member(document.json, "meshes");
    if (materials == nullptr || meshes == nullptr) return rewrite_outcome::unchanged;

    std::vector<std::map<std::size_t, uv_transform>> transforms_of_material;
    for (json& material : *materials) {
        std::vector<texture_use> uses;
        if (material.is_object()) collect_texture_uses(material, uses);
        for (const texture_use& use : uses)
            if (use.has_extension && !is_well_formed(*transform_extension(*use.info)))
                return rewrite_outcome::unreadable;
        transforms_of_material.push_back(agreed_transforms(uses));
        for (texture_use& use : uses)
            if (use.has_extension && transforms_of_material.back().count(use.set) != 0) remove_transform(use);
    }

    std::map<std::tuple<std::size_t, std::size_t, std::size_t>, std::size_t> transformed_accessors;
    bool changed = false;
    for (json& mesh : *meshes) {
        json* primitives = array_member(mesh, "primitives");
        if (primitives == nullptr) continue;
        for (json& primitive : *primitives) {
            if (!primitive.is_object() || !primitive.contains("attributes") ||
                !primitive["attributes"].is_object())
                continue;
            const auto found = index_member(primitive, "material", transforms_of_material.size());
            if (!found) continue;
            const std::size_t material = *found;
            for (const auto& [set, transform] : transforms_of_material[material]) {
                json& attributes = primitive["attributes"];
                const auto coordinates = attributes.find("TEXCOORD_" + std::to_string(set));
                const auto checked = coordinates == attributes.end() ? std::nullopt : checked_index(*coordinates);
                if (!checked) continue;
                const std::size_t accessor = *checked;
                if (!is_vec2_accessor(document.json, accessor)) continue;
                auto done = transformed_accessors.find({accessor, material, set});
                if (done == transformed_accessors.end()) {
                    const auto uv = accessor_floats(document, accessor);
                    const auto moved = uv ? transformed(*uv, transform) : std::nullopt;
                    if (!moved) return rewrite_outcome::unreadable;
                    const std::size_t added = add_float_accessor(document, *moved, "VEC2");
                    done =
                        transformed_accessors.emplace(std::make_tuple(accessor, material, set), added).first;
                }
                *coordinates = done->second;
                changed = true;
            }
        }
    }
    return changed ? rewrite_outcome::rewritten : rewrite_outcome::unchanged;
}
