/*
 * Scans the document's accessors and gives up on the whole model at the first sparse one that
 * fails the check; it never edits the JSON.
 */
#include "gltf_input/rewrite/sparse_accessors.hpp"

#include "gltf_input/json_members.hpp"

rewrite_outcome require_readable_sparse_accessors(gltf_document& document) {
    const nlohmann::json* accessors = array_member(document.json, "accessors");
    if (accessors == nullptr) return rewrite_outcome::unchanged;
    // An entry that is no object or has no sparse member passes unchecked here.
    for (std::size_t i = 0; i < accessors->size(); ++i)
        if ((*accessors)[i].is_object() && (*accessors)[i].contains("sparse") &&
            !has_readable_sparse_substitutes(document, i))
            return rewrite_outcome::unreadable;
    return rewrite_outcome::unchanged;
}
