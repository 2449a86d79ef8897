#pragma once
// A glTF read with tinygltf into the plain form the reference readers walk: meshopt-compressed buffer views
// decoded through meshoptimizer, and the bytes of every image remembered by a digest.

#include <tiny_gltf.h>

#include <cstdint>
#include <map>
#include <string>

struct reference_model {
    tinygltf::Model model;
    std::map<int, std::string> image_digests;  // image index -> digest of its bytes
};

// Reads the glTF at `path`; returns why it cannot be read, or "".
std::string load_reference_model(const std::string& path, reference_model& loaded);

// A short digest of a file's bytes (its size and FNV-1a hash), equal for equal contents.
std::string digest_of_bytes(const unsigned char* bytes, std::size_t size);
