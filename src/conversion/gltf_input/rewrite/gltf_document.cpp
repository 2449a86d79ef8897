/*
 * Turns accessors into plain numbers and appends computed data to the document. A read goes from
 * the accessor's JSON to a layout, then through its buffer view to the buffer's bytes, into
 * doubles, and last through the sparse substitutes; the public functions narrow the result to
 * floats or indices. Writes go the other way, from accessor to view to one added buffer that is
 * created at the first write and shared by all later ones. Buffers are loaded on demand and cached
 * in the document, so even a read needs it mutable.
 */
#include "gltf_input/rewrite/gltf_document.hpp"

#include "gltf_input/json_members.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

using json = nlohmann::json;

constexpr std::size_t max_byte_stride = 252;  // glTF's largest byteStride

// The 0 for an unknown type is what callers test to refuse the data. That test has to come before
// component_value, which has no failure result.
std::size_t component_size(int type) {
    switch (type) {
    case component_byte:
    case component_unsigned_byte: return 1;
    case component_short:
    case component_unsigned_short: return 2;
    case component_unsigned_int:
    case component_float: return 4;
    default: return 0;
    }
}

// One component at `at`, as glTF defines its value: normalised integers map onto [0, 1] or [-1, 1].
double component_value(const unsigned char* at, int type, bool normalized) {
    switch (type) {
    case component_byte: {
        const auto v = static_cast<signed char>(*at);
        // -128 / 127 is about -1.008, so the lowest value is raised to -1; 127 gives exactly 1.
        return normalized ? std::max(v / 127.0, -1.0) : v;
    }
    case component_unsigned_byte: return normalized ? *at / 255.0 : *at;
    case component_short: {
        std::int16_t v;
        // Offsets and strides come from the document, so the address may not be aligned for a
        // 16-bit value; memcpy reads it without undefined behaviour.
        std::memcpy(&v, at, 2);
        return normalized ? std::max(v / 32767.0, -1.0) : v;
    }
    case component_unsigned_short: {
        std::uint16_t v;
        std::memcpy(&v, at, 2);
        return normalized ? v / 65535.0 : v;
    }
    case component_unsigned_int: {
        // A double holds every 32-bit unsigned value exactly, which a float does not. This is why
        // values stay doubles until the last step: indices pass through here too.
        std::uint32_t v;
        std::memcpy(&v, at, 4);
        return v;
    }
    // Every type not listed above is read as a 4-byte float, so only types that component_size
    // knows may get here.
    default: {
        float v;
        std::memcpy(&v, at, 4);
        return v;
    }
    }
}

// Gives nullptr for a missing list, an index past its end or an element that is not an object. The
// result points into the JSON, so it must not be kept across an addition to that list.
const json* element_at(const json& document, const char* list, std::size_t index) {
    const json* found = array_member(document, list);
    if (found == nullptr || index >= found->size()) return nullptr;
    const json& element = (*found)[index];
    return element.is_object() ? &element : nullptr;
}

// A number written with a fraction, such as 5126.0, is not an integer to the JSON library and
// gives the fallback. Callers reading componentType pass 0, which no component type uses.
int int_member_or(const json& object, const char* key, int fallback) {
    const auto found = object.find(key);
    return found != object.end() && found->is_number_integer() ? found->get<int>() : fallback;
}

// Where the elements of one array of data lie in its buffer.
struct data_layout {
    std::size_t count = 0;
    // Counts one whole element over all its columns, so a MAT3 has 9 here and 3 in `columns`. The
    // number of rows is the quotient of the two.
    std::size_t components = 0;
    std::size_t columns = 1;  // matrices: each column starts on a 4-byte boundary
    int component_type = 0;
    bool normalized = false;
};

// A MAT3 of bytes has 3 bytes in a column and moves on by 4. Vectors and scalars have one column
// and are not padded, so a VEC3 of bytes takes 3.
std::size_t column_stride(const data_layout& layout) {
    const std::size_t rows = layout.components / layout.columns;
    const std::size_t bytes = rows * component_size(layout.component_type);
    return layout.columns > 1 ? (bytes + 3) / 4 * 4 : bytes;
}

