#include "gltf_input/rewrite/scenes.hpp"

rewrite_outcome require_a_scene(gltf_document& document) {
    const auto scenes = document.json.find("scenes");
    const bool has_scene = scenes != document.json.end() && scenes->is_array() && !scenes->empty();
    return has_scene ? rewrite_outcome::unchanged : rewrite_outcome::unreadable;
}
