#pragma once

#include "gltf_input/gltf_facts.hpp"

#include <sys/types.h>
#include <assimp/IOSystem.hpp>

#include <filesystem>
#include <set>
#include <utility>

#include <optional>
#include <string>
#include <vector>

struct aiScene;

// Writes each embedded image that a material uses beside the OBJ, as STEM_INDEX.EXT (INDEX the image's
// index in the glTF file, EXT its real format, read from its leading bytes), and names that file in the
// material. A name already taken by a file that is not a previous conversion's image (image_file_names) is
// passed over for STEM_INDEX-1.EXT, STEM_INDEX-2.EXT and so on. False when a file could not be written.
//
// Answers Assimp's glTF importer naming an embedded image "*N" in the material, which its OBJ writer
// copies into the .mtl: a name no OBJ reader can open.
bool write_embedded_textures(aiScene& scene, const gltf_facts& facts, const std::string& in_filename,
                             const std::string& out_filename, Assimp::IOSystem& output);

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
    image_file_names(std::filesystem::path folder, std::set<std::pair<dev_t, ino_t>> model_files,
                     std::set<std::string> previous_output);
    // BASE.EXT, else BASE-1.EXT, BASE-2.EXT...; nothing when no name up to BASE-999.EXT may be taken.
    std::optional<choice> choose(const std::string& base, const std::string& extension);

private:
    std::filesystem::path folder_;
    std::set<std::pair<dev_t, ino_t>> model_files_;
    std::set<std::string> previous_output_;  // the file names in the material library being replaced
    std::set<std::string> chosen_;
};

// Names each external image in the material by its path relative to the OBJ's folder, percent-decoded,
// and drops from its material every image reference that does not lead to a file inside the model's folder
// (image_inside_folder).
//
// Answers Assimp's glTF importer keeping an image's URI exactly as written: still percent-encoded, and
// relative to the glTF's folder, so the OBJ lost its textures when written anywhere else; and its keeping
// any URI at all ("../../etc/passwd", "/etc/shadow", "file:///etc/passwd", a name with a newline), which
// the OBJ writer then copies into the MTL for a viewer to open.
void rebase_external_textures(aiScene& scene, const std::string& in_filename,
                              const std::string& out_filename);

// The name beneath the model's folder `folder_fd` that an image URI refers to: the literal name when such a
// regular file exists there, else the percent-decoded one; a name of a missing file is kept when it does not
// climb out of the folder. Nothing for a URI with a scheme ("file:", "http:"), a backslash, a control
// character, or a name that leads out of the folder or to anything but a regular file.
std::optional<std::string> image_inside_folder(int folder_fd, const std::string& uri);

// The usual file extension of an image, from its leading bytes; ".bin" when the format is not known.
std::string image_extension(const unsigned char* bytes, std::size_t size);
