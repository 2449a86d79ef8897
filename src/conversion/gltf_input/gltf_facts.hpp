#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// What the converter needs to know of a glTF file that Assimp's scene no longer tells.
struct gltf_facts {
    std::vector<unsigned int> embedded_images;  // glTF indices of the images held inside the model, in order
    bool gltf_document = false;                 // a JSON object with an "asset" member
    std::vector<std::string> file_uris;         // the URIs of buffers and images that name files
};

// Whether a glTF image holds its data (in a buffer view or a data URI) rather than naming a file: the
// importer embeds such an image in the scene, with the media type it was given.
bool is_embedded_image(const nlohmann::json& image);

// Reads the facts from the glTF's JSON, as handed to the importer.
gltf_facts facts_of_gltf(const nlohmann::json& document);

// Assimp picks its reader by a file's content as well as by its extension, so OBJ, PLY or STL text saved
// as x.gltf would be read by another importer and convert. Only a glTF document is read.
bool is_gltf_document(const gltf_facts& facts);
