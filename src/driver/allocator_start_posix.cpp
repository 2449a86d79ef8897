// mimalloc reserves address space in 32 MiB segments, even for a program's first small allocation. Under an
// address-space limit (`ulimit -v`) that leaves less than that after the libraries are loaded, its malloc
// returns null, and the libraries' static constructors (libdraco's, loaded with Assimp) use the null before
// main: the run dies with SIGSEGV and prints nothing. This entry of the executable's pre-initialisation
// array runs before any library's constructor; when the allocator cannot start, it ends the run as one that
// ran out of memory while reading the model ends.

#include "messages.hpp"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void end_run_without_memory() {
    const char* const line = gltf2obj_messages::import_failed;
    // Nothing else can be done here: the status still tells, whether or not the line is read.
    if (write(STDOUT_FILENO, line, std::strlen(line)) >= 0) (void)!write(STDOUT_FILENO, "\n", 1);
    _exit(2);
}

void end_run_when_the_allocator_cannot_start(int, char**, char**) {
    void* const first_allocation = std::malloc(1);
    if (first_allocation == nullptr) end_run_without_memory();
    std::free(first_allocation);
}

}  // namespace

using preinit_function = void (*)(int, char**, char**);
__attribute__((section(".preinit_array"), used)) const preinit_function gltf2obj_allocator_start_check =
    end_run_when_the_allocator_cannot_start;