// The size includes the padding after the last column: a MAT3 of bytes takes 12 bytes, not 9.
std::size_t element_size(const data_layout& layout) {
    return column_stride(layout) * layout.columns;
}

// Reads `layout.count` elements from buffer view `view_index` at `offset` into `out` (components each);
// false when the view, its buffer or the range is not readable.
bool read_view_elements(gltf_document& document, std::size_t view_index, std::size_t offset,
                        const data_layout& layout, std::vector<double>& out) {
    const json* view = element_at(document.json, "bufferViews", view_index);
    if (view == nullptr) return false;
    const auto buffer_index = index_member(*view, "buffer", buffer_count(document));
    const auto view_length = index_member(*view, "byteLength");
    const auto view_offset = index_member_or(*view, "byteOffset", 0);
    // Taking the stride below the largest one plus 1 keeps it small enough for the range
    // arithmetic further down.
    const auto declared_stride = index_member_or(*view, "byteStride", 0, max_byte_stride + 1);
    if (!buffer_index || !view_length || !view_offset || !declared_stride ||
        component_size(layout.component_type) == 0)
        return false;
    const std::size_t size = element_size(layout);
    // An absent stride and a stride of 0 both mean that elements follow each other directly.
    // Otherwise the stride is the step between element starts, and the last element needs no
    // padding after it: three VEC3 of floats at stride 16 need 2 * 16 + 12 = 44 bytes.
    const std::size_t stride = *declared_stride == 0 ? size : *declared_stride;
    if (stride < size) return false;
    // The bytes are asked for only once the view's own members are known to be good, so a
    // malformed view does not cause a file to be read.
    const std::vector<unsigned char>* bytes = document.buffer_bytes(*buffer_index);
    // The offset is compared first so that the subtraction cannot wrap around; adding offset and
    // length instead might overflow.
    if (bytes == nullptr || *view_offset > bytes->size() || *view_length > bytes->size() - *view_offset)
        return false;
    // count and offset are below count_limit and stride at most 256: no product overflows.
    if (layout.count > 0 &&
        (offset > *view_length || (layout.count - 1) * stride + size > *view_length - offset))
        return false;  // checked before anything is allocated for the elements

    const std::size_t rows = layout.components / layout.columns;
    const std::size_t component_bytes = component_size(layout.component_type);
    const unsigned char* base = bytes->data() + *view_offset + offset;
    // The output is packed without stride or column padding. In a MAT3 of bytes, column 1 starts
    // at byte 4 of the element but goes to position 3 of its 9 values.
    out.resize(layout.count * layout.components);
    for (std::size_t i = 0; i < layout.count; ++i)
        for (std::size_t column = 0; column < layout.columns; ++column)
            for (std::size_t row = 0; row < rows; ++row)
                out[i * layout.components + column * rows + row] = component_value(
                    base + i * stride + column * column_stride(layout) + row * component_bytes,
                    layout.component_type, layout.normalized);
    return true;
}

