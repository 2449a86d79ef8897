#pragma once
// Members of a glTF document's JSON objects, read without trusting their types.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>

// The member `key` of `object` when `object` is an object and the member an array, else nullptr; never
// copies.
inline const nlohmann::json* array_member(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_array() ? &*found : nullptr;
}

inline nlohmann::json* array_member(nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_array() ? &*found : nullptr;
}

// The largest count or byte size read from a document: no buffer of a glTF text model holds more bytes,
// nor any accessor more elements, so that sizes below it multiply by a stride or a component count
// without overflow.
constexpr std::size_t count_limit = std::size_t{1} << 32;

// `value` as an index or a count below `limit`: nothing when it is not a JSON integer (1e300 and 2.0 are
// not), is negative, or is not below `limit`. The one reader of every index and count of a document, so
// that no value becomes a size_t before it is checked.
inline std::optional<std::size_t> checked_index(const nlohmann::json& value, std::size_t limit = count_limit) {
    if (!value.is_number_unsigned()) return std::nullopt;
    const auto number = value.get<std::uint64_t>();
    if (number >= limit) return std::nullopt;
    return static_cast<std::size_t>(number);
}

// The member `key` of `object` through checked_index; nothing also when `object` is no object or lacks it.
inline std::optional<std::size_t> index_member(const nlohmann::json& object, const char* key,
                                               std::size_t limit = count_limit) {
    if (!object.is_object()) return std::nullopt;
    const auto found = object.find(key);
    return found == object.end() ? std::nullopt : checked_index(*found, limit);
}

// The member `key` of an optional index or count: `fallback` when absent; nothing when present and not
// what checked_index accepts (a malformed member is never taken for the default).
inline std::optional<std::size_t> index_member_or(const nlohmann::json& object, const char* key,
                                                  std::size_t fallback, std::size_t limit = count_limit) {
    if (!object.is_object()) return std::nullopt;
    const auto found = object.find(key);
    return found == object.end() ? std::optional<std::size_t>(fallback) : checked_index(*found, limit);
}
