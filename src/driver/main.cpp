#include "native_text.hpp"
#include "options.hpp"
#include "standard_streams.hpp"

#include "gltf2obj.hpp"
#include "isolation/isolated_run.hpp"

// The exit status is the conversion's outcome: 0 converted, 1 a name rejected, 2 import failed,
// 3 export failed. An option error alone does not change it.
int main(int argc, char* argv[]) {
    if (started_as_library_process()) return gltf2obj_library_process();
    open_closed_standard_streams();
    parse_options(command_line_arguments(argc, argv));
    const std::string in_filename = g_import_file;
    const std::string out_filename = g_export_file;
    return static_cast<int>(gltf2obj(in_filename, out_filename));
}
