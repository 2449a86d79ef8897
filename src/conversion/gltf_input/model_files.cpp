#include "gltf_input/model_files.hpp"

#include "gltf_input/model_folder_io.hpp"

std::set<file_identity> model_file_identities(const std::string& in_filename,
                                              const std::vector<std::string>& uris) {
    std::set<file_identity> files;
    if (const auto model = identity_of(open_regular_file(in_filename))) files.insert(*model);
    const opened_file folder = open_folder_of(in_filename);
    if (!folder.is_open()) return files;
    for (const std::string& uri : uris)
        if (const auto file = identity_of(open_referenced_file(folder, uri))) files.insert(*file);
    return files;
}
