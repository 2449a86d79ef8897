#pragma once

#include "platform/confined_open.hpp"
#include "run_context.hpp"

#include <map>
#include <optional>
#include <string>

struct aiScene;

// An image file of the model's, as the importer names it in a material.
struct external_image {
    std::string inside;   // its name beneath the model's folder, percent-decoded where the literal is missing
    std::string rebased;  // its name relative to the OBJ's folder, as the MTL refers to it
};

// Each texture path of the scene's materials that names no embedded image, with the image it refers to;
// nothing for one that does not lead to a file inside the model's folder (image_inside_folder): such a
// texture is dropped from its material.
//
// Answers Assimp's glTF importer keeping an image's URI exactly as written: still percent-encoded, and
// relative to the glTF's folder, so the OBJ lost its textures when written anywhere else; and its keeping
// any URI at all ("../../etc/passwd", "/etc/shadow", "file:///etc/passwd", a name with a newline), which
// the OBJ writer then copies into the MTL for a viewer to open.
std::map<std::string, std::optional<external_image>> rebase_external_textures(const aiScene& scene,
                                                                              const run_context& run);

// The name beneath the model's folder `folder` that an image URI refers to: the literal name when such a
// regular file exists there, else the percent-decoded one; a name of a missing file is kept when it does not
// climb out of the folder. Nothing for a URI with a scheme ("file:", "http:"), a backslash, a control
// character, or a name that leads out of the folder or to anything but a regular file.
std::optional<std::string> image_inside_folder(const opened_file& folder, const std::string& uri);
