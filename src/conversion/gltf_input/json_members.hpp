#pragma once
// Members of a glTF document's JSON objects, read without trusting their types.

#include <nlohmann/json.hpp>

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
