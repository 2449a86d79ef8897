#include "scene_mending/node_metadata.hpp"

#include <assimp/scene.h>

#include <vector>

void drop_node_metadata(aiScene& scene) {
    // Iterative: scenes can be tens of thousands of levels deep.
    std::vector<aiNode*> pending{scene.mRootNode};
    while (!pending.empty()) {
        aiNode* node = pending.back();
        pending.pop_back();
        delete node->mMetaData;
        node->mMetaData = nullptr;
        pending.insert(pending.end(), node->mChildren, node->mChildren + node->mNumChildren);
    }
}
