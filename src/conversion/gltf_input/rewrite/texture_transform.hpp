#pragma once

#include "gltf_input/rewrite/gltf_document.hpp"

// Assimp 5.2 reads KHR_texture_transform into a material property that its OBJ exporter does not write,
// so the OBJ shows the texture untransformed. Where every texture of a primitive's material that uses a
// coordinate set has the same transform, it is applied to that set's coordinates (offset, rotation, scale
// as the extension orders them, in glTF's texture space, before the importer flips v) and removed from the
// material. Where the textures of one set disagree, coordinates and material stay as they are.
rewrite_outcome apply_texture_transforms(gltf_document& document);
