/*
 * Reads the whole file in binary mode; an empty file gives an empty string, not nothing.
 */
#include "configuration_file.hpp"

#include <fstream>
#include <iterator>

std::optional<std::string> read_configuration_file(const std::string& name) {
    std::ifstream file(name, std::ios::binary);
    if (!file) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
