#include "gltf_input/rewrite/image_media_types.hpp"

#include "gltf_input/gltf_facts.hpp"
#include "gltf_input/json_members.hpp"

#include <string>

namespace {

bool lacks_a_slash(const std::string& media_type) {
    return !media_type.empty() && media_type.find('/') == std::string::npos;
}

// The media type of a data URI: what stands between "data:" and the first ';' or ','; "" for another URI.
std::string data_uri_media_type(const nlohmann::json& uri) {
    const std::string scheme = "data:";
    if (!uri.is_string() || uri.get_ref<const std::string&>().rfind(scheme, 0) != 0) return {};
    const std::string& text = uri.get_ref<const std::string&>();
    const std::size_t end = text.find_first_of(";,", scheme.size());
    return text.substr(scheme.size(), end == std::string::npos ? std::string::npos : end - scheme.size());
}

// Every media type the importer may take for an embedded image: its `mimeType` and its data URI's. An
// image in a file of its own has no type read.
bool names_a_media_type_without_a_slash(const nlohmann::json& image) {
    if (!is_embedded_image(image)) return false;
    const auto uri = image.find("uri");
    if (uri != image.end() && lacks_a_slash(data_uri_media_type(*uri))) return true;
    const auto mime_type = image.find("mimeType");
    return mime_type != image.end() && mime_type->is_string() &&
           lacks_a_slash(mime_type->get_ref<const std::string&>());
}

}  // namespace

rewrite_outcome require_image_media_types_with_a_slash(gltf_document& document) {
    if (const nlohmann::json* images = array_member(document.json, "images"))
        for (const nlohmann::json& image : *images)
            if (names_a_media_type_without_a_slash(image)) return rewrite_outcome::unreadable;
    return rewrite_outcome::unchanged;
}
