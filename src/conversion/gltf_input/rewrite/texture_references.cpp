#include "gltf_input/rewrite/texture_references.hpp"

#include "gltf_input/json_members.hpp"

#include <string>
#include <vector>

namespace {

using json = nlohmann::json;

// glTF's texture references are the members named "...Texture", in the core material and its extensions.
bool is_texture_reference_name(const std::string& name) {
    return name.size() >= 7 && name.compare(name.size() - 7, 7, "Texture") == 0;
}

// Removes from `object`, and from the objects it holds, every texture reference that is no object with an
// `index`; whether any was removed. Materials are shallow: the document's nesting is limited.
bool drop_unindexed_references(json& object) {
    std::vector<std::string> unindexed;
    bool dropped = false;
    for (auto& [name, value] : object.items()) {
        if (is_texture_reference_name(name) && !(value.is_object() && value.contains("index")))
            unindexed.push_back(name);
        else if (value.is_object() && name != "extras")  // the model's own data, no texture of a reader's
            dropped = drop_unindexed_references(value) || dropped;
    }
    for (const std::string& name : unindexed) object.erase(name);
    return dropped || !unindexed.empty();
}

}  // namespace

rewrite_outcome drop_texture_references_without_an_index(gltf_document& document) {
    json* materials = array_member(document.json, "materials");
    if (materials == nullptr) return rewrite_outcome::unchanged;
    bool changed = false;
    for (json& material : *materials)
        if (material.is_object()) changed = drop_unindexed_references(material) || changed;
    return changed ? rewrite_outcome::rewritten : rewrite_outcome::unchanged;
}
