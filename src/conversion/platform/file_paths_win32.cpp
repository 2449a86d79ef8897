#include "platform/file_paths.hpp"

#include "platform/win32/wide_names.hpp"

#include <windows.h>

#include <cwctype>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::size_t last_separator(const std::wstring& path) {
    return path.find_last_of(L"/\\");
}

// The drive letter in upper case: "c:\m" and "C:\o" are on one drive, and a relative name leads between
// them.
fs::path absolute_folder_of(const std::wstring& file) {
    const fs::path folder = fs::path(file).parent_path();
    std::error_code error;
    std::wstring full =
        fs::absolute(folder.empty() ? fs::path(L".") : folder, error).lexically_normal().wstring();
    if (error) return {};
    if (full.size() >= 2 && full[1] == L':') full[0] = static_cast<wchar_t>(std::towupper(full[0]));
    return fs::path(full);
}

}  // namespace

// As the importer splits it, byte by byte, so that the prefix is the one it writes in front of a URI. No
// byte of a UTF-8 character but '/' and '\' themselves is a separator's.
std::string folder_prefix_of(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

std::string folder_of(const std::string& path) {
    const std::wstring wide = wide_name(path);
    const std::size_t separator = last_separator(wide);
    if (separator == std::wstring::npos) return ".";
    if (separator == 0) return path.substr(0, 1);
    return narrow_from(wide.substr(0, separator), CP_UTF8);
}

std::string file_name_of(const std::string& path) {
    const std::wstring wide = wide_name(path);
    const std::size_t separator = last_separator(wide);
    return separator == std::wstring::npos ? path : narrow_from(wide.substr(separator + 1), CP_UTF8);
}

// A folder entry holds 255 UTF-16 units; no character takes fewer UTF-8 bytes than UTF-16 units.
std::size_t longest_file_name() {
    return 255;
}

// A relative name cannot lead to another drive or network share: there the MTL names the image by its
// absolute path, "D:/models/duck.png", which any reader on this machine opens wherever the MTL is.
std::string relative_to_output(const std::string& in_filename, const std::string& inside,
                               const std::string& out_filename) {
    const std::wstring model = wide_name(in_filename);
    const std::wstring obj = wide_name(out_filename);
    const std::wstring name = wide_name(inside);
    if (model.empty() || obj.empty() || name.empty()) return inside;
    const fs::path model_folder = absolute_folder_of(model);
    const fs::path obj_folder = absolute_folder_of(obj);
    if (model_folder.empty() || obj_folder.empty()) return inside;
    const fs::path image = (model_folder / name).lexically_normal();
    fs::path written = image.lexically_relative(obj_folder);
    if (written.empty()) written = image;
    const std::string text = narrow_from(written.generic_wstring(), CP_UTF8);
    return text.empty() ? inside : text;
}
