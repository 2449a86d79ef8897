/*
 * Passes names through as unchanged bytes; the argument list skips the program's name and is empty
 * when `argc` is 0 or 1.
 */
#include "native_text.hpp"

std::vector<std::string> command_line_arguments(int argc, const char* const argv[]) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

std::string names_from_local_text(const std::string& bytes) {
    return bytes;
}

std::string console_text(const std::string& names) {
    return names;
}
