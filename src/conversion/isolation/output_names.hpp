#pragma once
// The names the outputs of one conversion may have, as the converter checks what the library's process
// asks for (POSIX) or announces (Windows): a takeover of that process can then write no other file.

#include <set>
#include <string>

class output_names {
public:
    explicit output_names(const std::string& out_filename);

    // Whether `path` may be an output of the conversion: the OBJ, its MTL, or an image beside them whose
    // name begins with the OBJ's stem and '_' (as much of them as a name of the longest length leaves room
    // for). An image replaces an existing file (`may_replace`) only when the material library being
    // replaced names it.
    bool allow(const std::string& path, bool may_replace) const;

private:
    std::string folder_prefix_;  // the output's folder as written in front of a name in it
    std::string obj_name_;
    std::string mtl_name_;
    std::string image_prefix_;  // the OBJ's stem and '_'
    std::set<std::string> earlier_images_;
};
