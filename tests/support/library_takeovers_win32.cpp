// Shows that the calls the linker binds on Windows (`--wrap`) reach the program's own definitions from the
// libraries' own code, not only from this program's: the blocks Assimp's reader allocates, libstdc++'s
// operator new and the C runtime's malloc come from mimalloc (src/driver/allocator_win32.cpp), a block the
// C runtime allocated itself still goes back to it, and Assimp's exporter writes its numbers through the
// program's number text and asks the program's scene copy (src/conversion/library_overrides/). Built with
// the counters of those takeovers; prints each failed check and exits 1.
//   library_takeovers MODEL.gltf OUT.obj
#include "library_overrides/exporter_scene.hpp"
#include "library_overrides/interposed_call_counts.hpp"

#include <assimp/scene.h>
#ifdef GLTF2OBJ_MIMALLOC_TAKES_OVER
#include <mimalloc.h>
#endif
#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

int failures = 0;

void check(bool holds, const char* what) {
    if (holds) return;
    std::printf("failed: %s\n", what);
    ++failures;
}

#ifdef GLTF2OBJ_MIMALLOC_TAKES_OVER
void check_allocations_of_the_program_and_its_runtime() {
    void* const block = std::malloc(100);
    if (block != nullptr) std::memset(block, 1, 100);
    check(mi_is_in_heap_region(block), "malloc allocates from mimalloc");
    void* const grown = std::realloc(block, 1 << 20);
    check(mi_is_in_heap_region(grown), "realloc allocates from mimalloc");
    std::free(grown);
    void* const zeroed = std::calloc(10, 10);
    check(mi_is_in_heap_region(zeroed), "calloc allocates from mimalloc");
    std::free(zeroed);

    const auto object = std::make_unique<std::vector<int>>(1000);
    check(mi_is_in_heap_region(object.get()) && mi_is_in_heap_region(object->data()),
          "operator new allocates from mimalloc");
    struct alignas(64) cache_line {
        char bytes[64];
    };
    const auto aligned = std::make_unique<cache_line>();
    check(mi_is_in_heap_region(aligned.get()) && reinterpret_cast<std::uintptr_t>(aligned.get()) % 64 == 0,
          "over-aligned operator new allocates from mimalloc");
    const auto aligned_array = std::make_unique<cache_line[]>(3);
    check(mi_is_in_heap_region(aligned_array.get()), "over-aligned operator new[] allocates from mimalloc");
    const std::string text(1000, 'x');
    check(mi_is_in_heap_region(text.data()), "std::string allocates from mimalloc");

    // The C runtime's own allocation, freed by the program: back to the runtime's heap, no crash.
    char* const duplicate = _strdup("from the C runtime's heap");
    check(!mi_is_in_heap_region(duplicate), "_strdup allocates from the C runtime's heap");
    char* const longer = static_cast<char*>(std::realloc(duplicate, 4096));
    check(longer != nullptr && std::strcmp(longer, "from the C runtime's heap") == 0,
          "realloc keeps a C runtime block's bytes");
    std::free(longer);
}
#else
void check_allocations_of_the_program_and_its_runtime() {}  // the C runtime's heap serves them all
#endif

void check_the_librarys_calls(const char* model, const char* output) {
    Assimp::Importer importer;
    check(importer.ReadFile(model, 0x800B) != nullptr, "Assimp reads the model");
    aiScene* scene = importer.GetOrphanedScene();
    if (scene == nullptr) return;
#ifdef GLTF2OBJ_MIMALLOC_TAKES_OVER
    check(scene->mNumMeshes > 0 && mi_is_in_heap_region(scene->mMeshes[0]->mVertices),
          "Assimp's reader allocates from mimalloc");
#endif

    offer_scene_to_the_exporter(*scene);
    numbers_written_here = 0;
    scene_copies_asked_here = 0;
    Assimp::Exporter exporter;
    check(exporter.Export(scene, "obj", output) == aiReturn_SUCCESS, "Assimp exports the model");
    // three numbers per vertex position and normal, and the faces' indices
    check(numbers_written_here >= 9, "the exporter's numbers reach the program's number text");
    check(scene_copies_asked_here == 1, "the exporter's scene copy reaches the program's");
    aiScene* const not_taken = take_offered_scene(scene);
    check(not_taken == nullptr, "the exporter takes the offered scene as its copy");
    delete not_taken;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) return 64;
    check_allocations_of_the_program_and_its_runtime();
    check_the_librarys_calls(argv[1], argv[2]);
    return failures == 0 ? 0 : 1;
}
