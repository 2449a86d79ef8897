// Takes the place of the converter's reading of the model, for the build of the converter that its
// shortcuts are compared with: every model is read with the full 0x800B (CalcTangentSpace,
// JoinIdenticalVertices, Triangulate, SortByPType), as the bare library calls read it.
#include "gltf_input/import_steps.hpp"

#include <assimp/Importer.hpp>

const aiScene* read_model(Assimp::Importer& importer, const std::string& path) {
    return importer.ReadFile(path, 0x800B);
}
