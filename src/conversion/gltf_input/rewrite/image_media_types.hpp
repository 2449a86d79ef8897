#pragma once

#include "gltf_input/rewrite/gltf_document.hpp"

// Assimp 5.2 takes the file extension of an embedded image (one in a buffer view or a data URI) from its
// media type as whatever follows the '/': `strchr(type, '/') + 1`, unchecked. A media type without a slash
// ("png") makes that pointer 1 and the import crashes on it. Such a model is not read.
rewrite_outcome require_image_media_types_with_a_slash(gltf_document& document);
