// Replaces the converter's choice of import steps, for the build of the converter that the shortcuts are
// compared with: every model is read with the full 0x800B (CalcTangentSpace, JoinIdenticalVertices,
// Triangulate, SortByPType), as the bare library calls read it.
#include "gltf_input/import_steps.hpp"

unsigned int import_steps_for(const gltf_facts&) {
    return 0x800B;
}
