/*
 * Checks that the document has a scene and that the default scene's hierarchy is a forest. Both
 * checks leave the document as it is and answer unchanged or unreadable; the latter ends the
 * rewriting.
 */
#include "gltf_input/rewrite/scenes.hpp"

#include "gltf_input/json_members.hpp"

#include <vector>

namespace {

// The root node list of the scene the importer reads (`scene`, else the first), or nullptr.
const nlohmann::json* default_scene_roots_of(const nlohmann::json& document) {
    const nlohmann::json* scenes = array_member(document, "scenes");
    if (scenes == nullptr) return nullptr;
    const auto scene = index_member_or(document, "scene", 0, scenes->size());
    return scene ? array_member((*scenes)[*scene], "nodes") : nullptr;
}

}  // namespace

rewrite_outcome require_a_scene(gltf_document& document) {
    const auto scenes = document.json.find("scenes");
    const bool has_scene = scenes != document.json.end() && scenes->is_array() && !scenes->empty();
    return has_scene ? rewrite_outcome::unchanged : rewrite_outcome::unreadable;
}

rewrite_outcome require_a_node_forest(gltf_document& document) {
    const nlohmann::json* nodes = array_member(document.json, "nodes");
    const nlohmann::json* roots = default_scene_roots_of(document.json);
    if (nodes == nullptr || roots == nullptr) return rewrite_outcome::unchanged;
    std::vector<bool> reached(nodes->size(), false);
    std::vector<const nlohmann::json*> pending{roots};  // lists of node indices still to walk
    while (!pending.empty()) {
        const nlohmann::json& list = *pending.back();
        pending.pop_back();
        // Roots and children pass through the same marking, so a root that is also a child is
        // caught: with roots [0, 1] and node 0 listing 1, node 1 is marked as a root and met again
        // as a child.
        for (const nlohmann::json& entry : list) {
            const auto node = checked_index(entry, nodes->size());
            if (!node) continue;  // not a node: the importer reports it
            if (reached[*node]) return rewrite_outcome::unreadable;
            reached[*node] = true;
            // Each node is marked before its children are queued, so a cycle comes back to a
            // marked node and the walk ends.
            if (const nlohmann::json* children = array_member((*nodes)[*node], "children"))
                pending.push_back(children);
        }
    }
    return rewrite_outcome::unchanged;
}
