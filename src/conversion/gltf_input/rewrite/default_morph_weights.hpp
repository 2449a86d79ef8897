#pragma once

#include "gltf_input/rewrite/gltf_document.hpp"

// Gives each mesh the shape its morph targets' default weights make (the node's `weights`, else the
// mesh's): positions and normals become base + sum of weight x target, normals unit length, and the
// targets go. A mesh that nodes show with different weights gets a copy for each set of weights. Meshes
// whose weights are all zero keep their targets, which the export leaves out.
//
// Answers Assimp 5.2's glTF importer reading the targets as animation meshes and the base shape as the
// mesh: its OBJ export writes the base shape, not the shape a viewer shows before any animation.
rewrite_outcome apply_default_morph_weights(gltf_document& document);
