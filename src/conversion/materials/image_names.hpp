#pragma once

#include "output_names.hpp"
#include "platform/confined_open.hpp"

#include <assimp/IOSystem.hpp>

#include <cstddef>

#include <optional>
#include <set>
#include <string>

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
    // For the images beside the OBJ of `outputs`, converted from a model whose own files are `model_files`
    // (model_file_identities).
    image_file_names(const output_names& outputs, std::set<file_identity> model_files);
    // BASE.EXT, else BASE-1.EXT, BASE-2.EXT...; nothing when no name up to BASE-999.EXT may be taken.
    std::optional<choice> choose(const std::string& base, const std::string& extension);
    // Writes the `size` bytes at `data` into `output` under the name chosen, as a new file unless it
    // replaces an earlier image; false when the file could not be made or written whole.
    bool write(Assimp::IOSystem& output, const choice& name, const void* data, std::size_t size) const;

private:
    std::string folder_prefix_;  // the output's folder, as written in front of a name in it
    std::set<file_identity> model_files_;
    std::set<std::string> previous_output_;  // the file names in the material library being replaced
    std::set<std::string> chosen_;
};
