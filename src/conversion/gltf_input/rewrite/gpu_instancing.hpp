#pragma once

#include "gltf_input/rewrite/gltf_document.hpp"

// Writes out every instance of EXT_mesh_gpu_instancing: each instance becomes a child node of the
// instanced node, holding its mesh and placed by the instance's translation, rotation and scale, and the
// node itself no longer holds the mesh (its other children are not instanced).
//
// Answers Assimp 5.2's glTF importer not knowing the extension: it placed the node's mesh once, by the
// node alone, and dropped every instance.
rewrite_outcome apply_gpu_instancing(gltf_document& document);
