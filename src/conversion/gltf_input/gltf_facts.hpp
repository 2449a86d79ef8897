#pragma once

#include <string>
#include <vector>

// What the converter needs to know of a glTF file that Assimp's scene no longer tells.
struct gltf_facts {
    bool quantized_attributes = false;          // a POSITION, NORMAL or TEXCOORD_n stored as integers
    std::vector<unsigned int> embedded_images;  // glTF indices of the images held inside the model, in order
    bool gltf_document = false;                 // a JSON object with an "asset" member
    std::vector<std::string> file_uris;         // the URIs of buffers and images that name files
};

// Reads the facts from the glTF file's JSON, opened as the importer opens it (a regular file, never
// waiting on a FIFO); a file that is not valid JSON gives no facts.
gltf_facts read_gltf_facts(const std::string& gltf_path);

// Assimp's glTF importer copies the bytes of an integer vertex attribute (KHR_mesh_quantization) into its
// float vectors unconverted (Accessor::ExtractData is a memcpy), so such a model would be written as
// garbage. It is refused instead.
bool has_attributes_assimp_misreads(const gltf_facts& facts);

// Assimp picks its reader by a file's content as well as by its extension, so OBJ, PLY or STL text saved
// as x.gltf would be read by another importer and convert. Only a glTF document is read.
bool is_gltf_document(const gltf_facts& facts);
