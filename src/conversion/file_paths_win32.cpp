#include "file_paths.hpp"

#include "win32/wide_names.hpp"

#include <windows.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Separators are looked for in the UTF-16 form: in a double-byte code page the second byte of a character
// may be the byte of '\'.
std::size_t last_separator(const std::wstring& path) {
    return path.find_last_of(L"/\\");
}

fs::path absolute_folder_of(const std::wstring& file) {
    const fs::path folder = fs::path(file).parent_path();
    return fs::absolute(folder.empty() ? fs::path(L".") : folder).lexically_normal();
}

}  // namespace

// As the importer splits it, byte by byte, so that the prefix is the one it writes in front of a URI.
std::string folder_prefix_of(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

std::string folder_of(const std::string& path) {
    const std::wstring wide = wide_from(path, CP_ACP);
    const std::size_t separator = last_separator(wide);
    if (separator == std::wstring::npos) return ".";
    if (separator == 0) return path.substr(0, 1);
    return narrow_from(wide.substr(0, separator), CP_ACP);
}

std::string file_name_of(const std::string& path) {
    const std::wstring wide = wide_from(path, CP_ACP);
    const std::size_t separator = last_separator(wide);
    return separator == std::wstring::npos ? path : narrow_from(wide.substr(separator + 1), CP_ACP);
}

// A folder entry holds 255 UTF-16 units; no character of a code page takes fewer bytes than units.
std::size_t longest_file_name() {
    return 255;
}

std::string relative_to_output(const std::string& in_filename, const std::string& inside,
                               const std::string& out_filename) {
    const std::wstring model = wide_from(in_filename, CP_ACP);
    const std::wstring obj = wide_from(out_filename, CP_ACP);
    const std::wstring name = wide_from(inside, CP_UTF8);
    if (model.empty() || obj.empty() || name.empty()) return inside;
    const fs::path relative = (absolute_folder_of(model) / name)
                                  .lexically_normal()
                                  .lexically_relative(absolute_folder_of(obj));
    if (relative.empty()) return inside;
    const std::string written = narrow_from(relative.generic_wstring(), CP_UTF8);
    return written.empty() ? inside : written;
}
