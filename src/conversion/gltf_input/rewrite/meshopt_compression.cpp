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

// The most bytes a compressed view of `length` bytes can decode to, by the codec's own format: the vertex
// codec spends at least 2 header bits on every 16 bytes of a byte column (64 decoded bytes per encoded
// byte at best), the triangle codec one code byte per triangle (three indices), the index sequence codec one
// byte per index.
std::size_t codec_bound(const std::string& mode, std::size_t length, std::size_t stride) {
    if (mode == "ATTRIBUTES") return 64 * length;
    if (mode == "TRIANGLES") return 3 * length * stride;
    return length * stride;
}

// The decoded bytes of one compressed view, or nothing when they cannot be decoded. Every precondition of
// the decoders (which assert on them) and every declared size is checked before anything is allocated.
std::optional<std::vector<unsigned char>> decoded_view(gltf_document& document, const json& compression) {
    const auto source = index_member(compression, "buffer", buffer_count(document));
    const auto offset = index_member_or(compression, "byteOffset", 0);
    const auto length = index_member(compression, "byteLength");
    const auto stride = index_member(compression, "byteStride", 257);
    const auto count = index_member(compression, "count");
    const std::string mode = compression.value("mode", "");
    const std::string filter = compression.value("filter", "NONE");
    if (!source || !offset || !length || !stride || !count || *stride == 0) return std::nullopt;
    const bool attributes = mode == "ATTRIBUTES";
    const bool triangles = mode == "TRIANGLES";
    if (!attributes && !triangles && mode != "INDICES") return std::nullopt;
    if (attributes ? *stride % 4 != 0 : (*stride != 2 && *stride != 4) || filter != "NONE") return std::nullopt;
    if (triangles && *count % 3 != 0) return std::nullopt;
    if (*count * *stride > codec_bound(mode, *length, *stride)) return std::nullopt;
    const std::vector<unsigned char>* bytes = document.buffer_bytes(*source);
    if (bytes == nullptr || *offset > bytes->size() || *length > bytes->size() - *offset) return std::nullopt;

    std::vector<unsigned char> decoded(*count * *stride);
    const unsigned char* data = bytes->data() + *offset;
    if (attributes) {
        if (meshopt_decodeVertexBuffer(decoded.data(), *count, *stride, data, *length) != 0) return std::nullopt;
        if (filter == "OCTAHEDRAL" && (*stride == 4 || *stride == 8))
            meshopt_decodeFilterOct(decoded.data(), *count, *stride);
        else if (filter == "QUATERNION" && *stride == 8)
            meshopt_decodeFilterQuat(decoded.data(), *count, *stride);
        else if (filter == "EXPONENTIAL")
            meshopt_decodeFilterExp(decoded.data(), *count, *stride);
        else if (filter != "NONE")
            return std::nullopt;
    } else {
        const int failed = triangles
                               ? meshopt_decodeIndexBuffer(decoded.data(), *count, *stride, data, *length)
                               : meshopt_decodeIndexSequence(decoded.data(), *count, *stride, data, *length);
        if (failed != 0) return std::nullopt;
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
        // The view holds the decoded bytes: it may not claim more than they are.
        const auto length = index_member_or(view, "byteLength", decoded->size(), decoded->size() + 1);
        if (!length) return rewrite_outcome::unreadable;
        const added_bytes added = append_to_added_buffer(document, *decoded);
        view["buffer"] = added.buffer;
        view["byteOffset"] = added.offset;
        view["byteLength"] = *length;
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
