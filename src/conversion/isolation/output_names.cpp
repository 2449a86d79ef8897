#include "isolation/output_names.hpp"

#include "platform/file_paths.hpp"
#include "materials/image_names.hpp"
#include "output/mtl_additions.hpp"

#include <algorithm>

output_names::output_names(const std::string& out_filename)
    : folder_prefix_(folder_prefix_of(out_filename)),
      obj_name_(file_name_of(out_filename)),
      mtl_name_(file_name_of(mtl_path_beside(out_filename))),
      image_prefix_(obj_name_.substr(0, obj_name_.size() - 4) + "_"),  // the name ends in ".obj"
      earlier_images_(names_in_material_library(mtl_path_beside(out_filename))) {}

bool output_names::allow(const std::string& path, bool may_replace) const {
    // In the output's folder itself, as the platform separates names.
    if (folder_prefix_of(path) != folder_prefix_) return false;
    const std::string name = path.substr(folder_prefix_.size());
    if (name.empty() || name.find('\0') != std::string::npos) return false;
    if (name == obj_name_ || name == mtl_name_) return true;
    // The suffix of a name of the longest length is "-999.jpeg" at most, and it is cut between UTF-8
    // characters.
    const std::size_t needed = std::min(image_prefix_.size(), longest_file_name() - 16);
    if (name.size() <= needed || name.compare(0, needed, image_prefix_, 0, needed) != 0) return false;
    return !may_replace || earlier_images_.count(name) != 0;
}
