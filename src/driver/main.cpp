#include "options.hpp"

#include "gltf2obj.hpp"
#include "standard_descriptors.hpp"

// The exit status is the conversion's outcome: 0 converted, 1 a name rejected, 2 import failed,
// 3 export failed. An option error alone does not change it.
int main(int argc, char* argv[]) {
    open_closed_standard_descriptors();
    parse_options(argc, argv);
    const std::string in_filename = g_import_file;
    const std::string out_filename = g_export_file;
    return static_cast<int>(gltf2obj(in_filename, out_filename));
}
