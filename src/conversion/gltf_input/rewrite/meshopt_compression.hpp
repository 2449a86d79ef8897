#pragma once

#include "gltf_input/rewrite/gltf_document.hpp"

// Assimp 5.2 knows neither EXT_meshopt_compression nor KHR_meshopt_compression: it reads a compressed
// buffer view's fallback buffer, which holds zeros or nothing at all. Each compressed view is decoded with
// meshoptimizer (its vertex and index codecs and the octahedral, quaternion and exponential filters) into
// an added buffer, and the extension is removed.
rewrite_outcome decode_meshopt_compression(gltf_document& document);
