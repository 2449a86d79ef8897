#pragma once
// A staged file's names as the *at system calls take them: beneath the output folder the run opened once,
// when the file is in it, else as whole names from the current folder.

#include "output/staged_file.hpp"
#include "platform/file_paths.hpp"

#include <fcntl.h>

#include <string>

inline int at_folder(native_file folder) {
    return folder != no_native_file ? folder : AT_FDCWD;
}

inline std::string name_in(native_file folder, const std::string& path) {
    return folder != no_native_file ? file_name_of(path) : path;
}
