#pragma once

#include "materials/image_names.hpp"

#include <assimp/IOSystem.hpp>

#include <optional>
#include <string>
#include <vector>

struct aiScene;

// The images a material's map_Pm, map_Pr and (for a specular-glossiness material in metallic-roughness
// terms) map_Kd name; empty when it has none.
struct metallic_roughness_maps {
    std::string metallic;
    std::string roughness;
    std::string base_colour;
};

// For each material of the scene, in order: the metallic and roughness of its metallicRoughnessTexture,
// each times its factor, written beside the OBJ as STEM_metallic_N.png and STEM_roughness_N.png (N counting
// the distinct texture and factor pairs; names chosen by `names`, as for the embedded images); for a
// KHR_materials_pbrSpecularGlossiness material, the roughness (1 - glossiness) of its
// specularGlossinessTexture's alpha times its glossiness factor, as STEM_roughness_N.png, and its base colour
// and metallic (metallic_of_specular_glossiness) from its diffuse and specularGlossiness textures, as
// STEM_base_colour_N.png and STEM_metallic_N.png, when both textures it has read the same texture
// coordinates (none for a diffuse texture alone under a dielectric's specular factor: that texture is its
// base colour). A material whose texture is not a PNG or JPEG image that decodes, or whose factor is 0, gets
// no image from it and keeps its factor alone. Nothing when an image could not be written.
//
// Runs on the texture names as the importer gave them (before they are rebased or written), so that an
// embedded image is read from the scene and an external one from the model's folder, confined to it.
std::optional<std::vector<metallic_roughness_maps>> write_metallic_roughness_maps(
    const aiScene& scene, const std::string& in_filename, const std::string& out_filename,
    image_file_names& names, Assimp::IOSystem& output);
