#pragma once

#include "materials/image_codec.hpp"

#include <array>
#include <bitset>
#include <cstddef>
#include <vector>

// The grey images made from glTF's textures. glTF keeps a metallicRoughnessTexture's roughness in its green
// channel and its metallic in the blue one, and a specularGlossinessTexture's glossiness in its alpha, while
// OBJ readers (Blender's) read a map_Pm or map_Pr image as grey, all its channels mixed. Each image holds its
// channel times its factor, the value glTF shades with, sRGB-encoded: Blender reads every image as sRGB
// colour, and so reads back the linear value. (So does the base colour image here.)

// The grey each byte value of a linear channel is stored as, times `factor`, or of 1 less that when
// `inverted` (a roughness from a glossiness).
using grey_table = std::array<unsigned char, 256>;
grey_table stored_grey_table(float factor, bool inverted = false);

// The values channel `channel` of `texture` takes.
std::bitset<256> values_in_channel(const decoded_image& texture, int channel);

// `table` with every entry of a value the channel does not take set to 0: two tables alike there make the
// same image of that channel.
grey_table as_used(grey_table table, const std::bitset<256>& values);

// A single-channel PNG image of channel `channel` of `texture`, each value looked up in `table` (its green
// for a roughness, its blue for a metallic, its alpha for a roughness from glossiness).
byte_buffer png_of_channel(const decoded_image& texture, int channel, const grey_table& table);

// A KHR_materials_pbrSpecularGlossiness material's factors.
struct specular_glossiness_factors {
    std::array<float, 4> diffuse{1, 1, 1, 1};
    std::array<float, 3> specular{1, 1, 1};
};

// The material in metallic-roughness terms (metallic_from_gloss.hpp), pixel by pixel: its base colour as an
// RGBA PNG image (sRGB, with the diffuse's alpha) and its metallic as a single-channel one, each texture
// (RGBA; either may be null, not both) times its factor. Where both textures are given and differ in size,
// the specular-glossiness texture is read at the pixel nearest to each of the diffuse texture's.
struct base_colour_metallic_images {
    byte_buffer base_colour_png;
    byte_buffer metallic_png;
};
base_colour_metallic_images metallic_of_specular_glossiness(const decoded_image* diffuse,
                                                            const decoded_image* specular,
                                                            const specular_glossiness_factors& factors);
