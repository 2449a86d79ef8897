#pragma once

#include "platform/confined_open.hpp"

#include <functional>
#include <optional>
#include <string>

struct aiScene;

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

// Calls `rename` with every texture path of every material, and stores what it returns when that differs;
// nothing means the texture is dropped from its material.
void rename_texture_paths(aiScene& scene,
                          const std::function<std::optional<std::string>(const std::string&)>& rename);

// "*3" -> 3, the importer's name for its embedded texture 3; -1 when the path names no embedded texture.
long embedded_texture_index(const std::string& path);
