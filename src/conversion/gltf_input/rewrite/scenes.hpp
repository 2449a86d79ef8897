#pragma once

#include "gltf_input/rewrite/gltf_document.hpp"

// A glTF without `scene` shows scene 0, as Assimp 5.2 reads it; one without any scene shows nothing and is
// not read (the library would otherwise fail on it later, or read it as a glTF 1.0 file).
rewrite_outcome require_a_scene(gltf_document& document);

// A node reached twice from the roots of the scene the importer reads (listed twice as a child, with two
// parents, or a root that is also a child) makes the model unreadable. glTF forbids it, and Assimp 5.2
// copies such a node once per path to it: a few kilobytes of nodes sharing children at every level
// expand into gigabytes.
rewrite_outcome require_a_node_forest(gltf_document& document);
