#pragma once

#include "gltf_input/rewrite/gltf_document.hpp"

// Every attribute of a primitive (and of each of its morph targets) must name an accessor of as many
// elements as its POSITION, as glTF requires; a model where one does not is not read. The rewrites read
// whole attributes before the importer sees them, and an attribute without a buffer view declares its
// size freely: a texture coordinate of 2^24 elements beside a triangle would cost gigabytes. A strip, fan
// or line loop or strip with indices (or vertices) too few for one element is not read either: Assimp 5.2
// builds faces from them that point past its index list.
rewrite_outcome require_matching_attribute_counts(gltf_document& document);
