#include "materials/image_names.hpp"

#include "platform/file_paths.hpp"

#include <assimp/IOStream.hpp>

#include <algorithm>
#include <utility>
#include <memory>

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

image_file_names::image_file_names(const output_names& outputs, std::set<file_identity> model_files)
    : folder_prefix_(outputs.folder_prefix()),
      model_files_(std::move(model_files)),
      previous_output_(outputs.earlier_images()) {}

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

bool image_file_names::write(Assimp::IOSystem& output, const choice& name, const void* data,
                             std::size_t size) const {
    const std::string path = folder_prefix_ + name.name;
    std::unique_ptr<Assimp::IOStream> file(output.Open(path.c_str(), name.replaces ? "wb" : "wbx"));
    return file != nullptr && file->Write(data, 1, size) == size;
}
