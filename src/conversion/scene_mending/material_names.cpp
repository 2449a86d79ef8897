#include "scene_mending/material_names.hpp"

#include "scene_mending/control_characters.hpp"

#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The name Assimp's OBJ writer gives a material.
std::string written_name_of(const aiMaterial& material, unsigned int index) {
    aiString name;
    if (material.Get(AI_MATKEY_NAME, name) == aiReturn_SUCCESS) return std::string(name.data, name.length);
    return "$Material_" + std::to_string(index);
}

// Whitespace ends a name in OBJ readers; a control character ends a line in some.
std::string plain(std::string name) {
    std::replace_if(
        name.begin(), name.end(), [](char c) { return c == ' ' || is_control_character(c); }, '_');
    return name;
}

// `name` with `suffix`, the name cut short if the two would not fit in an aiString; never inside a
// UTF-8 sequence.
std::string with_suffix(const std::string& name, const std::string& suffix) {
    std::size_t keep = std::min(name.size(), MAXLEN - 1 - suffix.size());
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return name.substr(0, keep) + suffix;
}

}  // namespace

void give_materials_unique_plain_names(aiScene& scene) {
    std::vector<std::string> names;
    for (unsigned int m = 0; m < scene.mNumMaterials; ++m)
        names.push_back(scene.mMaterials[m] == nullptr ? ""
                                                       : plain(written_name_of(*scene.mMaterials[m], m)));
    std::set<std::string> taken(names.begin(), names.end());  // a suffixed name must not be any of these
    std::set<std::string> given;
    // The next suffix to try for each repeated name: the suffixes below it are taken, and probing each
    // from `_2` again would make many materials of one name take quadratic time.
    std::map<std::string, unsigned long> next_suffix;
    for (unsigned int m = 0; m < scene.mNumMaterials; ++m) {
        if (scene.mMaterials[m] == nullptr) continue;
        std::string& name = names[m];
        if (!given.insert(name).second) {  // a repeat: the first material with this name keeps it
            unsigned long& k = next_suffix.emplace(name, 2).first->second;
            while (taken.count(with_suffix(name, "_" + std::to_string(k))) != 0) ++k;
            name = with_suffix(name, "_" + std::to_string(k++));
            taken.insert(name);
            given.insert(name);
        }
        if (name != written_name_of(*scene.mMaterials[m], m)) {
            const aiString stored(name);
            scene.mMaterials[m]->AddProperty(&stored, AI_MATKEY_NAME);
        }
    }
}
