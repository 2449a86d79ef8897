/*
 * Converts the name to a prefixed UTF-16 path, then reads in binary mode, because text mode would
 * alter line-end bytes and so break UTF-16 content.
 */
#include "configuration_file.hpp"

#include "platform/win32/wide_names.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

std::optional<std::string> read_configuration_file(const std::string& name) {
    const std::wstring wide = long_path(name);
    if (wide.empty()) return std::nullopt;
    std::ifstream file(std::filesystem::path(wide), std::ios::binary);
    if (!file) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
