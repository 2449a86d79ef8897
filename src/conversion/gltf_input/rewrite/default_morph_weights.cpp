/*
 * Bakes non-zero morph weights into the geometry, so that a node's mesh holds the weighted shape
 * itself and needs no targets. A first pass over the nodes notes which weights each shows its mesh
 * with and which different sets each mesh meets; only then can the second pass tell whether a mesh
 * may be changed in place or needs a copy. Positions and normals are recomputed into added
 * accessors, and the nodes are pointed at the resulting mesh.
 */
#include "gltf_input/rewrite/default_morph_weights.hpp"

#include "gltf_input/json_members.hpp"
#include "gltf_input/rewrite/scene_graph.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

namespace {

using json = nlohmann::json;
using weight_set = std::vector<double>;

// An entry that is no number counts as 0 instead of being dropped, so that later weights keep
// their place beside their targets.
weight_set numbers_of(const json& object, const char* key) {
    weight_set values;
    const json* found = array_member(object, key);
    if (found == nullptr) return values;
    for (const json& value : *found) values.push_back(value.is_number() ? value.get<double>() : 0.0);
    return values;
}

bool all_zero(const weight_set& values) {
    return std::all_of(values.begin(), values.end(), [](double w) { return w == 0; });
}

// base + sum of weight x target for one attribute, or nothing when the data cannot be read.
std::optional<std::vector<float>> morphed(gltf_document& document, std::size_t base_accessor,
                                          const json& targets, const char* attribute,
                                          const weight_set& weights) {
    auto values = accessor_floats(document, base_accessor);
    if (!values) return std::nullopt;
    std::vector<double> sums(values->begin(), values->end());
    // Pairs weights and targets by place and stops at the shorter list. Base 1 with offsets 2 and
    // 4 at weights 0.5 and 0.25 gives 1 + 1 + 1 = 3.
    for (std::size_t k = 0; k < targets.size() && k < weights.size(); ++k) {
        const auto target = index_member(targets[k], attribute);
        if (!target || weights[k] == 0) continue;
        const auto offsets = accessor_floats(document, *target);
        if (!offsets || offsets->size() != sums.size()) return std::nullopt;
        for (std::size_t i = 0; i < sums.size(); ++i) sums[i] += weights[k] * (*offsets)[i];
    }
    return as_floats(sums);  // nothing when a weight drives a value past the range of a float
}

void normalise_vectors(std::vector<float>& normals) {
    for (std::size_t i = 0; i + 2 < normals.size(); i += 3) {
        const double length =
            std::sqrt(double{normals[i]} * normals[i] + double{normals[i + 1]} * normals[i + 1] +
                      double{normals[i + 2]} * normals[i + 2]);
        // A zero vector has no direction and is left alone, as dividing by 0 would give NaN; (0,
        // 3, 4) has length 5 and becomes (0, 0.6, 0.8).
        if (length > 0 && std::isfinite(length))
            for (std::size_t c = i; c < i + 3; ++c) normals[c] = static_cast<float>(normals[c] / length);
    }
}

// `mesh` in the shape `weights` give it, without targets; false when its data cannot be read.
bool morph_mesh(gltf_document& document, json& mesh, const weight_set& weights) {
    json* primitives = array_member(mesh, "primitives");
    if (primitives == nullptr) return true;
    for (json& primitive : *primitives) {
        if (!primitive.is_object()) continue;
        const auto targets = primitive.find("targets");
        const auto attributes = primitive.find("attributes");
        if (targets == primitive.end()) continue;
        if (!targets->is_array() || attributes == primitive.end() || !attributes->is_object()) return false;
        for (const char* name : {"POSITION", "NORMAL"}) {
            const auto base = index_member(*attributes, name);
            if (!base) continue;
            auto values = morphed(document, *base, *targets, name, weights);
            if (!values) return false;
            if (std::string(name) == "NORMAL") normalise_vectors(*values);
            (*attributes)[name] = add_float_accessor(document, *values, "VEC3");
        }
        // The attributes now include the targets' offsets, so keeping the targets would let them
        // be applied a second time.
        primitive.erase("targets");
    }
    mesh.erase("weights");
    return true;
}

}  // namespace

rewrite_outcome apply_default_morph_weights(gltf_document& document) {
    json& root = document.json;
    json* nodes = array_member(root, "nodes");
    json* meshes = array_member(root, "meshes");
    if (nodes == nullptr || meshes == nullptr) return rewrite_outcome::unchanged;

    // The weights each node shows its mesh with, and the different sets each mesh is shown with.
    std::vector<std::pair<std::size_t, weight_set>> shown(nodes->size());
    std::map<std::size_t, std::set<weight_set>> sets_of_mesh;
    std::vector<bool> has_mesh(nodes->size(), false);
    for (std::size_t n = 0; n < nodes->size(); ++n) {
        const json& node = (*nodes)[n];
        const auto mesh = index_member(node, "mesh");
        if (!mesh || *mesh >= meshes->size() || !(*meshes)[*mesh].is_object()) continue;
        // The node's own weights win by being present, even when all zero, which shows the base
        // shape despite the mesh's defaults.
        weight_set values =
            node.contains("weights") ? numbers_of(node, "weights") : numbers_of((*meshes)[*mesh], "weights");
        // All-zero weights become the empty set, so [0, 0] and no weights count as the same shape
        // and the second pass skips them.
        if (all_zero(values)) values.clear();
        has_mesh[n] = true;
        shown[n] = {*mesh, values};
        sets_of_mesh[*mesh].insert(values);
    }

    bool rewritten = false;
    std::map<std::pair<std::size_t, weight_set>, std::size_t> morphed_mesh;
    for (std::size_t n = 0; n < shown.size(); ++n) {
        const auto& [mesh, values] = shown[n];
        if (!has_mesh[n] || values.empty()) continue;
        // Nodes that show a mesh with equal weights share one result; the work is done for the
        // first of them.
        auto done = morphed_mesh.find(shown[n]);
        if (done == morphed_mesh.end()) {
            // A mesh every node shows with the same weights is changed in place; otherwise each set of
            // weights gets its own copy.
            const bool in_place = sets_of_mesh[mesh].size() == 1;
            // Works on a copy, so that the original keeps its targets for nodes with other
            // weights. If one node shows mesh 0 plain and another shows it with [1], it has two
            // sets: the original stays and the copy is appended.
            json shape = root["meshes"][mesh];
            if (!morph_mesh(document, shape, values)) return rewrite_outcome::unreadable;
            std::size_t index = mesh;
            if (in_place)
                root["meshes"][mesh] = std::move(shape);
            else
                index = json_lists::appended(root, "meshes", std::move(shape));
            done = morphed_mesh.emplace(shown[n], index).first;
        }
        json& node = root["nodes"][n];
        node["mesh"] = done->second;
        // These weights refer to targets the new mesh no longer has.
        node.erase("weights");
        rewritten = true;
    }
    return rewritten ? rewrite_outcome::rewritten : rewrite_outcome::unchanged;
}
