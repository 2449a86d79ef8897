#include "gltf_input/rewrite/rewrite_stage.hpp"

#include "gltf_input/rewrite/attribute_counts.hpp"
#include "gltf_input/rewrite/default_morph_weights.hpp"
#include "gltf_input/rewrite/emissive_strength.hpp"
#include "gltf_input/rewrite/gltf_document.hpp"
#include "gltf_input/rewrite/gpu_instancing.hpp"
#include "gltf_input/rewrite/image_media_types.hpp"
#include "gltf_input/rewrite/integer_attributes.hpp"
#include "gltf_input/rewrite/material_factors.hpp"
#include "gltf_input/rewrite/meshopt_compression.hpp"
#include "gltf_input/rewrite/node_payloads.hpp"
#include "gltf_input/rewrite/primitives_without_data.hpp"
#include "gltf_input/rewrite/rotations.hpp"
#include "gltf_input/rewrite/scenes.hpp"
#include "gltf_input/rewrite/skins_at_rest_pose.hpp"
#include "gltf_input/rewrite/sparse_accessors.hpp"
#include "gltf_input/rewrite/texture_references.hpp"
#include "gltf_input/rewrite/texture_transform.hpp"

#include <assimp/IOStream.hpp>

#include <utility>

namespace {

using json = nlohmann::json;

std::optional<std::vector<unsigned char>> read_through(model_folder_io& io, const std::string& path) {
    Assimp::IOStream* stream = io.Open(path.c_str(), "rb");
    if (stream == nullptr) return std::nullopt;
    std::vector<unsigned char> bytes(stream->FileSize());
    const bool complete = bytes.empty() || stream->Read(bytes.data(), 1, bytes.size()) == bytes.size();
    io.Close(stream);
    if (!complete) return std::nullopt;
    return bytes;
}

// glTF 1.0 files are read by another importer of the library, which the rewrites do not concern.
bool is_gltf_2(const json& document) {
    const auto asset = document.find("asset");
    if (asset == document.end() || !asset->is_object()) return false;
    const auto version = asset->find("version");
    return version != asset->end() && version->is_string() &&
           version->get_ref<const std::string&>().rfind("2", 0) == 0;
}

// Each rewrite, in the order they build on each other: compressed views are decoded before the integers
// they hold, and those before the texture coordinates they give are transformed.
using rewrite = rewrite_outcome (*)(gltf_document&);
constexpr rewrite rewrites[] = {
    require_a_scene,              // a file without any scene is not read
    require_a_node_forest,        // nor one whose scene reaches a node twice
    require_matching_attribute_counts,  // nor one whose attributes disagree on their vertex count
    drop_primitives_without_data,  // before anything reads the zeros they declare; nor a model of them only
    require_image_media_types_with_a_slash,  // nor one with an embedded image of a type without a slash
    clamp_material_factors,       // before any arithmetic on them
    drop_texture_references_without_an_index,  // before the transforms of the others are read
    normalise_rotations,          // node rotations of unit length
    decode_meshopt_compression,   // compressed buffer views into plain ones
    require_readable_sparse_accessors,  // substitutes inside their views and accessors, decoded or not
    decode_integer_attributes,    // integer vertex attributes into floats
    apply_texture_transforms,     // onto float texture coordinates
    apply_default_morph_weights,  // morph targets shape a mesh before its skin poses it, as in glTF
    apply_skins_at_rest_pose,     // posed copies of skinned meshes, with their final attributes
    apply_gpu_instancing,         // after skins: a skinned node's mesh is posed once, not per instance
    apply_emissive_strength,      // into the emissive colour the library reads
};

void serve_rewritten(const gltf_document& document, const std::string& gltf_path, model_folder_io& io) {
    const std::string text = document.json.dump();
    io.serve_from_memory(gltf_path, std::vector<unsigned char>(text.begin(), text.end()));
    for (std::size_t i = 0; i < document.added_buffers.size(); ++i)
        io.serve_from_memory(io.path_of_uri(document.added_buffer_uris[i]), document.added_buffers[i]);
}

}  // namespace

std::optional<gltf_facts> rewrite_for_the_importer(const std::string& gltf_path, model_folder_io& io) {
    const auto file = read_through(io, gltf_path);
    if (!file) return gltf_facts{};  // the importer reports it
    gltf_json parsed = parse_without_node_payloads(std::string(file->begin(), file->end()));
    if (parsed.read == gltf_json::state::too_deep) return std::nullopt;
    if (parsed.read == gltf_json::state::not_json || !parsed.json.is_object()) return gltf_facts{};

    gltf_document document;
    document.json = std::move(parsed.json);
    document.read_referenced_file = [&io](const std::string& uri) {
        return read_through(io, io.path_of_uri(uri));
    };
    bool rewritten = parsed.payloads_removed;
    try {
        if (is_gltf_2(document.json))
            for (const rewrite step : rewrites) {
                const rewrite_outcome outcome = step(document);
                if (outcome == rewrite_outcome::unreadable) return std::nullopt;
                rewritten = rewritten || outcome == rewrite_outcome::rewritten;
            }
        if (rewritten) serve_rewritten(document, gltf_path, io);
    } catch (const json::exception&) {
        return std::nullopt;  // a member of the wrong kind where a rewrite needed it: the model is malformed
    }
    return facts_of_gltf(document.json);
}
