#include "gltf_input/import_steps.hpp"

#include "gltf_input/gltf_facts.hpp"

#include <assimp/postprocess.h>

namespace {

constexpr unsigned int steps_the_obj_shows = aiProcess_Triangulate | aiProcess_SortByPType;
constexpr unsigned int full_steps =
    aiProcess_CalcTangentSpace | aiProcess_JoinIdenticalVertices | steps_the_obj_shows;  // 0x800B

}  // namespace

unsigned int import_steps_for(const gltf_facts& facts) {
    return facts.every_primitive_has_normals ? steps_the_obj_shows : full_steps;
}
