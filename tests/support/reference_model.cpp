/*
 * Loads a glTF in stages, each relying on the one before. The JSON text is patched where tinygltf
 * would refuse it, then parsed with an image callback that keeps digests instead of pixels; after
 * that the meshopt views are decoded, and last the Draco primitives. Both decoders append new
 * buffers to the model and redirect existing views or accessors to them, so that a reader of the
 * loaded model needs to know nothing of either compression. A failure travels up as a non-empty
 * string, and the first one ends the load.
 */
#include "reference_model.hpp"

#include <draco/compression/decode.h>
#include <meshoptimizer.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <sstream>
#include <type_traits>
#include <vector>

namespace {

// tinygltf refuses a buffer without a `uri` in a .gltf file, but a meshopt fallback buffer may have none:
// its bytes are never read, since every view into it is decoded from the compressed buffer. Give it a
// data URI of zeros so that the rest of the file reads.
std::string zero_data_uri(std::size_t length) {
    // Base64 writes 3 bytes as 4 characters, and 'A' stands for six zero bits. A length of 5 gives
    // "AAAA" for the first three bytes and "AAA=" for the other two; a length of 4 ends in "AA==".
    // The decoded size is therefore exactly `length`, matching the byteLength the buffer declares.
    std::string encoded = "data:application/octet-stream;base64,";
    encoded.append(length / 3 * 4, 'A');
    if (length % 3 == 1) encoded += "AA==";
    if (length % 3 == 2) encoded += "AAA=";
    return encoded;
}

// The result tells the caller whether the document has to be written out again. Keys are tested
// before they are read because the non-const operator[] of nlohmann::json inserts a missing key
// and throws on a value of the wrong type. A byteLength that is negative or not an integer is left
// for tinygltf to judge.
bool give_buffers_uris(nlohmann::json& document) {
    bool changed = false;
    if (document.contains("buffers") && document["buffers"].is_array())
        for (auto& buffer : document["buffers"])
            if (buffer.is_object() && !buffer.contains("uri") && buffer.contains("byteLength") &&
                buffer["byteLength"].is_number_unsigned()) {
                buffer["uri"] = zero_data_uri(buffer["byteLength"].get<std::size_t>());
                changed = true;
            }
    return changed;
}

// tinygltf also refuses indices without a buffer view, which a Draco-compressed primitive has: they are
// moved into the primitive's compression extension until the mesh is decoded.
bool set_draco_indices_aside(nlohmann::json& document) {
    bool changed = false;
    if (document.contains("meshes") && document["meshes"].is_array())
        for (auto& mesh : document["meshes"])
            if (mesh.is_object() && mesh.contains("primitives") && mesh["primitives"].is_array())
                for (auto& primitive : mesh["primitives"])
                    if (primitive.is_object() && primitive.contains("indices") &&
                        primitive.contains("extensions") && primitive["extensions"].is_object() &&
                        primitive["extensions"].contains("KHR_draco_mesh_compression") &&
                        primitive["extensions"]["KHR_draco_mesh_compression"].is_object()) {
                        // decode_draco_primitive looks for the accessor index under this key, so
                        // the copy has to be made before the original is erased.
                        primitive["extensions"]["KHR_draco_mesh_compression"]["indices"] =
                            primitive["indices"];
                        // Without the key, tinygltf leaves the primitive's `indices` at -1 until
                        // the Draco decoder sets it.
                        primitive.erase("indices");
                        changed = true;
                    }
    return changed;
}

std::string readable_by_tinygltf(const std::string& text) {
    // The last argument turns exceptions off: malformed JSON gives a discarded value, and the text
    // is passed on as it is, so that the error reported is tinygltf's own.
    nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return text;
    // Both calls are made before their results are combined. Written as one `||` of the calls, a
    // file that needed buffer URIs would never have its Draco indices set aside.
    const bool uris = give_buffers_uris(document), indices = set_draco_indices_aside(document);
    return uris || indices ? document.dump() : text;
}

// Called by tinygltf with the still encoded bytes of an image; `digests` is the pointer given to
// SetImageLoader. Returning true with the Image left unfilled counts as success, so no pixels are
// decoded.
bool remember_image_digest(tinygltf::Image*, const int index, std::string*, std::string*, int, int,
                           const unsigned char* bytes, int size, void* digests) {
    (*static_cast<std::map<int, std::string>*>(digests))[index] =
        digest_of_bytes(bytes, static_cast<std::size_t>(size));
    return true;
}

// When a view carries both names, the EXT one is used. The pointer leads into the view's own
// extension map and is good only as long as that map is left alone.
const tinygltf::Value* meshopt_extension_of(const tinygltf::BufferView& view) {
    for (const char* name : {"EXT_meshopt_compression", "KHR_meshopt_compression"})
        if (const auto found = view.extensions.find(name); found != view.extensions.end())
            return &found->second;
    return nullptr;
}

std::size_t size_property(const tinygltf::Value& object, const char* name) {
    // Get yields a null value for a missing key, so an absent property reads as 0. That is the
    // right default for byteOffset, while an absent byteStride ends in the error of
    // decode_meshopt_view.
    const tinygltf::Value& value = object.Get(name);
    return value.IsNumber() ? static_cast<std::size_t>(value.GetNumberAsInt()) : 0;
}

std::string string_property(const tinygltf::Value& object, const char* name, const char* fallback) {
    const tinygltf::Value& value = object.Get(name);
    return value.IsString() ? value.Get<std::string>() : fallback;
}

// Decodes one compressed buffer view into `decoded`; returns why it cannot be, or "".
std::string decode_meshopt_view(const tinygltf::Model& model, const tinygltf::Value& compression,
                                std::vector<unsigned char>& decoded) {
    const std::size_t buffer = size_property(compression, "buffer");
    const std::size_t offset = size_property(compression, "byteOffset");
    const std::size_t length = size_property(compression, "byteLength");
    const std::size_t stride = size_property(compression, "byteStride");
    const std::size_t count = size_property(compression, "count");
    // This has to come before `source` is formed: with an offset of 100 and a length of 50, the
    // buffer must hold at least 150 bytes. A stride of 0 would leave the elements without a size.
    if (buffer >= model.buffers.size() || offset + length > model.buffers[buffer].data.size() || stride == 0)
        return "a compressed buffer view lies outside its buffer";
    const unsigned char* source = model.buffers[buffer].data.data() + offset;
    // The decoders write `count` elements of `stride` bytes into memory the caller provides: 24
    // elements of 12 bytes need 288.
    decoded.assign(count * stride, 0);
    const std::string mode = string_property(compression, "mode", "");
    // The meshoptimizer decoders return 0 on success. A mode that matches none of the three leaves
    // -1 here, so an unknown or absent mode is reported the same way as a failed decode.
    int failed = -1;
    if (mode == "ATTRIBUTES")
        failed = meshopt_decodeVertexBuffer(decoded.data(), count, stride, source, length);
    if (mode == "TRIANGLES")
        failed = meshopt_decodeIndexBuffer(decoded.data(), count, stride, source, length);
    if (mode == "INDICES")
        failed = meshopt_decodeIndexSequence(decoded.data(), count, stride, source, length);
    if (failed != 0) return "meshoptimizer 0.18 cannot decode a " + mode + " buffer view";
    // Filters rewrite the decoded elements in place, so they can run only once decoding has
    // succeeded. An absent filter counts as NONE and leaves the bytes as they are.
    const std::string filter = string_property(compression, "filter", "NONE");
    if (filter == "OCTAHEDRAL") meshopt_decodeFilterOct(decoded.data(), count, stride);
    if (filter == "QUATERNION") meshopt_decodeFilterQuat(decoded.data(), count, stride);
    if (filter == "EXPONENTIAL") meshopt_decodeFilterExp(decoded.data(), count, stride);
    if (filter != "NONE" && filter != "OCTAHEDRAL" && filter != "QUATERNION" && filter != "EXPONENTIAL")
        return "meshoptimizer 0.18 has no " + filter + " filter";
    return {};
}

// Each compressed view is pointed at a buffer of its own holding the decoded bytes, so that accessors
// read it as any other view.
std::string decode_meshopt_views(tinygltf::Model& model) {
    // Only `buffers` grows in this loop, never `bufferViews`, so the reference `view` and the
    // pointer into its extensions stay valid.
    for (tinygltf::BufferView& view : model.bufferViews) {
        const tinygltf::Value* compression = meshopt_extension_of(view);
        if (!compression) continue;
        tinygltf::Buffer decoded;
        if (std::string why = decode_meshopt_view(model, *compression, decoded.data); !why.empty())
            return why;
        // The size before the push_back is the index the new buffer will get: with two buffers
        // present, the view is pointed at buffer 2.
        view.buffer = static_cast<int>(model.buffers.size());
        view.byteOffset = 0;
        view.byteLength = decoded.data.size();
        model.buffers.push_back(std::move(decoded));
    }
    return {};
}

// Points an accessor at values of its own, as floats or unsigned ints in a new buffer.
template <typename T>
void replace_accessor_values(tinygltf::Model& model, tinygltf::Accessor& accessor,
                             const std::vector<T>& values, std::size_t count) {
    tinygltf::Buffer buffer;
    buffer.data.resize(values.size() * sizeof(T));
    std::memcpy(buffer.data.data(), values.data(), buffer.data.size());
    // The stride stays at its default of 0, which means tightly packed, as the values of a vector
    // are.
    tinygltf::BufferView view;
    view.buffer = static_cast<int>(model.buffers.size());
    view.byteLength = buffer.data.size();
    model.buffers.push_back(std::move(buffer));
    model.bufferViews.push_back(view);
    accessor.bufferView = static_cast<int>(model.bufferViews.size() - 1);
    accessor.byteOffset = 0;
    accessor.count = count;
    // The accessor keeps its `type`, so `values` must already hold `count` elements of that many
    // components. Only float and 32-bit unsigned values are described correctly here.
    accessor.componentType =
        std::is_same<T, float>::value ? TINYGLTF_COMPONENT_TYPE_FLOAT : TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    // The new values are final and complete. A leftover `normalized` flag would have readers scale
    // them again, and leftover sparse data would overwrite some of them.
    accessor.normalized = false;
    accessor.sparse.isSparse = false;
}

// Decodes a Draco-compressed primitive with the Draco library and points its accessors at the result.
std::string decode_draco_primitive(tinygltf::Model& model, tinygltf::Primitive& primitive,
                                   const tinygltf::Value& compression) {
    const std::size_t view_index = size_property(compression, "bufferView");
    if (view_index >= model.bufferViews.size()) return "a Draco buffer view that does not exist";
    // `view` and `data` refer into vectors that replace_accessor_values grows, so neither may be
    // used once the first accessor has been replaced. The decoded mesh owns its data and does not
    // depend on them.
    const tinygltf::BufferView& view = model.bufferViews[view_index];
    const std::vector<unsigned char>& data = model.buffers.at(static_cast<std::size_t>(view.buffer)).data;
    if (view.byteOffset + view.byteLength > data.size()) return "a Draco buffer view outside its buffer";
    draco::DecoderBuffer encoded;
    encoded.Init(reinterpret_cast<const char*>(data.data() + view.byteOffset), view.byteLength);
    auto decoded = draco::Decoder().DecodeMeshFromBuffer(&encoded);
    if (!decoded.ok()) return "Draco cannot decode a mesh: " + decoded.status().error_msg_string();
    const draco::Mesh& mesh = *decoded.value();
    // The extension maps an attribute name to a Draco unique id, while the primitive maps the same
    // name to an accessor. The name joins the two, and an attribute known to only one side is
    // skipped.
    const tinygltf::Value& attributes = compression.Get("attributes");
    for (const std::string& name : attributes.Keys()) {
        const auto target = primitive.attributes.find(name);
        const draco::PointAttribute* attribute =
            mesh.GetAttributeByUniqueId(static_cast<std::uint32_t>(attributes.Get(name).GetNumberAsInt()));
        if (target == primitive.attributes.end() || !attribute) continue;
        tinygltf::Accessor& accessor = model.accessors.at(static_cast<std::size_t>(target->second));
        const auto components = static_cast<std::size_t>(
            tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(accessor.type)));
        // One row per point: 24 points of a VEC3 make 72 floats, and point 5 starts at float 15.
        // Draco may store a value once for several points, so mapped_index finds the stored entry
        // and the loop writes it out for each point.
        std::vector<float> values(mesh.num_points() * components);
        for (draco::PointIndex point(0); point < mesh.num_points(); ++point)
            attribute->ConvertValue<float>(attribute->mapped_index(point),
                                           static_cast<std::int8_t>(components),
                                           &values[point.value() * components]);
        replace_accessor_values(model, accessor, values, mesh.num_points());
    }
    // Face corners are point numbers, the same numbering as the rows written above, so the indices
    // fit every attribute that was replaced.
    std::vector<std::uint32_t> indices;
    for (draco::FaceIndex face(0); face < mesh.num_faces(); ++face)
        for (int corner = 0; corner < 3; ++corner) indices.push_back(mesh.face(face)[corner].value());
    const tinygltf::Value& indices_accessor = compression.Get("indices");
    // The number is there when set_draco_indices_aside moved it; it is put back into the
    // primitive, and that accessor then receives the decoded indices.
    if (indices_accessor.IsNumber()) {
        primitive.indices = indices_accessor.GetNumberAsInt();
        replace_accessor_values(model, model.accessors.at(static_cast<std::size_t>(primitive.indices)),
                                indices, indices.size());
    }
    return {};
}

