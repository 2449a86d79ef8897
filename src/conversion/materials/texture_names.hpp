#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct aiMaterial;
struct aiScene;

// One texture a material names: its slot (semantic and index) and the path as the importer wrote it.
struct texture_reference {
    unsigned int semantic = 0;
    unsigned int index = 0;
    std::string path;
};

// Every texture `material` names, in the order of its properties.
std::vector<texture_reference> texture_references_of(const aiMaterial& material);

// "*3" -> 3, the importer's name for its embedded texture 3; -1 when the path names no embedded texture.
long embedded_texture_index(const std::string& path);

// Calls `rename` with every texture path of every material, and stores what it returns when that differs;
// nothing means the texture is dropped from its material. A name too long for the material to hold keeps
// the path it replaces (stored_texture_name).
void rename_texture_paths(aiScene& scene,
                          const std::function<std::optional<std::string>(const std::string&)>& rename);

// What a material holds after its texture `path` was renamed to `new_name`: aiString holds at most
// MAXLEN - 1 bytes and would cut a longer name short, so such a name leaves the path as it was.
std::string stored_texture_name(const std::string& path, const std::string& new_name);
