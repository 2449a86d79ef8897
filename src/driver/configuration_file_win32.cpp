#include "configuration_file.hpp"

#include "win32/wide_names.hpp"

#include <filesystem>

std::ifstream open_configuration_file(const std::string& name) {
    const std::wstring wide = long_path(name);
    if (wide.empty()) return std::ifstream();
    return std::ifstream(std::filesystem::path(wide));
}
