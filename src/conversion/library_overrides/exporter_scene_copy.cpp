// Answers Assimp's Exporter::Export making a deep copy of the whole scene before every export, so that
// its preparation steps never change the caller's scene: a second allocation of every vertex array and of
// every face's indices, which at a million triangles costs about half a second and 50 MB.
//
// This program defines SceneCombiner::CopyScene, which the exporter calls through the dynamic linker, so
// that the call binds here. When the scene to copy is the one this program offered (its own, which
// nothing reads after the export), the exporter gets that scene itself as its copy, prepares it and
// deletes it when done. Any other scene is copied by the library's own CopyScene, found with
// dlsym(RTLD_NEXT). The exporter reads the same data either way, so the output is the same.
//
// Linked with a static Assimp (GLTF2OBJ_ASSIMP_SUBSET, and on Windows), the exporter's call is bound by
// the linker instead: `--wrap` sends it to __wrap_ and the library's own function is __real_.
#include "library_overrides/exporter_scene.hpp"

#include <assimp/SceneCombiner.h>
#ifndef GLTF2OBJ_STATIC_ASSIMP
#include <dlfcn.h>
#endif

#include <cstdlib>

#ifdef GLTF2OBJ_COUNT_INTERPOSED_CALLS
#include "library_overrides/interposed_call_counts.hpp"
std::size_t scene_copies_asked_here = 0;
#endif

#ifdef GLTF2OBJ_STATIC_ASSIMP
extern "C" void __real__ZN6Assimp13SceneCombiner9CopySceneEPP7aiScenePKS1_b(aiScene**, const aiScene*, bool);
#endif

namespace {

#ifdef GLTF2OBJ_STATIC_ASSIMP
void library_copy_scene(aiScene** dest, const aiScene* source, bool allocate) {
    __real__ZN6Assimp13SceneCombiner9CopySceneEPP7aiScenePKS1_b(dest, source, allocate);
}
#else
constexpr char copy_scene_symbol[] = "_ZN6Assimp13SceneCombiner9CopySceneEPP7aiScenePKS1_b";
using copy_scene_function = void (*)(aiScene**, const aiScene*, bool);

// The library's own CopyScene, which this program's definition hides.
void library_copy_scene(aiScene** dest, const aiScene* source, bool allocate) {
    static const auto found = reinterpret_cast<copy_scene_function>(dlsym(RTLD_NEXT, copy_scene_symbol));
    if (found == nullptr) std::abort();  // a library without it could not have linked this program
    found(dest, source, allocate);
}
#endif

void take_or_copy_scene(aiScene** dest, const aiScene* source, bool allocate) {
#ifdef GLTF2OBJ_COUNT_INTERPOSED_CALLS
    ++scene_copies_asked_here;
#endif
    if (dest != nullptr && allocate) {
        if (aiScene* offered = take_offered_scene(source)) {
            *dest = offered;
            return;
        }
    }
    library_copy_scene(dest, source, allocate);
}

}  // namespace

#ifdef GLTF2OBJ_STATIC_ASSIMP
extern "C" void __wrap__ZN6Assimp13SceneCombiner9CopySceneEPP7aiScenePKS1_b(aiScene** dest,
                                                                            const aiScene* source,
                                                                            bool allocate) {
    take_or_copy_scene(dest, source, allocate);
}
#else
void Assimp::SceneCombiner::CopyScene(aiScene** dest, const aiScene* source, bool allocate) {
    take_or_copy_scene(dest, source, allocate);
}
#endif
