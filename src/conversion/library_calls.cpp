#include "library_calls.hpp"

#include "model_folder_io.hpp"

#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

namespace {

// 0x800B: tangents, joined vertices, triangles only, meshes sorted by primitive type.
constexpr unsigned int import_flags = aiProcess_CalcTangentSpace | aiProcess_JoinIdenticalVertices |
                                      aiProcess_Triangulate | aiProcess_SortByPType;
constexpr char obj_format_id[] = "obj";

// Assimp's glTF 1.0 reader returns a scene without a root node for a file without a scene, and its
// exporter's scene copy then aborts: such a scene was not read.
bool has_root_node(const aiScene* scene) {
    return scene->mRootNode != nullptr;
}

}  // namespace

std::optional<aiReturn> import_and_export(const std::string& in_filename, const std::string& out_filename,
                                          const library_progress& progress) {
    Assimp::Importer importer;
    importer.SetIOHandler(new model_folder_io(in_filename));
    const aiScene* scene = importer.ReadFile(in_filename, import_flags);
    if (scene == nullptr || !has_root_node(scene)) return std::nullopt;
    progress.imported();

    Assimp::Exporter exporter;
    auto* output = new staged_output_io(progress.file_staged);
    exporter.SetIOHandler(output);
    const aiReturn result = exporter.Export(scene, obj_format_id, out_filename, 0);
    return result == aiReturn_SUCCESS && !output->all_written() ? aiReturn_FAILURE : result;
}