// Replaces the elements a sparse accessor names with its values; with no `values`, only checks that every
// substitute can be read and names an element of the accessor.
bool apply_sparse(gltf_document& document, const json& sparse, const data_layout& layout,
                  std::vector<double>* values) {
    const auto count = index_member(sparse, "count", layout.count + 1);  // at most one per element
    const auto indices = sparse.find("indices");
    const auto substitutes = sparse.find("values");
    if (!count || indices == sparse.end() || !indices->is_object() || substitutes == sparse.end() ||
        !substitutes->is_object())
        return false;
    const auto index_view = index_member(*indices, "bufferView");
    const auto value_view = index_member(*substitutes, "bufferView");
    const auto index_offset = index_member_or(*indices, "byteOffset", 0);
    const auto value_offset = index_member_or(*substitutes, "byteOffset", 0);
    if (!index_view || !value_view || !index_offset || !value_offset) return false;

    std::vector<double> targets, replacements;
    data_layout index_layout{*count, 1, 1, int_member_or(*indices, "componentType", 0), false};
    // Signed and float indices are refused here, before any of their data is read.
    if (index_layout.component_type != component_unsigned_byte &&
        index_layout.component_type != component_unsigned_short &&
        index_layout.component_type != component_unsigned_int)
        return false;
    // The substitutes have the accessor's own type and normalisation; only their number differs.
    data_layout value_layout = layout;
    value_layout.count = *count;
    if (!read_view_elements(document, *index_view, *index_offset, index_layout, targets) ||
        !read_view_elements(document, *value_view, *value_offset, value_layout, replacements))
        return false;
    for (std::size_t i = 0; i < *count; ++i) {
        const double target = targets[i];
        // This bound keeps the copy below inside `values`, which the caller has sized for
        // layout.count elements. On a failure part of the way through, earlier substitutes are
        // already in place, so the caller has to drop the values.
        if (!(target >= 0) || target >= static_cast<double>(layout.count)) return false;
        // The check without values still tests every target above and skips only the copy.
        if (values == nullptr) continue;
        // For a VEC3 accessor, a target of 5 replaces values 15 to 17. If two substitutes name the
        // same element, the later one stays.
        std::copy_n(replacements.begin() + static_cast<std::ptrdiff_t>(i * layout.components),
                    layout.components,
                    values->begin() +
                        static_cast<std::ptrdiff_t>(static_cast<std::size_t>(target) * layout.components));
    }
    return true;
}

// Where the elements of `accessor` lie, or nothing when its count, type or component type is malformed.
std::optional<data_layout> accessor_layout(const json& accessor) {
    const auto count = index_member(accessor, "count");
    const auto type = accessor.find("type");
    if (!count || type == accessor.end() || !type->is_string()) return std::nullopt;
    const std::string& type_name = type->get_ref<const std::string&>();
    data_layout layout;
    layout.count = *count;
    layout.components = components_of_type(type_name);
    // An unknown name that starts with MAT gets 4 columns here, which does no harm: its 0
    // components make the layout be refused below.
    layout.columns = type_name.rfind("MAT", 0) == 0 ? (layout.components == 4   ? 2
                                                       : layout.components == 9 ? 3
                                                                                : 4)
                                                    : 1;
    layout.component_type = int_member_or(accessor, "componentType", 0);
    const auto normalized = accessor.find("normalized");
    // The flag counts only for 8-bit and 16-bit integers; floats and 32-bit indices keep their
    // plain value.
    layout.normalized = normalized != accessor.end() && normalized->is_boolean() &&
                        normalized->get<bool>() && layout.component_type != component_float &&
                        layout.component_type != component_unsigned_int;
    // A layout that is returned has at least one component and a known component size, so readers
    // can divide and step by them.
    if (layout.components == 0 || component_size(layout.component_type) == 0) return std::nullopt;
    return layout;
}

std::optional<std::vector<double>> accessor_values(gltf_document& document, std::size_t index,
                                                   std::size_t at_most = SIZE_MAX) {
    const json* accessor = element_at(document.json, "accessors", index);
    const auto found_layout = accessor != nullptr ? accessor_layout(*accessor) : std::nullopt;
    if (!found_layout) return std::nullopt;
    const data_layout& layout = *found_layout;

    std::vector<double> values;
    // index_member gives nothing both for a missing view and for a malformed one; the next branch
    // tells the two apart.
    if (const auto view = index_member(*accessor, "bufferView")) {
        const auto offset = index_member_or(*accessor, "byteOffset", 0);
        if (!offset || !read_view_elements(document, *view, *offset, layout, values)) return std::nullopt;
    } else if (accessor->contains("bufferView")) {
        // A bufferView that is present but no usable index makes the accessor unreadable, rather
        // than turning it into zeros.
        return std::nullopt;
    } else {
        const auto sparse = accessor->find("sparse");
        // The shorter count is for accessors without substitutes only. A substitute may name any
        // declared element, so apply_sparse needs the full length to write into.
        const std::size_t count = sparse == accessor->end() ? std::min(layout.count, at_most) : layout.count;
        values.assign(count * layout.components, 0.0);  // no view: zeros, unless sparse
    }
    const auto sparse = accessor->find("sparse");
    if (sparse != accessor->end() &&
        (!sparse->is_object() || !apply_sparse(document, *sparse, layout, &values)))
        return std::nullopt;
    return values;
}

}  // namespace

