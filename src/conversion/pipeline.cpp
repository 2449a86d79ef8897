#include "pipeline.hpp"

#include "gltf_input/gltf_facts.hpp"
#include "gltf_input/import_steps.hpp"
#include "gltf_input/model_files.hpp"
#include "gltf_input/model_folder_io.hpp"
#include "gltf_input/rewrite/rewrite_stage.hpp"
#include "library_overrides/exporter_scene.hpp"
#include "materials/image_names.hpp"
#include "materials/material_plan.hpp"
#include "materials/mtl_statements.hpp"
#include "output/mtl_amending.hpp"
#include "output/staged_output.hpp"
#include "scene_mending/control_characters.hpp"
#include "scene_mending/material_names.hpp"
#include "scene_mending/morph_targets.hpp"
#include "scene_mending/node_metadata.hpp"
#include "scene_mending/node_placement.hpp"
#include "scene_mending/overflowing_normals.hpp"
#include "scene_mending/unusable_normals.hpp"
#include "scene_mending/vertex_expansion.hpp"

#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>

#include <new>
#include <set>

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

std::optional<aiReturn> run_pipeline(const run_context& run, const library_progress& progress) {
    Assimp::Importer importer;
    auto* model_files = new model_folder_io(run);
    importer.SetIOHandler(model_files);
    const std::optional<gltf_facts> facts = rewrite_for_the_importer(run.in_filename, *model_files);
    if (!facts || !is_gltf_document(*facts)) return std::nullopt;
    if (read_model(importer, run.in_filename) == nullptr || !has_root_node(importer.GetScene()))
        return std::nullopt;
    aiScene& scene = *importer.GetOrphanedScene();  // ours to change; released when the process ends
    progress.imported();
    if (!has_meshes(scene)) return aiReturn_FAILURE;

    for (const scene_mend mend : scene_mends) mend(scene);

    const std::set<file_identity> own_files = model_file_identities(run, facts->file_uris);
    Assimp::Exporter exporter;
    auto* output = new staged_output_io(progress.make_output_file);
    output->keep_untouched(own_files);
    auto* mtl_amending = new mtl_amending_io(output, run.outputs.mtl_path());  // owns output
    exporter.SetIOHandler(mtl_amending);

    material_plan materials = plan_materials(scene, run);
    image_file_names image_names(run.outputs, own_files);
    try {
        if (!write_images(scene, *facts, run, materials, image_names, *output)) return aiReturn_FAILURE;
    } catch (const std::bad_alloc&) {
        return aiReturn_OUTOFMEMORY;
    }
    mtl_amending->add_statements(mtl_statements(scene, materials));
    name_textures(scene, materials);

    offer_scene_to_the_exporter(scene);  // not read after this: the exporter may take it as its copy
    const aiReturn result = exporter.Export(&scene, obj_format_id, run.outputs.obj_path(), 0);
    return result == aiReturn_SUCCESS && !output->sync_and_close() ? aiReturn_FAILURE : result;
}
