#pragma once

#include "gltf_input/confined_open.hpp"
#include "gltf_input/gltf_facts.hpp"
#include "output/image_names.hpp"

#include <assimp/IOSystem.hpp>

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
bool write_embedded_textures(aiScene& scene, const gltf_facts& facts, const std::string& out_filename,
                             image_file_names& names, Assimp::IOSystem& output);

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

// The name beneath the model's folder `folder` that an image URI refers to: the literal name when such a
// regular file exists there, else the percent-decoded one; a name of a missing file is kept when it does not
// climb out of the folder. Nothing for a URI with a scheme ("file:", "http:"), a backslash, a control
// character, or a name that leads out of the folder or to anything but a regular file.
std::optional<std::string> image_inside_folder(const opened_file& folder, const std::string& uri);

// The usual file extension of an image, from its leading bytes; ".bin" when the format is not known.
std::string image_extension(const unsigned char* bytes, std::size_t size);
