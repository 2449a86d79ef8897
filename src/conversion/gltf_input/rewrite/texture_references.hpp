#pragma once

#include "gltf_input/rewrite/gltf_document.hpp"

// Assimp 5.2 reads a texture reference's KHR_texture_transform whether or not the reference names a texture
// (`index`), with the unchecked reads apply_texture_transforms guards against for the others: an assertion
// inside it ends the process on "offset": []. A reference without an index names no texture, so it is
// dropped from its material, with its transform, before the library reads it.
rewrite_outcome drop_texture_references_without_an_index(gltf_document& document);
