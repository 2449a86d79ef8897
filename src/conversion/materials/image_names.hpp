#pragma once

#include "platform/confined_open.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

// The names embedded images take beside the OBJ. A free name is taken; an existing file is replaced only
// when the material library being replaced names it and it is not one of the model's own files (the .gltf
// and every file it references, whatever name leads to them): a previous conversion's image. Every other
// file keeps its name and bytes.
class image_file_names {
public:
    struct choice {
        std::string name;
        bool replaces;  // an earlier image of the same output, else a name that was free
    };
    // For the images beside `out_filename`, converted from the model `in_filename` that references the
    // files `model_file_uris`.
    image_file_names(const std::string& out_filename, const std::string& in_filename,
                     const std::vector<std::string>& model_file_uris);
    // BASE.EXT, else BASE-1.EXT, BASE-2.EXT...; nothing when no name up to BASE-999.EXT may be taken.
    std::optional<choice> choose(const std::string& base, const std::string& extension);

private:
    std::string folder_prefix_;  // the output's folder, as written in front of a name in it
    std::set<file_identity> model_files_;
    std::set<std::string> previous_output_;  // the file names in the material library being replaced
    std::set<std::string> chosen_;
};

// The file names the material library `mtl_path` refers to: the rest of each map_*, bump, disp, decal, refl
// or norm line, as the OBJ writer writes them (a name, without options). Empty when it cannot be read.
std::set<std::string> names_in_material_library(const std::string& mtl_path);
