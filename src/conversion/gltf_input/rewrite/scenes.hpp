#pragma once

#include "gltf_input/rewrite/gltf_document.hpp"

// A glTF without `scene` shows scene 0, as Assimp 5.2 reads it; one without any scene shows nothing and is
// not read (the library would otherwise fail on it later, or read it as a glTF 1.0 file).
rewrite_outcome require_a_scene(gltf_document& document);
