/*
 * Walks the attributes and morph targets of every primitive and points each one stored as integers
 * at a float accessor added to the document. One decoder serves the whole walk, so an accessor
 * shared by several primitives is decoded once, and its map also tells whether anything was
 * rewritten. The first accessor that cannot be read ends the walk as unreadable, with earlier
 * attributes already redirected.
 */
#include "gltf_input/rewrite/integer_attributes.hpp"

#include "gltf_input/json_members.hpp"

#include <map>

namespace {

using json = nlohmann::json;

bool is_decoded_attribute(const std::string& name) {
    // `rfind(prefix, 0) == 0` tests for a prefix, so TEXCOORD_0 and COLOR_1 match. JOINTS_0 and
    // WEIGHTS_0 do not, and keep their integers.
    return name == "POSITION" || name == "NORMAL" || name == "TANGENT" || name.rfind("TEXCOORD_", 0) == 0 ||
           name.rfind("COLOR_", 0) == 0;
}

// The accessor `index` names when it holds integers, else nullptr.
const json* integer_accessor(const json& document, const json& index) {
    const json* accessors = array_member(document, "accessors");
    // Without an accessors array the limit is 0: no index passes, and the pointer is not
    // dereferenced below.
    const auto checked = checked_index(index, accessors == nullptr ? 0 : accessors->size());
    if (!checked) return nullptr;
    const json& accessor = (*accessors)[*checked];
    if (!accessor.is_object()) return nullptr;
    const auto type = accessor.find("componentType");
    // A missing componentType gives nullptr too, which leaves the attribute as it is.
    return type != accessor.end() && *type != component_float ? &accessor : nullptr;
}

class attribute_decoder {
public:
    explicit attribute_decoder(gltf_document& document) : document_(document) {}

    // Points every integer attribute of `attributes` at a float copy; false when one cannot be read.
    bool decode(json& attributes) {
        if (!attributes.is_object()) return true;
        for (auto& [name, index] : attributes.items()) {
            if (!is_decoded_attribute(name)) continue;
            const json* accessor = integer_accessor(document_.json, index);
            if (accessor == nullptr) continue;
            const std::size_t old_index = index.get<std::size_t>();
            auto decoded = decoded_.find(old_index);
            if (decoded == decoded_.end()) {
                // Copied before the new accessor is added, since growing the array may move what
                // `accessor` points to.
                const std::string type = accessor->value("type", "");
                const auto values = accessor_floats(document_, old_index);
                if (!values) return false;
                decoded =
                    decoded_.emplace(old_index, add_float_accessor(document_, *values, type.c_str())).first;
            }
            // If two primitives name accessor 3 and its copy becomes accessor 9, both end up
            // naming 9.
            index = decoded->second;
        }
        return true;
    }

    bool decoded_any() const { return !decoded_.empty(); }

private:
    gltf_document& document_;
    std::map<std::size_t, std::size_t> decoded_;  // integer accessor -> its float copy
};

}  // namespace

rewrite_outcome decode_integer_attributes(gltf_document& document) {
    json* meshes = array_member(document.json, "meshes");
    if (meshes == nullptr) return rewrite_outcome::unchanged;
    attribute_decoder decoder(document);
    for (json& mesh : *meshes) {
        json* primitives = array_member(mesh, "primitives");
        if (primitives == nullptr) continue;
        for (json& primitive : *primitives) {
            if (!primitive.is_object()) continue;
            if (const auto attributes = primitive.find("attributes");
                attributes != primitive.end() && !decoder.decode(*attributes))
                return rewrite_outcome::unreadable;
            json* targets = array_member(primitive, "targets");
            if (targets == nullptr) continue;
            for (json& target : *targets)
                if (!decoder.decode(target)) return rewrite_outcome::unreadable;
        }
    }
    if (!decoder.decoded_any()) return rewrite_outcome::unchanged;
    // Done only after a decode; otherwise the extension lists stay untouched.
    remove_from_extension_lists(document, "KHR_mesh_quantization");
    return rewrite_outcome::rewritten;
}
