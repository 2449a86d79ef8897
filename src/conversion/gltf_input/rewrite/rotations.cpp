#include "gltf_input/rewrite/rotations.hpp"

#include "gltf_input/json_members.hpp"

#include <cmath>

namespace {

using json = nlohmann::json;

// Float rounding leaves written unit quaternions this far off; those are left exactly as they are.
constexpr double unit_tolerance = 1e-5;

// Normalises `rotation` when it is four numbers off unit length; true when it changed.
bool normalise(json& rotation) {
    if (!rotation.is_array() || rotation.size() != 4) return false;
    double squares = 0;
    for (const json& component : rotation) {
        if (!component.is_number()) return false;
        squares += component.get<double>() * component.get<double>();
    }
    const double length = std::sqrt(squares);
    if (length == 0 || !std::isfinite(length) || std::fabs(length - 1) <= unit_tolerance) return false;
    for (json& component : rotation) component = component.get<double>() / length;
    return true;
}

}  // namespace

rewrite_outcome normalise_rotations(gltf_document& document) {
    json* nodes = array_member(document.json, "nodes");
    if (nodes == nullptr) return rewrite_outcome::unchanged;
    bool changed = false;
    for (json& node : *nodes) {
        if (!node.is_object()) continue;
        const auto rotation = node.find("rotation");
        if (rotation != node.end() && normalise(*rotation)) changed = true;
    }
    return changed ? rewrite_outcome::rewritten : rewrite_outcome::unchanged;
}
