#pragma once
// The step before the import: the glTF is read, and where it uses what Assimp 5.2 reads wrongly or at great
// cost, rewritten into plain glTF that the library reads right. The rewritten document and the buffers it
// adds are served to the importer from memory under the model's own names; the files on disk stay as they
// are, and a document that needs no rewrite reaches the importer as the file it is.

#include "gltf_input/gltf_facts.hpp"
#include "gltf_input/model_folder_io.hpp"

#include <optional>
#include <string>

// Prepares `io` to serve the model at `gltf_path` to the importer, and returns what the converter needs to
// know of it; nothing when the model must not be read.
std::optional<gltf_facts> rewrite_for_the_importer(const std::string& gltf_path, model_folder_io& io);
