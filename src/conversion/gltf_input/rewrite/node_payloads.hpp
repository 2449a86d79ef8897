#pragma once
// Reading the glTF's JSON without what the conversion never uses and the library reads at great cost.
//
// Answers Assimp 5.2's glTF importer reading node `extras` and node extensions into scene metadata by a
// walk whose time doubles with every level or two of nesting, so that a 1 KB file nested a few dozen
// levels deep holds a core for minutes. Node metadata never reaches an OBJ: it is removed before the
// import, and a document nested deeper than any glTF needs is not read at all.

#include <nlohmann/json.hpp>

#include <string>

struct gltf_json {
    // Levels of nested arrays and objects a document may have outside `extras` (the top-level object
    // counts as one); glTF itself needs about ten.
    static constexpr std::size_t nesting_limit = 64;

    enum class state {
        parsed,    // `json` holds the document
        not_json,  // not JSON that can be read here: the importer judges it
        too_deep,  // nested past the limit outside `extras`: not read
    } read = state::not_json;
    nlohmann::json json;
    bool payloads_removed = false;  // node extras, unused node extensions or too deep extras were left out
};

// Parses `text` without node `extras`, without the node extensions the conversion does not use, and without
// any other `extras` nested past the limit. Neither the parse nor the document recurses per level.
gltf_json parse_without_node_payloads(const std::string& text);
