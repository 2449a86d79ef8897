#include "materials/image_names.hpp"

#include "platform/file_paths.hpp"
#include "gltf_input/model_files.hpp"

#include <algorithm>
#include <cctype>
#include <sstream>

std::set<std::string> names_in_material_library(const std::string& mtl_path) {
    std::set<std::string> names;
    const opened_file file = open_regular_file(mtl_path);
    if (!file.is_open()) return names;
    std::string text;
    char buffer[65536];
    for (std::size_t got = 0; (got = read_at(file, buffer, sizeof buffer, text.size())) > 0;)
        text.append(buffer, got);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        if (keyword.rfind("map_", 0) != 0 && keyword != "bump" && keyword != "disp" && keyword != "decal" &&
            keyword != "refl" && keyword != "norm")
            continue;
        std::string name;
        std::getline(words >> std::ws, name);
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
        if (!name.empty()) names.insert(name);
    }
    return names;
}

namespace {

// The length of the longest beginning of `name` of at most `limit` bytes that ends between two characters
// of UTF-8: a name cut inside a character is no name on Windows, where names are UTF-8 turned into UTF-16.
std::size_t whole_characters_within(const std::string& name, std::size_t limit) {
    std::size_t length = std::min(name.size(), limit);
    while (length > 0 && length < name.size() && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
        --length;
    return length;
}

}  // namespace

image_file_names::image_file_names(const std::string& out_filename, const std::string& in_filename,
                                   const std::vector<std::string>& model_file_uris)
    : folder_prefix_(folder_prefix_of(out_filename)),
      model_files_(model_file_identities(in_filename, model_file_uris)),
      previous_output_(names_in_material_library(out_filename.substr(0, out_filename.size() - 4) + ".mtl")) {}

std::optional<image_file_names::choice> image_file_names::choose(const std::string& base,
                                                                 const std::string& extension) {
    for (unsigned int attempt = 0; attempt < 1000; ++attempt) {
        const std::string suffix = (attempt == 0 ? "" : "-" + std::to_string(attempt)) + extension;
        // The stem of an output name near the longest legal name is shortened to leave room for the suffix.
        const std::size_t room =
            longest_file_name() - std::min<std::size_t>(longest_file_name(), suffix.size());
        const std::string name = base.substr(0, whole_characters_within(base, room)) + suffix;
        if (!chosen_.insert(name).second) continue;
        const path_status status = status_of(folder_prefix_ + name);
        if (status.kind == file_kind::missing) return choice{name, false};
        if (status.kind == file_kind::regular && status.identity && previous_output_.count(name) != 0 &&
            model_files_.count(*status.identity) == 0)
            return choice{name, true};
    }
    return std::nullopt;
}
