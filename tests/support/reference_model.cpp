#include "reference_model.hpp"

#include <meshoptimizer.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <vector>

namespace {

// tinygltf refuses a buffer without a `uri` in a .gltf file, but a meshopt fallback buffer may have none:
// its bytes are never read, since every view into it is decoded from the compressed buffer. Give it a
// data URI of zeros so that the rest of the file reads.
std::string zero_data_uri(std::size_t length) {
    std::string encoded = "data:application/octet-stream;base64,";
    encoded.append(length / 3 * 4, 'A');
    if (length % 3 == 1) encoded += "AA==";
    if (length % 3 == 2) encoded += "AAA=";
    return encoded;
}

std::string with_buffers_given_uris(const std::string& text) {
    nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.contains("buffers") || !document["buffers"].is_array())
        return text;
    bool changed = false;
    for (auto& buffer : document["buffers"])
        if (buffer.is_object() && !buffer.contains("uri") && buffer.contains("byteLength") &&
            buffer["byteLength"].is_number_unsigned()) {
            buffer["uri"] = zero_data_uri(buffer["byteLength"].get<std::size_t>());
            changed = true;
        }
    return changed ? document.dump() : text;
}

bool remember_image_digest(tinygltf::Image*, const int index, std::string*, std::string*, int, int,
                           const unsigned char* bytes, int size, void* digests) {
    (*static_cast<std::map<int, std::string>*>(digests))[index] =
        digest_of_bytes(bytes, static_cast<std::size_t>(size));
    return true;
}

const tinygltf::Value* meshopt_extension_of(const tinygltf::BufferView& view) {
    for (const char* name : {"EXT_meshopt_compression", "KHR_meshopt_compression"})
        if (const auto found = view.extensions.find(name); found != view.extensions.end())
            return &found->second;
    return nullptr;
}

std::size_t size_property(const tinygltf::Value& object, const char* name) {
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
    if (buffer >= model.buffers.size() || offset + length > model.buffers[buffer].data.size() || stride == 0)
        return "a compressed buffer view lies outside its buffer";
    const unsigned char* source = model.buffers[buffer].data.data() + offset;
    decoded.assign(count * stride, 0);
    const std::string mode = string_property(compression, "mode", "");
    int failed = -1;
    if (mode == "ATTRIBUTES")
        failed = meshopt_decodeVertexBuffer(decoded.data(), count, stride, source, length);
    if (mode == "TRIANGLES")
        failed = meshopt_decodeIndexBuffer(decoded.data(), count, stride, source, length);
    if (mode == "INDICES")
        failed = meshopt_decodeIndexSequence(decoded.data(), count, stride, source, length);
    if (failed != 0) return "meshoptimizer 0.18 cannot decode a " + mode + " buffer view";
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
    for (tinygltf::BufferView& view : model.bufferViews) {
        const tinygltf::Value* compression = meshopt_extension_of(view);
        if (!compression) continue;
        tinygltf::Buffer decoded;
        if (std::string why = decode_meshopt_view(model, *compression, decoded.data); !why.empty())
            return why;
        view.buffer = static_cast<int>(model.buffers.size());
        view.byteOffset = 0;
        view.byteLength = decoded.data.size();
        model.buffers.push_back(std::move(decoded));
    }
    return {};
}

}  // namespace

std::string digest_of_bytes(const unsigned char* bytes, std::size_t size) {
    std::uint64_t hash = 14695981039346656037ull;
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
    loader.SetImageLoader(remember_image_digest, &loaded.image_digests);
    std::string error, warning;
    const std::string folder = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
    const std::string readable = with_buffers_given_uris(text.str());
    if (!loader.LoadASCIIFromString(&loaded.model, &error, &warning, readable.c_str(),
                                    static_cast<unsigned int>(readable.size()), folder))
        return "tinygltf cannot read it: " + error;
    return decode_meshopt_views(loaded.model);
}
