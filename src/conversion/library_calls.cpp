#include "library_calls.hpp"

#include "gltf_input/gltf_facts.hpp"
#include "gltf_input/import_steps.hpp"
#include "gltf_input/model_folder_io.hpp"
#include "scene_mending/instance_transforms.hpp"
#include "scene_mending/morph_targets.hpp"
#include "scene_mending/node_metadata.hpp"
#include "scene_mending/texture_paths.hpp"
#include "scene_mending/vertex_expansion.hpp"

#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>

namespace {

constexpr char obj_format_id[] = "obj";

// Assimp's glTF 1.0 reader returns a scene without a root node for a file without a scene, and its
// exporter's scene copy then aborts: such a scene was not read.
bool has_root_node(const aiScene* scene) {
    return scene->mRootNode != nullptr;
}

// An OBJ without geometry is no conversion. The exporter used to refuse such a scene only by accident
// (its normals step throws on it), which the vertex-expansion answer below takes away.
bool has_meshes(const aiScene& scene) {
    return scene.mNumMeshes > 0;
}

}  // namespace

std::optional<aiReturn> import_and_export(const std::string& in_filename, const std::string& out_filename,
                                          const library_progress& progress) {
    const gltf_facts facts = read_gltf_facts(in_filename);
    if (has_attributes_assimp_misreads(facts)) return std::nullopt;

    Assimp::Importer importer;
    importer.SetIOHandler(new model_folder_io(in_filename));
    if (read_model(importer, in_filename) == nullptr || !has_root_node(importer.GetScene()))
        return std::nullopt;
    aiScene& scene = *importer.GetOrphanedScene();  // ours to change; released when the process ends
    progress.imported();
    if (!has_meshes(scene)) return aiReturn_FAILURE;

    // Hand the exporter only what OBJ can hold, in the form its writer gets right.
    drop_morph_targets(scene);
    drop_node_metadata(scene);
    correct_instance_normals_and_winding(scene);
    skip_needless_vertex_expansion(scene);

    Assimp::Exporter exporter;
    auto* output = new staged_output_io(progress.file_staged);
    exporter.SetIOHandler(output);
    rebase_external_textures(scene, in_filename, out_filename);  // first: the embedded ones are named next
    if (!write_embedded_textures(scene, facts.embedded_images, out_filename, *output))
        return aiReturn_FAILURE;
    const aiReturn result = exporter.Export(&scene, obj_format_id, out_filename, 0);
    return result == aiReturn_SUCCESS && !output->sync_and_close() ? aiReturn_FAILURE : result;
}
