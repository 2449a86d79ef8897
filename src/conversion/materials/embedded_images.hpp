#pragma once

#include "gltf_input/gltf_facts.hpp"
#include "materials/image_names.hpp"

#include <assimp/IOSystem.hpp>

#include <cstddef>
#include <string>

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

// The usual file extension of an image, from its leading bytes; ".bin" when the format is not known.
std::string image_extension(const unsigned char* bytes, std::size_t size);
