#include "options.hpp"

#include "gltf2obj.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace {

// A program started with standard input, output or error closed would hand those numbers to the next
// files it opens (the library's report channel among them), and whatever writes to "standard output"
// would then write into them. Each closed one is pointed at /dev/null before anything is opened.
void open_closed_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0) continue;
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

}  // namespace

// The exit status is the conversion's outcome: 0 converted, 1 a name rejected, 2 import failed,
// 3 export failed. An option error alone does not change it.
int main(int argc, char* argv[]) {
    open_closed_standard_descriptors();
    parse_options(argc, argv);
    const std::string in_filename = g_import_file;
    const std::string out_filename = g_export_file;
    return static_cast<int>(gltf2obj(in_filename, out_filename));
}
