#include "gltf_input/rewrite/image_media_types.hpp"

#include "gltf_input/json_members.hpp"

#include <string>

namespace {

bool lacks_a_slash(const std::string& media_type) {
    return !media_type.empty() && media_type.find('/') == std::string::npos;
}

// The media type of a data URI: what stands between "data:" and the first ';' or ','.
std::string data_uri_media_type(const std::string& uri) {
    const std::string scheme = "data:";
    const std::size_t end = uri.find_first_of(";,", scheme.size());
    return uri.substr(scheme.size(), end == std::string::npos ? std::string::npos : end - scheme.size());
}

bool is_data_uri(const nlohmann::json& uri) {
    return uri.is_string() && uri.get_ref<const std::string&>().rfind("data:", 0) == 0;
}

// Every media type the importer may take for an embedded image: its `mimeType` and its data URI's.
bool names_a_media_type_without_a_slash(const nlohmann::json& image) {
    if (!image.is_object()) return false;
    const auto uri = image.find("uri");
    const bool in_data_uri = uri != image.end() && is_data_uri(*uri);
    if (!in_data_uri && !image.contains("bufferView")) return false;  // a file of its own: no type read
    if (in_data_uri && lacks_a_slash(data_uri_media_type(uri->get_ref<const std::string&>()))) return true;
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
