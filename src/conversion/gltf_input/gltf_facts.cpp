#include "gltf_input/gltf_facts.hpp"

#include "gltf_input/json_members.hpp"

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;

// Images in a buffer view or a data URI, which the importer turns into embedded textures in this order.
std::vector<unsigned int> embedded_images_of(const json& document) {
    std::vector<unsigned int> embedded;
    const json* images = array_member(document, "images");
    if (images == nullptr) return embedded;
    for (unsigned int i = 0; i < images->size(); ++i) {
        if (is_embedded_image((*images)[i])) embedded.push_back(i);
    }
    return embedded;
}

// The "uri" of every buffer and image that names a file rather than holding its data.
std::vector<std::string> file_uris_of(const json& document) {
    std::vector<std::string> uris;
    for (const char* key : {"buffers", "images"}) {
        const json* items = array_member(document, key);
        if (items == nullptr) continue;
        for (const json& item : *items) {
            const auto uri = item.is_object() ? item.find("uri") : item.end();
            if (item.is_object() && uri != item.end() && uri->is_string() &&
                uri->get_ref<const std::string&>().rfind("data:", 0) != 0)
                uris.push_back(uri->get<std::string>());
        }
    }
    return uris;
}

}  // namespace

gltf_facts facts_of_gltf(const json& document) {
    if (!document.is_object()) return {};
    return {embedded_images_of(document), document.contains("asset"), file_uris_of(document)};
}

bool is_gltf_document(const gltf_facts& facts) {
    return facts.gltf_document;
}

bool is_embedded_image(const json& image) {
    if (!image.is_object()) return false;
    const auto uri = image.find("uri");
    const bool data_uri =
        uri != image.end() && uri->is_string() && uri->get_ref<const std::string&>().rfind("data:", 0) == 0;
    return data_uri || image.contains("bufferView");
}
