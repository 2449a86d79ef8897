#include "gltf_input/rewrite/meshopt_compression.hpp"

#include "gltf_input/json_members.hpp"

#include <meshoptimizer.h>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace {

using json = nlohmann::json;

constexpr const char* extension_names[] = {"EXT_meshopt_compression", "KHR_meshopt_compression"};

// The compression extension of a buffer view (or buffer), or nullptr.
json* compression_of(json& object) {
    if (!object.is_object()) return nullptr;
    const auto extensions = object.find("extensions");
    if (extensions == object.end() || !extensions->is_object()) return nullptr;
    for (const char* name : extension_names)
        if (const auto found = extensions->find(name); found != extensions->end() && found->is_object())
            return &*found;
    return nullptr;
}

void remove_compression(json& object) {
    json& extensions = object["extensions"];
    for (const char* name : extension_names) extensions.erase(name);
    if (extensions.empty()) object.erase("extensions");
}

std::size_t unsigned_or(const json& object, const char* key, std::size_t fallback) {
    const auto found = object.find(key);
    return found != object.end() && found->is_number_unsigned() ? found->get<std::size_t>() : fallback;
}

// The decoded bytes of one compressed view, or nothing when they cannot be decoded.
std::optional<std::vector<unsigned char>> decoded_view(gltf_document& document, const json& compression) {
    const std::size_t source = unsigned_or(compression, "buffer", SIZE_MAX);
    const std::size_t offset = unsigned_or(compression, "byteOffset", 0);
    const std::size_t length = unsigned_or(compression, "byteLength", SIZE_MAX);
    const std::size_t stride = unsigned_or(compression, "byteStride", 0);
    const std::size_t count = unsigned_or(compression, "count", SIZE_MAX);
    const std::string mode = compression.value("mode", "");
    const std::string filter = compression.value("filter", "NONE");
    const std::vector<unsigned char>* bytes = document.buffer_bytes(source);
    if (bytes == nullptr || offset > bytes->size() || length > bytes->size() - offset || stride == 0 ||
        stride > 256 || count > (std::size_t{1} << 32) / stride)
        return std::nullopt;

    std::vector<unsigned char> decoded(count * stride);
    const unsigned char* data = bytes->data() + offset;
    if (mode == "ATTRIBUTES") {
        if (stride % 4 != 0 || meshopt_decodeVertexBuffer(decoded.data(), count, stride, data, length) != 0)
            return std::nullopt;
        if (filter == "OCTAHEDRAL" && (stride == 4 || stride == 8))
            meshopt_decodeFilterOct(decoded.data(), count, stride);
        else if (filter == "QUATERNION" && stride == 8)
            meshopt_decodeFilterQuat(decoded.data(), count, stride);
        else if (filter == "EXPONENTIAL")
            meshopt_decodeFilterExp(decoded.data(), count, stride);
        else if (filter != "NONE")
            return std::nullopt;
    } else if (mode == "TRIANGLES" || mode == "INDICES") {
        if ((stride != 2 && stride != 4) || filter != "NONE") return std::nullopt;
        const int failed = mode == "TRIANGLES"
                               ? meshopt_decodeIndexBuffer(decoded.data(), count, stride, data, length)
                               : meshopt_decodeIndexSequence(decoded.data(), count, stride, data, length);
        if (failed != 0) return std::nullopt;
    } else {
        return std::nullopt;
    }
    return decoded;
}

}  // namespace

rewrite_outcome decode_meshopt_compression(gltf_document& document) {
    json* views = array_member(document.json, "bufferViews");
    if (views == nullptr) return rewrite_outcome::unchanged;
    bool decoded_any = false;
    for (std::size_t i = 0; i < views->size(); ++i) {
        json* compression = compression_of((*views)[i]);
        if (compression == nullptr) continue;
        auto decoded = decoded_view(document, *compression);
        if (!decoded) return rewrite_outcome::unreadable;
        // The view now lies in the added buffer; its length, stride and accessors stay as they are.
        json& view = (*views)[i];
        const std::size_t length = unsigned_or(view, "byteLength", decoded->size());
        decoded->resize(std::max(length, decoded->size()));
        const added_bytes added = append_to_added_buffer(document, *decoded);
        view["buffer"] = added.buffer;
        view["byteOffset"] = added.offset;
        view["byteLength"] = length;
        remove_compression(view);
        decoded_any = true;
    }
    if (!decoded_any) return rewrite_outcome::unchanged;
    // Fallback buffers are no longer read; one without a URI would not load.
    if (const auto buffers = document.json.find("buffers");
        buffers != document.json.end() && buffers->is_array())
        for (json& buffer : *buffers)
            if (compression_of(buffer) != nullptr) {
                remove_compression(buffer);
                if (!buffer.contains("uri")) buffer["byteLength"] = 0;
            }
    for (const char* name : extension_names) remove_from_extension_lists(document, name);
    return rewrite_outcome::rewritten;
}
