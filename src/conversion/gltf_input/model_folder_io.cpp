#include "gltf_input/model_folder_io.hpp"

#include <assimp/MemoryIOWrapper.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace {

std::string folder_prefix_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The path with every link and dot segment resolved, or "" when it does not exist.
std::string canonical(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

bool is_regular_file(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percent_decoded(const std::string& text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
            hex_digit(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

model_folder_io::model_folder_io(std::string model_path)
    : model_path_(std::move(model_path)),
      folder_prefix_(folder_prefix_of(model_path_)),
      canonical_folder_(canonical(folder_prefix_.empty() ? "." : folder_prefix_)) {
    if (!canonical_folder_.empty() && canonical_folder_.back() != '/') canonical_folder_ += '/';
}

std::string model_folder_io::with_decoded_uri(const std::string& path) const {
    // Only the URI is decoded, never the folder the importer put in front of it.
    const bool has_prefix = path.compare(0, folder_prefix_.size(), folder_prefix_) == 0;
    return has_prefix ? folder_prefix_ + percent_decoded(path.substr(folder_prefix_.size()))
                      : percent_decoded(path);
}

std::string model_folder_io::permitted_path(const std::string& path) const {
    if (path == model_path_) return path;
    if (canonical_folder_.empty()) return {};  // the model's folder could not be resolved
    // glTF writes URIs percent-encoded and the importer looks them up as written: a name that does not
    // exist is looked up decoded.
    std::string resolved = canonical(path);
    if (resolved.empty()) resolved = canonical(with_decoded_uri(path));
    const bool inside = resolved.compare(0, canonical_folder_.size(), canonical_folder_) == 0;
    return inside && is_regular_file(resolved) ? resolved : std::string();
}

void model_folder_io::serve_from_memory(const std::string& path, std::vector<unsigned char> bytes) {
    memory_files_[path] = std::move(bytes);
}

std::string model_folder_io::path_of_uri(const std::string& uri) const {
    return folder_prefix_ + uri;
}

bool model_folder_io::Exists(const char* path) const {
    if (memory_files_.count(path) != 0) return true;
    const std::string permitted = permitted_path(path);
    return !permitted.empty() && DefaultIOSystem::Exists(permitted.c_str());
}

Assimp::IOStream* model_folder_io::Open(const char* path, const char* mode) {
    if (const auto file = memory_files_.find(path); file != memory_files_.end())
        return new Assimp::MemoryIOStream(file->second.data(), file->second.size());
    const std::string permitted = permitted_path(path);
    if (permitted.empty()) return nullptr;
    return DefaultIOSystem::Open(permitted.c_str(), mode);
}
