#include "materials/external_textures.hpp"

#include "gltf_input/model_folder_io.hpp"
#include "materials/texture_names.hpp"
#include "platform/file_paths.hpp"
#include "scene_mending/control_characters.hpp"

#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>

namespace fs = std::filesystem;

namespace {

// "file:///etc/passwd", "http://x/y.png", "data:...", "C:/x": a viewer would not read these as a name
// relative to the MTL's folder.
bool has_uri_scheme(const std::string& uri) {
    const std::size_t colon = uri.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(uri[0])))
        return false;
    return std::all_of(uri.begin(), uri.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

// A missing file can only be judged by its name: it must not climb out of the folder.
bool stays_inside_lexically(const std::string& name) {
    const fs::path normal = fs::path(name).lexically_normal();
    return !normal.is_absolute() && !normal.empty() && *normal.begin() != ".." && normal != ".";
}

}  // namespace

std::map<std::string, std::optional<external_image>> rebase_external_textures(const aiScene& scene,
                                                                              const run_context& run) {
    std::map<std::string, std::optional<external_image>> images;
    for (unsigned int m = 0; m < scene.mNumMaterials; ++m) {
        for (const texture_reference& texture : texture_references_of(*scene.mMaterials[m])) {
            if (embedded_texture_index(texture.path) >= 0 || images.count(texture.path) != 0) continue;
            std::optional<external_image>& image = images[texture.path];
            if (const std::optional<std::string> inside = image_inside_folder(run.model_folder, texture.path))
                image = external_image{*inside,
                                       relative_to_output(run.in_filename, *inside, run.outputs.obj_path())};
        }
    }
    return images;
}

std::optional<std::string> image_inside_folder(const opened_file& folder, const std::string& uri) {
    if (!folder.is_open() || has_uri_scheme(uri) || uri.find('\\') != std::string::npos) return std::nullopt;
    // The literal name when such a file exists, else the decoded one, as the model's buffers are read.
    const std::string decoded = percent_decoded(uri);
    for (const std::string& name : {uri, decoded}) {
        if (name.empty() || holds_control_character(name)) continue;
        if (kind_beneath(folder, name) == file_kind::regular) return name;
    }
    // A missing file is named decoded, and judged by that name alone.
    if (decoded.empty() || holds_control_character(decoded) || !stays_inside_lexically(decoded))
        return std::nullopt;
    return kind_beneath(folder, decoded) == file_kind::missing ? std::optional<std::string>(decoded)
                                                               : std::nullopt;
}
