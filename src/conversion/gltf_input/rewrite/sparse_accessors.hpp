#pragma once

#include "gltf_input/rewrite/gltf_document.hpp"

// A model with a sparse accessor whose substitutes cannot be read, or name an element past the accessor's
// end, is not read. Assimp 5.2 reads the sparse float accessors the rewrites leave to it without checking
// either, past the end of its buffers.
rewrite_outcome require_readable_sparse_accessors(gltf_document& document);
