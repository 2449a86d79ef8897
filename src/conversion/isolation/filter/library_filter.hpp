#pragma once
// The seccomp filter of the library's process, compiled with libseccomp when the program is built
// (make_library_filter.cpp) and loaded by confinement_linux.cpp.

#include <cstdint>

// Where the filter compares a signal's target with the process's own id, it holds this value, which no
// process id reaches (the kernel's largest is 2^22); the id is put in when the filter is loaded.
constexpr std::uint32_t self_placeholder = 0x7FFFFFF0;
