#pragma once

#include "gltf_input/rewrite/gltf_document.hpp"

// Every attribute of a primitive (and of each of its morph targets) must name an accessor of as many
// elements as its POSITION, as glTF requires; a model where one does not is not read. The rewrites read
// whole attributes before the importer sees them, and an attribute without a buffer view declares its
// size freely: a texture coordinate of 2^24 elements beside a triangle would cost gigabytes.
rewrite_outcome require_matching_attribute_counts(gltf_document& document);
