#pragma once
// The folders of a batch and the models under the source folder.

#include <optional>
#include <string>
#include <vector>

struct batch_folders {
    std::string source_dir;  // absolute, links resolved
    std::string output_dir;  // absolute, links resolved as far as it exists; made when missing
};

// The folders the user named, checked: the source must be a folder and the output outside it (once links
// are resolved). On a refusal, `refusal` says why and nothing was made.
std::optional<batch_folders> checked_folders(const std::string& source_dir, const std::string& output_dir,
                                             std::string& refusal);

// The regular files under `source_dir` whose names end in ".gltf", as paths under it with '/' between
// their parts, in byte order; nothing when a folder cannot be read.
std::optional<std::vector<std::string>> models_under(const std::string& source_dir);