// Looks only at which members are present, so an accessor with a malformed count or type can pass;
// accessor_values still refuses it.
bool holds_zeros_only(const json& document, std::size_t index) {
    const json* accessor = element_at(document, "accessors", index);
    return accessor != nullptr && !accessor->contains("bufferView") && !accessor->contains("sparse");
}

bool has_readable_sparse_substitutes(gltf_document& document, std::size_t index) {
    const json* accessor = element_at(document.json, "accessors", index);
    const auto layout = accessor != nullptr ? accessor_layout(*accessor) : std::nullopt;
    if (!layout) return false;
    const auto sparse = accessor->find("sparse");
    // Without substitutes a valid layout is enough, and the accessor's own view is not looked at.
    return sparse == accessor->end() ||
           (sparse->is_object() && apply_sparse(document, *sparse, *layout, nullptr));
}

namespace {

// Accepts both the standard alphabet and the URL-safe one, which differ only in the characters for
// 62 and 63. Anything else, whitespace and '=' included, gives -1.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

// Creates the added buffer and its JSON entry on the first call and returns the same one
// afterwards. The three added lists grow together, so that one position in them describes one
// buffer.
std::vector<unsigned char>& added_buffer(gltf_document& document) {
    if (document.added_buffers.empty()) {
        json& buffers = document.json["buffers"];
        if (!buffers.is_array()) buffers = json::array();
        // A name no other buffer or image of the document uses.
        std::string uri = "gltf2obj-rewritten.bin";
        // An element without a uri compares as null, which equals no name.
        const auto taken = [&](const std::string& name) {
            for (const char* list : {"buffers", "images"})
                if (const auto found = document.json.find(list);
                    found != document.json.end() && found->is_array())
                    for (const json& element : *found)
                        if (element.is_object() && element.value("uri", json()) == name) return true;
            return false;
        };
        while (taken(uri)) uri = "_" + uri;
        // The index is taken before the entry is pushed, so it is the position the entry is about
        // to get.
        document.added_buffer_indices.push_back(buffers.size());
        document.added_buffer_uris.push_back(uri);
        document.added_buffers.emplace_back();
        // The length starts at 0 and is brought up to date by append_to_added_buffer on each
        // addition.
        buffers.push_back({{"uri", uri}, {"byteLength", 0}});
    }
    return document.added_buffers.front();
}

}  // namespace

std::size_t components_of_type(const std::string& type) {
    if (type == "SCALAR") return 1;
    if (type == "VEC2") return 2;
    if (type == "VEC3") return 3;
    // VEC4 and MAT2 share a count; accessor_layout tells them apart by name, since only the matrix
    // has padded columns.
    if (type == "VEC4" || type == "MAT2") return 4;
    if (type == "MAT3") return 9;
    if (type == "MAT4") return 16;
    return 0;
}

