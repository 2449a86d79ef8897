#pragma once

#include "gltf_input/gltf_facts.hpp"
#include "materials/image_names.hpp"

#include <assimp/IOSystem.hpp>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct aiScene;

// The embedded images the materials of `scene` name ("*N", embedded_texture_index), each once, in the order
// they are first named: the images to copy beside the OBJ.
std::vector<long> embedded_images_named(const aiScene& scene);

// Writes each of the scene's embedded images `indexes` beside the OBJ, as STEM_INDEX.EXT (INDEX the image's
// index in the glTF file, EXT its real format, read from its leading bytes), and gives the file name of each.
// A name already taken by a file that is not a previous conversion's image (image_file_names) is passed
// over for STEM_INDEX-1.EXT, STEM_INDEX-2.EXT and so on. Nothing when a file could not be written.
//
// Answers Assimp's glTF importer naming an embedded image "*N" in the material, which its OBJ writer
// copies into the .mtl: a name no OBJ reader can open.
std::optional<std::map<long, std::string>> write_embedded_images(
    const aiScene& scene, const std::vector<long>& indexes, const gltf_facts& facts, const std::string& stem,
    image_file_names& names, Assimp::IOSystem& output);

// The usual file extension of an image, from its leading bytes; ".bin" when the format is not known.
std::string image_extension(const unsigned char* bytes, std::size_t size);
