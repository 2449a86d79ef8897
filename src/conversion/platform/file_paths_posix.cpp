/*
 * Splits names at '/' as text and works out relative names without resolving links: both folders
 * are made absolute against the current folder and normalized first, so that they can be compared
 * part by part.
 */
#include "platform/file_paths.hpp"

#include <climits>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

fs::path absolute_folder_of(const std::string& file) {
    const fs::path folder = fs::path(file).parent_path();
    return fs::absolute(folder.empty() ? fs::path(".") : folder).lexically_normal();
}

}  // namespace

std::string folder_prefix_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// "out/m.obj" gives "out", but "/m.obj" gives "/", as cutting before that slash would leave an
// empty name.
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string file_name_of(const std::string& path) {
    return fs::path(path).filename().string();
}

std::size_t longest_file_name() {
    return NAME_MAX;
}

std::string relative_to_output(const std::string& in_filename, const std::string& inside,
                               const std::string& out_filename) {
    // From "m/a.gltf" and "t/d.png" to "o/a.obj" this gives "../m/t/d.png".
    const fs::path relative = (absolute_folder_of(in_filename) / inside)
                                  .lexically_normal()
                                  .lexically_relative(absolute_folder_of(out_filename));
    return relative.empty() ? inside : relative.string();
}
