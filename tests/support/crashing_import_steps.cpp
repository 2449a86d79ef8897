// Takes the place of the converter's reading of the model in a build whose library calls crash on cue,
// so that a crash inside the library's process can be shown end to end on any platform: a model whose name
// holds "abort" aborts, one whose name holds "overflow" recurses until its stack overflows (the folders'
// names count too), one whose file name holds "hang" never ends (its folders' names do not: a user's name
// may hold it); any other model is read as the bare library calls read it.
#include "gltf_input/import_steps.hpp"

#include <assimp/Importer.hpp>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

unsigned int recurse(unsigned int depth) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    if (depth == UINT_MAX) return 0;  // never: the stack ends long before
    return recurse(depth + 1) + static_cast<unsigned int>(frame[0]);
}

}  // namespace

const aiScene* read_model(Assimp::Importer& importer, const std::string& path) {
    if (path.find("abort") != std::string::npos) std::abort();
    if (path.find("overflow") != std::string::npos && recurse(0) != 0) return nullptr;
    const std::string file_name = path.substr(path.find_last_of("/\\") + 1);
    while (file_name.find("hang") != std::string::npos) std::this_thread::sleep_for(std::chrono::seconds(1));
    return importer.ReadFile(path, 0x800B);
}
