#pragma once
// One model of a batch, converted exactly as gltf2obj converts it: by this program's own conversion
// (convert() in gltf2obj.hpp), or by a converter with gltf2obj's command line run once for the model.

#include "model_record.hpp"

#include <chrono>
#include <string>

struct conversion_settings {
    std::string source_dir;
    std::string output_dir;
    std::chrono::seconds time_limit{};  // the batch's limit for each model; 0 for none
    std::string converter;              // a converter to run once per model; "" for this program's own
};

// Converts SOURCE_DIR/MODEL into OUTPUT_DIR/MODEL with .obj in place of .gltf, making the folders it
// needs, and tells how it went.
model_record convert_model(const conversion_settings& settings, const std::string& model);
