/*
 * Reads and rewrites the texture paths held in a scene's materials. rename_texture_paths lists one
 * material's textures, asks the callback about each path, passes a new name through
 * stored_texture_name and then writes back what changed. embedded_texture_index stands apart: it
 * only parses a path.
 */
#include "materials/texture_names.hpp"

#include <assimp/material.h>
#include <assimp/scene.h>

#include <cstring>
#include <vector>

long embedded_texture_index(const std::string& path) {
    // A lone "*" must be turned away by its size: the digit search would find nothing wrong with
    // it, and std::stol would throw on the empty rest.
    if (path.size() < 2 || path[0] != '*' || path.find_first_not_of("0123456789", 1) != std::string::npos)
        return -1;
    // At most nine digits get through, so the largest index, 999999999, fits even a 32-bit long
    // and std::stol cannot throw; "*0000000003", with ten digits, gives -1.
    return path.size() > 10 ? -1 : std::stol(path.substr(1));
}

std::string stored_texture_name(const std::string& path, const std::string& new_name) {
    return new_name.size() < MAXLEN ? new_name : path;
}

std::vector<texture_reference> texture_references_of(const aiMaterial& material) {
    std::vector<texture_reference> references;
    for (unsigned int p = 0; p < material.mNumProperties; ++p) {
        const aiMaterialProperty& property = *material.mProperties[p];
        if (std::strcmp(property.mKey.C_Str(), _AI_MATKEY_TEXTURE_BASE) != 0) continue;
        aiString path;
        if (material.Get(_AI_MATKEY_TEXTURE_BASE, property.mSemantic, property.mIndex, path) == aiReturn_SUCCESS)
            references.push_back({property.mSemantic, property.mIndex, path.C_Str()});
    }
    return references;
}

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
        for (const texture_reference& texture : texture_references_of(material)) {
            const std::optional<std::string> new_path = rename(texture.path);
            if (!new_path) {
                renamed.push_back({texture.semantic, texture.index, std::nullopt});
                continue;
            }
            const std::string stored = stored_texture_name(texture.path, *new_path);
            if (stored != texture.path) renamed.push_back({texture.semantic, texture.index, aiString(stored)});
        }
        // Slots are found again by semantic and index, not by position, because removing a
        // property moves the later ones down.
        for (const texture_slot& slot : renamed) {
            if (slot.path)
                material.AddProperty(&*slot.path, _AI_MATKEY_TEXTURE_BASE, slot.semantic, slot.index);
            else
                material.RemoveProperty(_AI_MATKEY_TEXTURE_BASE, slot.semantic, slot.index);
        }
    }
}
