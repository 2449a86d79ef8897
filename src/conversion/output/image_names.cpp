/*
 * Picks file names for images written into the output folder, so that no file the user made and
 * none of the model's own is overwritten. Construction gathers the evidence: the identities of the
 * model's files, and the names that the material library already at the output path refers to. It
 * must therefore happen before that library is written anew. Each call of choose then tests
 * candidates against this evidence, the disk and the names it tried earlier.
 */
#include "output/image_names.hpp"

#include "gltf_input/confined_open.hpp"
#include "gltf_input/model_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The file names a material library refers to: the rest of each map_*, bump, disp, decal, refl or norm line,
// as the OBJ writer writes them (a name, without options).
std::set<std::string> names_in_material_library(const std::string& mtl_path) {
    std::set<std::string> names;
    const int fd = open_regular_file(mtl_path);
    if (fd < 0) return names;
    std::string text;
    char buffer[65536];
    ssize_t got = 0;
    // A read interrupted by a signal returns -1 with EINTR and is tried again; another error ends
    // the loop, keeping the text read so far.
    while ((got = read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0) text.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        if (keyword.rfind("map_", 0) != 0 && keyword != "bump" && keyword != "disp" && keyword != "decal" &&
            keyword != "refl" && keyword != "norm")
            continue;
        std::string name;
        // The rest of the line is taken whole because a name may hold spaces: "map_Kd my wood.png"
        // gives "my wood.png".
        std::getline(words >> std::ws, name);
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
        if (!name.empty()) names.insert(name);
    }
    return names;
}

}  // namespace

image_file_names::image_file_names(const std::string& out_filename, const std::string& in_filename,
                                   const std::vector<std::string>& model_file_uris)
    : folder_(fs::path(out_filename).parent_path()),
      model_files_(model_file_identities(in_filename, model_file_uris)),
      previous_output_(names_in_material_library(out_filename.substr(0, out_filename.size() - 4) + ".mtl")) {}

std::optional<image_file_names::choice> image_file_names::choose(const std::string& base,
                                                                 const std::string& extension) {
    for (unsigned int attempt = 0; attempt < 1000; ++attempt) {
        const std::string suffix = (attempt == 0 ? "" : "-" + std::to_string(attempt)) + extension;
        // The stem of an output name near the longest legal name is shortened to leave room for the suffix.
        const std::string name =
            base.substr(0, std::min(base.size(), NAME_MAX - std::min<std::size_t>(NAME_MAX, suffix.size()))) +
            suffix;
        // A name stays in the set even when it is rejected below, so later calls skip it without
        // looking at the disk.
        if (!chosen_.insert(name).second) continue;
        struct stat info {};
        // lstat does not follow a symbolic link, so a link fails the regular file test below and
        // its target is never chosen for replacement.
        if (lstat((folder_ / name).c_str(), &info) != 0) {
            if (errno == ENOENT) return choice{name, false};
            continue;
        }
        // The model's files are compared by device and inode, which also recognises one reached
        // through another path or a hard link.
        if (S_ISREG(info.st_mode) && previous_output_.count(name) != 0 &&
            model_files_.count({info.st_dev, info.st_ino}) == 0)
            return choice{name, true};
    }
    return std::nullopt;
}
