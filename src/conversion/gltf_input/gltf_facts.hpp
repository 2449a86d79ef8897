#pragma once

#include <nlohmann/json.hpp>

#include <vector>

// What the converter needs to know of a glTF file that Assimp's scene no longer tells.
struct gltf_facts {
    std::vector<unsigned int> embedded_images;  // glTF indices of the images held inside the model, in order
};

// Reads the facts from the glTF's JSON, as handed to the importer.
gltf_facts facts_of_gltf(const nlohmann::json& document);
