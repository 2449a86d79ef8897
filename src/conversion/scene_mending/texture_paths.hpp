#pragma once

#include <assimp/IOSystem.hpp>

#include <string>
#include <vector>

struct aiScene;

// Writes each embedded image that a material uses beside the OBJ, as STEM_INDEX.EXT (INDEX the image's
// index in the glTF file, EXT its real format, read from its leading bytes), and names that file in the
// material. False when a file could not be written.
//
// Answers Assimp's glTF importer naming an embedded image "*N" in the material, which its OBJ writer
// copies into the .mtl: a name no OBJ reader can open.
bool write_embedded_textures(aiScene& scene, const std::vector<unsigned int>& embedded_image_indices,
                             const std::string& out_filename, Assimp::IOSystem& output);

// Names each external image in the material by its path relative to the OBJ's folder, percent-decoded.
//
// Answers Assimp's glTF importer keeping an image's URI exactly as written: still percent-encoded, and
// relative to the glTF's folder, so the OBJ lost its textures when written anywhere else.
void rebase_external_textures(aiScene& scene, const std::string& in_filename,
                              const std::string& out_filename);

// The usual file extension of an image, from its leading bytes; ".bin" when the format is not known.
std::string image_extension(const unsigned char* bytes, std::size_t size);
