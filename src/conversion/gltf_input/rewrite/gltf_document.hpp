#pragma once
// A glTF document as the rewrites before the import see it: its JSON, changed in place, and its buffers'
// bytes, read on demand through the model's confined I/O. A rewrite reads attributes as plain floats and
// adds what it computes as new float accessors; the importer is then handed the rewritten JSON, in which
// every accessor it reads is a plain float (or index) accessor that Assimp 5.2 reads right.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Reads a file the document references (a buffer URI, relative to the model's folder), or nothing when it
// may not or cannot be read.
using referenced_file_reader = std::function<std::optional<std::vector<unsigned char>>(const std::string& uri)>;

struct gltf_document {
    nlohmann::json json;
    referenced_file_reader read_referenced_file;

    // Bytes of buffer `index` (its URI file, its data URI, decoded meshopt views included once a rewrite
    // has stored them), loaded once; nullptr when the buffer cannot be read.
    const std::vector<unsigned char>* buffer_bytes(std::size_t index);

    // Buffers added by rewrites: stored in memory and served to the importer under names of their own.
    std::vector<std::vector<unsigned char>> added_buffers;

private:
    std::vector<std::optional<std::vector<unsigned char>>> loaded_;
};

// The elements of accessor `index` as floats, `components` per element (1 for SCALAR, 2 for VEC2, 3 for
// VEC3, 4 for VEC4, 16 for MAT4), with normalisation and sparse substitution applied as glTF defines them;
// nothing when the accessor is malformed or its data cannot be read.
std::optional<std::vector<float>> accessor_floats(gltf_document& document, std::size_t index);

// Appends `values` as a new float accessor of glTF type `type` ("SCALAR", "VEC2", "VEC3", "VEC4", "MAT4")
// in a new buffer view of an added buffer, with min and max for POSITION use; returns its index.
std::size_t add_float_accessor(gltf_document& document, const std::vector<float>& values, const char* type);

// The unsigned integer indices of accessor `index` (as for a primitive's `indices`), or nothing.
std::optional<std::vector<unsigned int>> accessor_indices(gltf_document& document, std::size_t index);
