#include "gltf2obj.hpp"

#include "messages.hpp"
#include "name_checks.hpp"

#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <iostream>

namespace {

// 0x800B: tangents, joined vertices, triangles only, meshes sorted by primitive type.
constexpr unsigned int import_flags = aiProcess_CalcTangentSpace | aiProcess_JoinIdenticalVertices |
                                      aiProcess_Triangulate | aiProcess_SortByPType;
constexpr char obj_format_id[] = "obj";

conversion_outcome report(const char* line, conversion_outcome outcome) {
    std::cout << line << std::endl;
    return outcome;
}

}  // namespace

conversion_outcome gltf2obj(const std::string& in_filename, const std::string& out_filename) {
    if (const char* rejection = file_name_rejection(in_filename, out_filename))
        return report(rejection, conversion_outcome::name_rejected);

    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(in_filename, import_flags);
    if (scene == nullptr) return report(gltf2obj_messages::import_failed, conversion_outcome::import_failed);

    Assimp::Exporter exporter;
    const aiReturn result = exporter.Export(scene, obj_format_id, out_filename, 0);
    return report(export_result_line(result), result == aiReturn_SUCCESS ? conversion_outcome::converted
                                                                         : conversion_outcome::export_failed);
}
