#pragma once
// The names of one conversion's outputs, worked out once from the OBJ's name: where they go, what the MTL
// and the images are called, and which names the converter lets the library's process ask for (POSIX) or
// announce (Windows), so that a takeover of that process can write no other file.

#include <set>
#include <string>

class output_names {
public:
    explicit output_names(const std::string& out_filename);

    const std::string& obj_path() const { return obj_path_; }
    // The MTL the writer writes beside the OBJ: the OBJ's name with ".mtl" for ".obj".
    const std::string& mtl_path() const { return mtl_path_; }
    // The output's folder as written in front of a name in it.
    const std::string& folder_prefix() const { return folder_prefix_; }
    // The OBJ's name without ".obj": every image beside it begins with it and '_'.
    const std::string& stem() const { return stem_; }
    // The file names the material library being replaced refers to, read when the run began.
    const std::set<std::string>& earlier_images() const { return earlier_images_; }

    // Whether `path` may be an output of the conversion: the OBJ, its MTL, or an image beside them whose
    // name begins with the OBJ's stem and '_' (as much of them as a name of the longest length leaves room
    // for). An image replaces an existing file (`may_replace`) only when the material library being
    // replaced names it.
    bool allow(const std::string& path, bool may_replace) const;

private:
    std::string obj_path_;
    std::string mtl_path_;
    std::string folder_prefix_;
    std::string obj_name_;
    std::string mtl_name_;
    std::string stem_;
    std::set<std::string> earlier_images_;
};

// The file names the material library `mtl_path` refers to: the rest of each map_*, bump, disp, decal, refl
// or norm line, as the OBJ writer writes them (a name, without options). Empty when it cannot be read.
std::set<std::string> names_in_material_library(const std::string& mtl_path);
