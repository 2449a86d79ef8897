#pragma once
// A glTF document as the rewrites before the import see it: its JSON, changed in place, and its buffers'
// bytes, read on demand through the model's confined I/O. A rewrite reads attributes as plain floats and
// adds what it computes as new float accessors; the importer is then handed the rewritten JSON, in which
// every accessor it reads is a plain float (or index) accessor that Assimp 5.2 reads right.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Reads a file the document references (a buffer URI, relative to the model's folder), or nothing when it
// may not or cannot be read.
using referenced_file_reader =
    std::function<std::optional<std::vector<unsigned char>>(const std::string& uri)>;

struct gltf_document {
    nlohmann::json json;
    referenced_file_reader read_referenced_file;

    // Bytes of buffer `index` (its URI file, its data URI, or a buffer added by a rewrite), loaded once;
    // nullptr when the buffer cannot be read. Adding data to the document may move the bytes of added
    // buffers: use the pointer before the next addition.
    const std::vector<unsigned char>* buffer_bytes(std::size_t index);

    // Buffers added by rewrites: stored in memory and served to the importer under names of their own
    // (`added_buffer_uris`, relative to the model's folder), with their index in json["buffers"].
    std::vector<std::vector<unsigned char>> added_buffers;
    std::vector<std::string> added_buffer_uris;
    std::vector<std::size_t> added_buffer_indices;

private:
    std::vector<std::optional<std::vector<unsigned char>>> loaded_;
    std::vector<bool> load_tried_;
};

// The number of buffers the document lists (json["buffers"]), its added ones included.
std::size_t buffer_count(const gltf_document& document);

// The accessor component types of glTF 2.0 (`componentType`).
constexpr int component_byte = 5120;
constexpr int component_unsigned_byte = 5121;
constexpr int component_short = 5122;
constexpr int component_unsigned_short = 5123;
constexpr int component_unsigned_int = 5125;
constexpr int component_float = 5126;

// What a rewrite did to the document.
enum class rewrite_outcome {
    unchanged,   // nothing to rewrite: the document stays as it was
    rewritten,   // the document changed and must be handed to the importer rewritten
    unreadable,  // the document uses the feature but its data cannot be read: the model is not read
};

// The elements of accessor `index` as floats, `components` per element (1 for SCALAR, 2 for VEC2, 3 for
// VEC3, 4 for VEC4, 4/9/16 for MAT2/3/4), with normalisation and sparse substitution applied as glTF
// defines them; nothing when the accessor is malformed or its data cannot be read. An accessor of zeros
// only (holds_zeros_only) gives no more than its first `at_most` elements: its count costs nothing to
// declare, where an accessor with data is bounded by its bytes.
std::optional<std::vector<float>> accessor_floats(gltf_document& document, std::size_t index,
                                                  std::size_t at_most = SIZE_MAX);

// Whether accessor `index` holds zeros only: it has neither a buffer view nor sparse substitutes (glTF's
// zeros), however many elements it declares.
bool holds_zeros_only(const nlohmann::json& document, std::size_t index);

// Whether `value` is finite and within the range of a float, so that it converts to one: a value a
// rewrite computes (a morphed position, a posed vertex, an instance's matrix) that does not is no value
// of a glTF model, and the model is not read.
bool fits_in_float(double value);
// `values` as floats, or nothing when one of them does not fit in a float.
std::optional<std::vector<float>> as_floats(const std::vector<double>& values);

// Whether accessor `index` is well formed and each of its sparse substitutes (if it has any) can be read
// and names one of its elements; reads only the substitutes.
bool has_readable_sparse_substitutes(gltf_document& document, std::size_t index);

// Appends `values` as a new float accessor of glTF type `type` ("SCALAR", "VEC2", "VEC3", "VEC4", "MAT4")
// in a new buffer view of an added buffer, with min and max for POSITION use; returns its index.
std::size_t add_float_accessor(gltf_document& document, const std::vector<float>& values, const char* type);

// The unsigned integer indices of accessor `index` (as for a primitive's `indices`), or nothing.
std::optional<std::vector<unsigned int>> accessor_indices(gltf_document& document, std::size_t index);

// Where bytes appended to the document's added buffer lie.
struct added_bytes {
    std::size_t buffer;  // the added buffer's index in json["buffers"]
    std::size_t offset;  // on a 4-byte boundary
};
added_bytes append_to_added_buffer(gltf_document& document, const std::vector<unsigned char>& bytes);

// Appends `bytes` as a new buffer view of an added buffer (with `byte_stride` when it is not 0); returns
// the view's index.
std::size_t add_buffer_view(gltf_document& document, const std::vector<unsigned char>& bytes,
                            std::size_t byte_stride = 0);

// Removes `name` from extensionsUsed and extensionsRequired.
void remove_from_extension_lists(gltf_document& document, const std::string& name);

// The number of components of a glTF accessor type ("VEC3" -> 3), or 0 for an unknown type.
std::size_t components_of_type(const std::string& type);

// The decoded bytes of a base64 data URI ("data:...;base64,..."), or nothing when it is not one.
std::optional<std::vector<unsigned char>> data_uri_bytes(const std::string& uri);
