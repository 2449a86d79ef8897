/*
 * Gathers the identities of the model and of the files its URIs open, passing over whatever yields
 * none.
 */
#include "gltf_input/model_files.hpp"

#include "gltf_input/model_folder_io.hpp"

std::set<file_identity> model_file_identities(const run_context& run, const std::vector<std::string>& uris) {
    std::set<file_identity> files;
    if (const auto model = identity_of(run.model_file)) files.insert(*model);
    // Without an open folder, no URI can be looked up.
    if (!run.model_folder.is_open()) return files;
    for (const std::string& uri : uris)
        if (const auto file = identity_of(open_referenced_file(run.model_folder, uri))) files.insert(*file);
    return files;
}