std::string decode_draco_primitives(tinygltf::Model& model) {
    for (tinygltf::Mesh& mesh : model.meshes)
        for (tinygltf::Primitive& primitive : mesh.primitives) {
            const auto found = primitive.extensions.find("KHR_draco_mesh_compression");
            if (found == primitive.extensions.end()) continue;
            if (std::string why = decode_draco_primitive(model, primitive, found->second); !why.empty())
                return why;
        }
    return {};
}

}  // namespace

std::string digest_of_bytes(const unsigned char* bytes, std::size_t size) {
    std::uint64_t hash = 14695981039346656037ull;
    // The xor comes before the multiplication, as FNV-1a requires, and the product is meant to
    // wrap at 64 bits. Empty input runs no round and gives "0:cbf29ce484222325".
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    std::ostringstream text;
    text << size << ":" << std::hex << hash;
    return text.str();
}

std::string load_reference_model(const std::string& path, reference_model& loaded) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return "cannot open " + path;
    std::ostringstream text;
    text << file.rdbuf();
    tinygltf::TinyGLTF loader;
    // The map is filled while the text is being parsed, so a load that fails later can leave
    // digests behind in `loaded`.
    loader.SetImageLoader(remember_image_digest, &loaded.image_digests);
    std::string error, warning;
    // Relative URIs in the glTF are resolved against this folder: "models/box.gltf" gives
    // "models", and a bare file name gives the current folder.
    const std::string folder = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
    const std::string readable = readable_by_tinygltf(text.str());
    if (!loader.LoadASCIIFromString(&loaded.model, &error, &warning, readable.c_str(),
                                    static_cast<unsigned int>(readable.size()), folder))
        return "tinygltf cannot read it: " + error;
    if (std::string why = decode_meshopt_views(loaded.model); !why.empty()) return why;
    return decode_draco_primitives(loaded.model);
}
