#pragma once

#include <string>
#include <vector>

// What the converter needs to know of a glTF file that Assimp's scene no longer tells.
struct gltf_facts {
    bool quantized_attributes = false;          // a POSITION, NORMAL or TEXCOORD_n stored as integers
    std::vector<unsigned int> embedded_images;  // glTF indices of the images held inside the model, in order
};

// Reads the facts from the glTF file's JSON; a file that is not valid JSON gives no facts, and the
// importer then judges it.
gltf_facts read_gltf_facts(const std::string& gltf_path);

// Assimp's glTF importer copies the bytes of an integer vertex attribute (KHR_mesh_quantization) into its
// float vectors unconverted (Accessor::ExtractData is a memcpy), so such a model would be written as
// garbage. It is refused instead.
bool has_attributes_assimp_misreads(const gltf_facts& facts);