std::optional<std::vector<unsigned char>> data_uri_bytes(const std::string& uri) {
    if (uri.rfind("data:", 0) != 0) return std::nullopt;
    const std::size_t comma = uri.find(',');
    // The shortest accepted start, "data:;base64,", has its comma at 12. Requiring that keeps
    // `comma - 7` from wrapping and the marker from overlapping "data:".
    if (comma == std::string::npos || comma < 12 || uri.compare(comma - 7, 7, ";base64") != 0)
        return std::nullopt;
    std::vector<unsigned char> bytes;
    bytes.reserve((uri.size() - comma) / 4 * 3);
    std::uint32_t chunk = 0;
    int bits = 0;
    for (std::size_t i = comma + 1; i < uri.size(); ++i) {
        // Padding ends the data. Fewer than 8 bits left over at that point are dropped.
        if (uri[i] == '=') break;
        const int value = base64_value(uri[i]);
        if (value < 0) return std::nullopt;
        // Each character adds 6 bits and a byte leaves as soon as 8 are waiting. "TW" gives 19 *
        // 64 + 22 = 1238 in 12 bits; shifted right by 4 that is 77, the first byte, and 4 bits
        // wait for the next character. Older bits move out at the top of the chunk and are masked
        // off.
        chunk = (chunk << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<unsigned char>((chunk >> bits) & 0xFF));
        }
    }
    return bytes;
}

std::size_t buffer_count(const gltf_document& document) {
    const nlohmann::json* buffers = array_member(document.json, "buffers");
    return buffers == nullptr ? 0 : buffers->size();
}

const std::vector<unsigned char>* gltf_document::buffer_bytes(std::size_t index) {
    if (index >= buffer_count(*this)) return nullptr;  // the loaded list grows no further than the buffers
    // Added buffers are answered from memory and never enter the cache, where a copy would go
    // stale at the next addition.
    for (std::size_t i = 0; i < added_buffer_indices.size(); ++i)
        if (added_buffer_indices[i] == index) return &added_buffers[i];
    if (index >= loaded_.size()) {
        // Growing the list may move its entries, so a pointer from an earlier call must not be
        // used after asking for a buffer with a higher index. read_view_elements finishes with its
        // pointer before the next call.
        loaded_.resize(index + 1);
        load_tried_.resize(index + 1, false);
    }
    if (!load_tried_[index]) {
        // Marked before the attempt, so a buffer that fails to load is not tried again and keeps
        // giving nullptr.
        load_tried_[index] = true;
        const nlohmann::json* buffer = element_at(json, "buffers", index);
        // The key's presence is tested first because operator[] on constant JSON must not be given
        // a missing key.
        const nlohmann::json* uri =
            buffer != nullptr && buffer->contains("uri") ? &(*buffer)["uri"] : nullptr;
        if (uri != nullptr && uri->is_string()) {
            const auto& text = uri->get_ref<const std::string&>();
            // A data URI is decoded here and needs no reader; any other URI goes to the reader,
            // and without one the buffer counts as unreadable.
            loaded_[index] = text.rfind("data:", 0) == 0 ? data_uri_bytes(text)
                             : read_referenced_file      ? read_referenced_file(text)
                                                         : std::nullopt;
        }
    }
    return loaded_[index] ? &*loaded_[index] : nullptr;
}

bool fits_in_float(double value) {
    return std::isfinite(value) && std::fabs(value) <= double{std::numeric_limits<float>::max()};
}

std::optional<std::vector<float>> as_floats(const std::vector<double>& values) {
    // The range is checked before converting, since converting a double outside a float's range is
    // undefined behaviour.
    if (!std::all_of(values.begin(), values.end(), fits_in_float)) return std::nullopt;
    return std::vector<float>(values.begin(), values.end());
}

std::optional<std::vector<float>> accessor_floats(gltf_document& document, std::size_t index,
                                                  std::size_t at_most) {
    const auto values = accessor_values(document, index, at_most);
    if (!values) return std::nullopt;
    // No range check is needed: the values come from floats or from integers of at most 32 bits,
    // all within a float's range. Large integers may round, as 16777217 does to 16777216.
    return std::vector<float>(values->begin(), values->end());
}

