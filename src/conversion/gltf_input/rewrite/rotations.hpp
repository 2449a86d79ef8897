#pragma once

#include "gltf_input/rewrite/gltf_document.hpp"

// Assimp 5.2 turns a node's rotation quaternion into a matrix as if it were of unit length, so that one
// that is not also scales and shears the node. Viewers normalise it; so does this rewrite.
rewrite_outcome normalise_rotations(gltf_document& document);
