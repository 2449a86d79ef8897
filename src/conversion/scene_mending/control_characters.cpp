/*
 * Cleans mesh names in a flat pass, then node names by walking the tree from the root with an
 * explicit stack. Both go through one helper that swaps bytes one for one, so a name keeps its
 * length.
 */
#include "scene_mending/control_characters.hpp"

#include <assimp/scene.h>

#include <algorithm>
#include <vector>

namespace {

void replace_control_characters(aiString& name) {
    std::string text(name.C_Str(), name.length);
    if (!holds_control_character(text)) return;
    std::replace_if(text.begin(), text.end(), is_control_character, '_');
    name.Set(text);
}

}  // namespace

bool is_control_character(char c) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would compare as -61 and pass for a control
    // character.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

bool holds_control_character(const std::string& text) {
    return std::any_of(text.begin(), text.end(), is_control_character);
}

void replace_control_characters_in_names(aiScene& scene) {
    for (unsigned int m = 0; m < scene.mNumMeshes; ++m)
        if (scene.mMeshes[m] != nullptr) replace_control_characters(scene.mMeshes[m]->mName);
    // Iterative: scenes tens of thousands of nodes deep are legitimate.
    std::vector<aiNode*> pending{scene.mRootNode};
    while (!pending.empty()) {
        aiNode* node = pending.back();
        pending.pop_back();
        if (node == nullptr) continue;
        replace_control_characters(node->mName);
        pending.insert(pending.end(), node->mChildren, node->mChildren + node->mNumChildren);
    }
}
