#include "gltf_input/gltf_facts.hpp"

#include <nlohmann/json.hpp>

#include <fstream>

namespace {

using json = nlohmann::json;

constexpr int component_type_float = 5126;

// The member `key` of `object` when it is an array (or object), else nullptr; never copies.
const json* array_member(const json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_array() ? &*found : nullptr;
}

const json* object_member(const json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_object() ? &*found : nullptr;
}

bool is_geometry_attribute(const std::string& name) {
    return name == "POSITION" || name == "NORMAL" || name.rfind("TEXCOORD_", 0) == 0;
}

bool is_integer_accessor(const json& accessors, const json& accessor_index) {
    if (!accessor_index.is_number_unsigned()) return false;
    const auto index = accessor_index.get<std::size_t>();
    if (index >= accessors.size() || !accessors[index].is_object()) return false;
    const auto type = accessors[index].find("componentType");
    return type != accessors[index].end() && type->is_number() && *type != component_type_float;
}

bool has_quantized_attributes(const json& document) {
    const json* meshes = array_member(document, "meshes");
    const json* accessors = array_member(document, "accessors");
    if (meshes == nullptr || accessors == nullptr) return false;
    for (const json& mesh : *meshes) {
        const json* primitives = mesh.is_object() ? array_member(mesh, "primitives") : nullptr;
        if (primitives == nullptr) continue;
        for (const json& primitive : *primitives) {
            const json* attributes = primitive.is_object() ? object_member(primitive, "attributes") : nullptr;
            if (attributes == nullptr) continue;
            for (const auto& [name, accessor] : attributes->items())
                if (is_geometry_attribute(name) && is_integer_accessor(*accessors, accessor)) return true;
        }
    }
    return false;
}

// Images in a buffer view or a data URI, which the importer turns into embedded textures in this order.
std::vector<unsigned int> embedded_images_of(const json& document) {
    std::vector<unsigned int> embedded;
    const json* images = array_member(document, "images");
    if (images == nullptr) return embedded;
    for (unsigned int i = 0; i < images->size(); ++i) {
        const json& image = (*images)[i];
        if (!image.is_object()) continue;
        const auto uri = image.find("uri");
        const bool data_uri = uri != image.end() && uri->is_string() &&
                              uri->get_ref<const std::string&>().rfind("data:", 0) == 0;
        if (image.contains("bufferView") || data_uri) embedded.push_back(i);
    }
    return embedded;
}

}  // namespace

gltf_facts read_gltf_facts(const std::string& gltf_path) {
    std::ifstream file(gltf_path, std::ios::binary);
    const json document = json::parse(file, nullptr, false);
    if (!document.is_object()) return {};
    return {has_quantized_attributes(document), embedded_images_of(document)};
}

bool has_attributes_assimp_misreads(const gltf_facts& facts) {
    return facts.quantized_attributes;
}
