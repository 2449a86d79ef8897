#include "gltf_input/model_files.hpp"

#include "gltf_input/confined_open.hpp"
#include "gltf_input/model_folder_io.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace {

std::optional<file_identity> identity_of(int fd) {
    struct stat info {};
    std::optional<file_identity> identity;
    if (fd >= 0 && fstat(fd, &info) == 0) identity = file_identity{info.st_dev, info.st_ino};
    if (fd >= 0) close(fd);
    return identity;
}

}  // namespace

std::set<file_identity> model_file_identities(const std::string& in_filename,
                                              const std::vector<std::string>& uris) {
    std::set<file_identity> files;
    if (const auto model = identity_of(open_regular_file(in_filename))) files.insert(*model);
    const int folder_fd = open_folder_of(in_filename);
    if (folder_fd < 0) return files;
    for (const std::string& uri : uris)
        if (const auto file = identity_of(open_referenced_file(folder_fd, uri))) files.insert(*file);
    close(folder_fd);
    return files;
}
