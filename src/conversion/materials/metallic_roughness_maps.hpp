#pragma once

#include "materials/image_codec.hpp"
#include "materials/image_names.hpp"

#include <assimp/IOSystem.hpp>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

struct aiMaterial;

// The images a material's map_Pm, map_Pr and (for a specular-glossiness material in metallic-roughness
// terms) map_Kd name; empty when it has none.
struct metallic_roughness_maps {
    std::string metallic;
    std::string roughness;
    std::string base_colour;
};

// The textures a material's images come from, and how: a metallicRoughnessTexture with its two factors, or
// for a KHR_materials_pbrSpecularGlossiness material (which the importer gives its specularGlossinessTexture
// as the SPECULAR texture and its diffuseTexture as the DIFFUSE one) the glossiness in that texture's alpha
// with its factor, and the diffuse and specular colours with theirs.
struct material_image_source {
    std::string path;
    bool from_glossiness = false;
    float metallic = 1;
    float roughness_or_glossiness = 1;
    std::string diffuse_path;
    bool converts_to_metallic = false;  // its base colour and metallic need images of their own
    std::array<float, 4> diffuse_factor{1, 1, 1, 1};
    std::array<float, 3> specular_factor{1, 1, 1};

    bool operator<(const material_image_source& other) const {
        return std::tie(path, from_glossiness, metallic, roughness_or_glossiness, diffuse_path,
                        converts_to_metallic, diffuse_factor, specular_factor) <
               std::tie(other.path, other.from_glossiness, other.metallic, other.roughness_or_glossiness,
                        other.diffuse_path, other.converts_to_metallic, other.diffuse_factor,
                        other.specular_factor);
    }
};
// The source of a material's images; nothing when it needs none.
std::optional<material_image_source> material_image_source_of(const aiMaterial& material);

// The bytes of the image the importer names `path` in a material; empty when there is none to read.
using image_reader = std::function<byte_buffer(const std::string& path)>;

// For each source, in order: the metallic and roughness of its metallicRoughnessTexture, each times its
// factor, written beside the OBJ as STEM_metallic_N.png and STEM_roughness_N.png (N counting the sources;
// names chosen by `names`, as for the embedded images); for a KHR_materials_pbrSpecularGlossiness material,
// the roughness (1 - glossiness) of its specularGlossinessTexture's alpha times its glossiness factor, as
// STEM_roughness_N.png, and its base colour and metallic (metallic_of_specular_glossiness) from its diffuse
// and specularGlossiness textures, as STEM_base_colour_N.png and STEM_metallic_N.png, when both textures it
// has read the same texture coordinates (none for a diffuse texture alone under a dielectric's specular
// factor: that texture is its base colour). A source whose texture is not a PNG or JPEG image that decodes,
// or whose factor is 0, gets no image from it and keeps its factor alone. The textures are read by `read`.
// Nothing when an image could not be written; throws std::bad_alloc when memory ran out.
std::optional<std::vector<metallic_roughness_maps>> write_metallic_roughness_maps(
    const std::vector<material_image_source>& sources, const image_reader& read, const std::string& stem,
    image_file_names& names, Assimp::IOSystem& output);
