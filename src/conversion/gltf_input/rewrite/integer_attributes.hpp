#pragma once

#include "gltf_input/rewrite/gltf_document.hpp"

// Assimp 5.2's glTF importer copies the bytes of a vertex attribute stored as integers (normalised texture
// coordinates and colours in core glTF; positions, normals and tangents under KHR_mesh_quantization) into
// its float vectors unconverted (Accessor::ExtractData is a memcpy). Such attributes are decoded into float
// accessors first, normalised as glTF defines, byte stride and sparse substitutions applied.
rewrite_outcome decode_integer_attributes(gltf_document& document);