std::optional<std::vector<unsigned int>> accessor_indices(gltf_document& document, std::size_t index) {
    const json* accessor = element_at(document.json, "accessors", index);
    if (accessor == nullptr) return std::nullopt;
    const int type = int_member_or(*accessor, "componentType", 0);
    if (type != component_unsigned_byte && type != component_unsigned_short && type != component_unsigned_int)
        return std::nullopt;
    const auto values = accessor_values(document, index);
    if (!values) return std::nullopt;
    // The conversion is exact, because the accepted types hold no more than 32 bits and went
    // through doubles.
    return std::vector<unsigned int>(values->begin(), values->end());
}

added_bytes append_to_added_buffer(gltf_document& document, const std::vector<unsigned char>& bytes) {
    std::vector<unsigned char>& buffer = added_buffer(document);
    // A buffer of 10 bytes grows to 12 and one of 12 stays as it is. The offset is taken after
    // this, so the padding, which is zeros, belongs to no view.
    buffer.resize((buffer.size() + 3) / 4 * 4);  // accessors start on a 4-byte boundary
    const std::size_t offset = buffer.size();
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
    const std::size_t index = document.added_buffer_indices.front();
    // The declared length has to follow each addition; otherwise the new bytes would lie past the
    // end that the JSON gives.
    document.json["buffers"][index]["byteLength"] = buffer.size();
    return {index, offset};
}

std::size_t add_buffer_view(gltf_document& document, const std::vector<unsigned char>& bytes,
                            std::size_t byte_stride) {
    const added_bytes added = append_to_added_buffer(document, bytes);
    json view{{"buffer", added.buffer}, {"byteOffset", added.offset}, {"byteLength", bytes.size()}};
    if (byte_stride != 0) view["byteStride"] = byte_stride;
    json& views = document.json["bufferViews"];
    // operator[] has just created a null member if the document had no such list, so this also
    // covers a document without views.
    if (!views.is_array()) views = json::array();
    views.push_back(std::move(view));
    return views.size() - 1;
}

std::size_t add_float_accessor(gltf_document& document, const std::vector<float>& values, const char* type) {
    // At least 1, so that an unknown type does not lead to a division by zero.
    const std::size_t components = std::max<std::size_t>(components_of_type(type), 1);
    // Values that do not fill a whole element are left out: 7 values as VEC3 make 2 elements.
    const std::size_t count = values.size() / components;
    std::vector<unsigned char> bytes(count * components * sizeof(float));
    if (!bytes.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());  // no null pointers
    const std::size_t view = add_buffer_view(document, bytes);

    json accessor{{"bufferView", view}, {"componentType", component_float}, {"count", count}, {"type", type}};
    // The bounds start from the first element, so an empty accessor gets none.
    if (count > 0) {
        json min = json::array(), max = json::array();
        for (std::size_t c = 0; c < components; ++c) {
            float low = values[c], high = values[c];
            // Each component is followed through all elements: (1, 2, 3) and (4, 0, 6) give min
            // [1, 0, 3] and max [4, 2, 6].
            for (std::size_t i = 1; i < count; ++i) {
                low = std::min(low, values[i * components + c]);
                high = std::max(high, values[i * components + c]);
            }
            min.push_back(low);
            max.push_back(high);
        }
        accessor["min"] = std::move(min);
        accessor["max"] = std::move(max);
    }
    json& accessors = document.json["accessors"];
    if (!accessors.is_array()) accessors = json::array();
    accessors.push_back(std::move(accessor));
    return accessors.size() - 1;
}

void remove_from_extension_lists(gltf_document& document, const std::string& name) {
    for (const char* list : {"extensionsUsed", "extensionsRequired"}) {
        json* found = array_member(document.json, list);
        if (found == nullptr) continue;
        json& names = *found;
        // Removes every occurrence, so a name listed twice does not survive.
        names.erase(std::remove(names.begin(), names.end(), json(name)), names.end());
        // glTF does not allow these lists to be empty, so the whole member goes. `names` refers
        // into it and must not be used after this.
        if (names.empty()) document.json.erase(list);
    }
}
