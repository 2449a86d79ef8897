#pragma once

#include "output/image_codec.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

// The metallic and the roughness of a glTF metallicRoughnessTexture as two single-channel PNG images:
// glTF keeps roughness in the green channel and metallic in the blue one, while OBJ readers (Blender's)
// read a map_Pm or map_Pr image as grey, all its channels mixed. Each image holds its channel times its
// factor, the value glTF shades with, sRGB-encoded: Blender reads every image as sRGB colour, and so reads
// back the linear value. (So do the other grey images here.)
struct metallic_roughness_images {
    std::vector<unsigned char> metallic_png;
    std::vector<unsigned char> roughness_png;
};

// Nothing when `encoded` is not a PNG or JPEG image that decodes whole within largest_decoded_image.
std::optional<metallic_roughness_images> split_metallic_roughness(const unsigned char* encoded,
                                                                  std::size_t size, float metallic_factor,
                                                                  float roughness_factor);

// The roughness of a KHR_materials_pbrSpecularGlossiness specularGlossinessTexture as a single-channel PNG
// image: 1 - glossiness, where glossiness is the texture's alpha times `glossiness_factor` (an image
// without alpha is fully glossy). Nothing as for split_metallic_roughness.
std::optional<std::vector<unsigned char>> roughness_of_glossiness(const unsigned char* encoded,
                                                                  std::size_t size, float glossiness_factor);

// A KHR_materials_pbrSpecularGlossiness material's textures and factors.
struct specular_glossiness_source {
    const unsigned char* diffuse = nullptr;  // the diffuseTexture's bytes, or none
    std::size_t diffuse_size = 0;
    const unsigned char* specular_glossiness = nullptr;  // the specularGlossinessTexture's bytes, or none
    std::size_t specular_glossiness_size = 0;
    std::array<float, 4> diffuse_factor{1, 1, 1, 1};
    std::array<float, 3> specular_factor{1, 1, 1};
    float glossiness_factor = 1;
};

// The material in metallic-roughness terms (specular_to_metallic.hpp), pixel by pixel: its base colour as an
// RGBA PNG image (sRGB, with the diffuse's alpha) and its metallic as a single-channel one, each texture
// times its factor, and with a specular-glossiness texture and a glossiness factor other than 0 its roughness
// as roughness_of_glossiness() makes it (from the same decoding). Where both textures are given and differ in
// size, the specular-glossiness texture is read at the pixel nearest to each of the diffuse texture's.
// Nothing when a texture given is not an image that decodes as for split_metallic_roughness, or when neither
// is given.
struct base_colour_metallic_images {
    std::vector<unsigned char> base_colour_png;
    std::vector<unsigned char> metallic_png;
    std::vector<unsigned char> roughness_png;
};
std::optional<base_colour_metallic_images> metallic_of_specular_glossiness(
    const specular_glossiness_source& source);
