#include "library_calls.hpp"

#include "gltf_input/gltf_facts.hpp"
#include "gltf_input/import_steps.hpp"
#include "gltf_input/model_files.hpp"
#include "gltf_input/model_folder_io.hpp"
#include "gltf_input/rewrite/rewrite_stage.hpp"
#include "materials/embedded_images.hpp"
#include "library_overrides/exporter_scene.hpp"
#include "materials/image_names.hpp"
#include "materials/metallic_roughness_maps.hpp"
#include "output/mtl_additions.hpp"
#include "output/staged_output.hpp"
#include "scene_mending/control_characters.hpp"
#include "scene_mending/node_placement.hpp"
#include "scene_mending/material_names.hpp"
#include "scene_mending/morph_targets.hpp"
#include "scene_mending/node_metadata.hpp"
#include "scene_mending/overflowing_normals.hpp"
#include "scene_mending/texture_paths.hpp"
#include "scene_mending/unusable_normals.hpp"
#include "scene_mending/vertex_expansion.hpp"

#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>

#include <new>

namespace {

constexpr char obj_format_id[] = "obj";

// Assimp's glTF 1.0 reader returns a scene without a root node for a file without a scene, and its
// exporter's scene copy then aborts: such a scene was not read.
bool has_root_node(const aiScene* scene) {
    return scene->mRootNode != nullptr;
}

// An OBJ without geometry is no conversion. The exporter's normals step throws on such a scene, but only
// when it runs, and skip_needless_vertex_expansion may keep it from running.
bool has_meshes(const aiScene& scene) {
    return scene.mNumMeshes > 0;
}

// The mends that hand the exporter only what OBJ can hold, in the form its writer gets right, in the order
// they build on each other.
using scene_mend = void (*)(aiScene&);
constexpr scene_mend scene_mends[] = {
    drop_morph_targets,                 // OBJ holds none, and the export aborts on them
    drop_node_metadata,                 // OBJ holds none, and the exporter's scene copy aborts on it
    give_materials_unique_plain_names,  // names readers take whole and tell apart
    replace_unusable_normals,           // zero and NaN normals become the smooth ones
    give_normals_where_the_library_would_overflow,  // meshes without normals at huge positions
    replace_control_characters_in_names,            // no line of the model's own
    correct_normals_and_winding_of_placed_meshes,   // after the normals above: it stores them for the writer
    skip_needless_vertex_expansion,     // last: it looks at the normals every mesh ends with
};

}  // namespace

std::optional<aiReturn> import_and_export(const std::string& in_filename, const std::string& out_filename,
                                          const library_progress& progress) {
    Assimp::Importer importer;
    auto* io = new model_folder_io(in_filename);
    importer.SetIOHandler(io);
    const std::optional<gltf_facts> facts = rewrite_for_the_importer(in_filename, *io);
    if (!facts || !is_gltf_document(*facts)) return std::nullopt;
    if (read_model(importer, in_filename) == nullptr || !has_root_node(importer.GetScene())) return std::nullopt;
    aiScene& scene = *importer.GetOrphanedScene();  // ours to change; released when the process ends
    progress.imported();
    if (!has_meshes(scene)) return aiReturn_FAILURE;

    for (const scene_mend mend : scene_mends) mend(scene);

    Assimp::Exporter exporter;
    auto* output = new staged_output_io(progress.make_output_file);
    output->keep_untouched(model_file_identities(in_filename, facts->file_uris));
    auto* mtl_amending = new mtl_amending_io(output, mtl_path_beside(out_filename));  // owns output
    exporter.SetIOHandler(mtl_amending);
    image_file_names image_names(out_filename, in_filename, facts->file_uris);
    // First, from the texture names as the importer gave them, which the next two steps change. An image the
    // model calls for that memory cannot hold ends the conversion as memory running out, never left out.
    std::optional<std::vector<metallic_roughness_maps>> grey_maps;
    try {
        grey_maps = write_metallic_roughness_maps(scene, in_filename, out_filename, image_names, *output);
    } catch (const std::bad_alloc&) {
        return aiReturn_OUTOFMEMORY;
    }
    if (!grey_maps) return aiReturn_FAILURE;
    rebase_external_textures(scene, in_filename, out_filename);  // first: the embedded ones are named next
    if (!write_embedded_textures(scene, *facts, out_filename, image_names, *output)) return aiReturn_FAILURE;
    // With the texture names as written.
    mtl_amending->add_statements(mtl_statements_missing_from(scene, *grey_maps));
    offer_scene_to_the_exporter(scene);  // not read after this: the exporter may take it as its copy
    const aiReturn result = exporter.Export(&scene, obj_format_id, out_filename, 0);
    return result == aiReturn_SUCCESS && !output->sync_and_close() ? aiReturn_FAILURE : result;
}
