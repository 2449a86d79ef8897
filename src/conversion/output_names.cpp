/*
 * Derives the names of a conversion's outputs from the OBJ's path and decides which paths may be
 * written. The constructor also reads the existing MTL, so it must run before that file is
 * replaced; later checks use the image names found then.
 */
#include "output_names.hpp"

#include "platform/confined_open.hpp"
#include "platform/file_paths.hpp"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace {

// The name ends in ".obj": the name checks let no other through.
std::string without_obj_extension(const std::string& name) {
    return name.substr(0, name.size() - 4);
}

}  // namespace

// Members initialize in declaration order, which matters: mtl_name_ and earlier_images_ need
// mtl_path_, and stem_ needs obj_name_.
output_names::output_names(const std::string& out_filename)
    : obj_path_(out_filename),
      mtl_path_(without_obj_extension(out_filename) + ".mtl"),
      folder_prefix_(folder_prefix_of(out_filename)),
      obj_name_(file_name_of(out_filename)),
      mtl_name_(file_name_of(mtl_path_)),
      stem_(without_obj_extension(obj_name_)),
      earlier_images_(names_in_material_library(mtl_path_)) {}

bool output_names::allow(const std::string& path, bool may_replace) const {
    // In the output's folder itself, as the platform separates names.
    if (folder_prefix_of(path) != folder_prefix_) return false;
    const std::string name = path.substr(folder_prefix_.size());
    // System calls stop at a NUL, so the file opened would not be the name checked.
    if (name.empty() || name.find('\0') != std::string::npos) return false;
    if (name == obj_name_ || name == mtl_name_) return true;
    // The suffix of a name of the longest length is "-999.jpeg" at most, and it is cut between UTF-8
    // characters.
    const std::string image_prefix = stem_ + "_";
    // The suffix's 9 bytes plus up to 3 lost to a UTF-8 cut fit in the 16. For the stem "chair"
    // all 6 bytes of "chair_" are needed, and at least one more must follow.
    const std::size_t needed = std::min(image_prefix.size(), longest_file_name() - 16);
    if (name.size() <= needed || name.compare(0, needed, image_prefix, 0, needed) != 0) return false;
    return !may_replace || earlier_images_.count(name) != 0;
}

std::set<std::string> names_in_material_library(const std::string& mtl_path) {
    std::set<std::string> names;
    const opened_file file = open_regular_file(mtl_path);
    if (!file.is_open()) return names;
    std::string text;
    char buffer[65536];
    // A read error ends the loop like the end of the file, leaving fewer names and so fewer
    // replaceable images.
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
        // Takes the rest of the line, so "map_Kd chair seat.png" gives "chair seat.png"; the
        // trimming below also drops a CR.
        std::getline(words >> std::ws, name);
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
        if (!name.empty()) names.insert(name);
    }
    return names;
}
