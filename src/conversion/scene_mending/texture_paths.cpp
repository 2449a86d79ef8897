#include "scene_mending/texture_paths.hpp"

#include "platform/file_paths.hpp"
#include "gltf_input/model_folder_io.hpp"
#include "scene_mending/control_characters.hpp"

#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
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

// The new names of one material are stored after its properties were read: storing replaces properties.
void rename_texture_paths(aiScene& scene,
                          const std::function<std::optional<std::string>(const std::string&)>& rename) {
    for (unsigned int m = 0; m < scene.mNumMaterials; ++m) {
        aiMaterial& material = *scene.mMaterials[m];
        struct texture_slot {
            unsigned int semantic, index;
            std::optional<aiString> path;
        };
        std::vector<texture_slot> renamed;
        for (unsigned int p = 0; p < material.mNumProperties; ++p) {
            const aiMaterialProperty& property = *material.mProperties[p];
            if (std::strcmp(property.mKey.C_Str(), _AI_MATKEY_TEXTURE_BASE) != 0) continue;
            aiString path;
            if (material.Get(_AI_MATKEY_TEXTURE_BASE, property.mSemantic, property.mIndex, path) !=
                aiReturn_SUCCESS)
                continue;
            const std::optional<std::string> new_path = rename(path.C_Str());
            if (!new_path) renamed.push_back({property.mSemantic, property.mIndex, std::nullopt});
            // aiString holds at most MAXLEN - 1 bytes and would cut a longer name short.
            else if (*new_path != path.C_Str() && new_path->size() < MAXLEN)
                renamed.push_back({property.mSemantic, property.mIndex, aiString(*new_path)});
        }
        for (const texture_slot& slot : renamed) {
            if (slot.path)
                material.AddProperty(&*slot.path, _AI_MATKEY_TEXTURE_BASE, slot.semantic, slot.index);
            else
                material.RemoveProperty(_AI_MATKEY_TEXTURE_BASE, slot.semantic, slot.index);
        }
    }
}

long embedded_texture_index(const std::string& path) {
    if (path.size() < 2 || path[0] != '*' || path.find_first_not_of("0123456789", 1) != std::string::npos)
        return -1;
    return path.size() > 10 ? -1 : std::stol(path.substr(1));
}

void rebase_external_textures(aiScene& scene, const std::string& in_filename,
                              const std::string& out_filename) {
    const opened_file folder = open_folder_of(in_filename);
    rename_texture_paths(scene, [&](const std::string& path) -> std::optional<std::string> {
        if (embedded_texture_index(path) >= 0) return path;  // written beside the OBJ next
        const std::optional<std::string> inside = image_inside_folder(folder, path);
        if (!inside) return std::nullopt;
        return relative_to_output(in_filename, *inside, out_filename);
    });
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
