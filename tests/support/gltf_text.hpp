#pragma once
// Small glTF models written by the tests themselves, for cases that need a file layout made on the spot.

#include <string>

// The binary buffer of a unit quad: four float positions (48 bytes) and six uint16 indices (12 bytes).
std::string quad_buffer();

// A glTF of that quad whose buffer is read from `buffer_uri`; `nodes` is the JSON array of nodes, the
// first being the scene's root. The default is one node holding the quad.
std::string quad_gltf(const std::string& buffer_uri, const std::string& nodes = R"([{"mesh": 0}])");

// A chain of `depth` nodes, each the only child of the one before, the last holding the quad.
std::string deep_chain_nodes(int depth);

// Writes FOLDER/NAME.gltf and FOLDER/NAME.bin: a flat grid of side x side quads with normals, large enough
// to keep the converter busy for a while. Returns the .gltf path.
std::string write_grid_model(const std::string& folder, const std::string& name, unsigned int side);

// `bytes` as a data URI.
std::string data_uri(const std::string& bytes);
