// The two library calls the converter is built around, and nothing else: the reference that the
// converter's output and speed are compared with.
//   bare_calls IN.gltf OUT.obj   exit status 0 when Export returned success
#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>

int main(int argc, char* argv[]) {
    if (argc != 3) return 64;
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(argv[1], 0x800B);
    if (scene == nullptr) return 2;
    Assimp::Exporter exporter;
    return exporter.Export(scene, "obj", argv[2], 0) == aiReturn_SUCCESS ? 0 : 3;
}
