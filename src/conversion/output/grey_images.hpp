#pragma once

#include <cstddef>
#include <optional>
#include <vector>

// The metallic and the roughness of a glTF metallicRoughnessTexture as two single-channel PNG images:
// glTF keeps roughness in the green channel and metallic in the blue one, while OBJ readers (Blender's)
// read a map_Pm or map_Pr image as grey, all its channels mixed. Each image holds its channel times its
// factor, the value glTF shades with.
struct metallic_roughness_images {
    std::vector<unsigned char> metallic_png;
    std::vector<unsigned char> roughness_png;
};

// The largest image decoded, in pixels (8192 x 8192), checked from the image's header before any pixel is
// decoded.
constexpr unsigned long long largest_decoded_image = 8192ULL * 8192ULL;

// Nothing when `encoded` is not a PNG or JPEG image that decodes whole within largest_decoded_image; a
// truncated or hostile image is refused, never partly used.
std::optional<metallic_roughness_images> split_metallic_roughness(const unsigned char* encoded,
                                                                  std::size_t size, float metallic_factor,
                                                                  float roughness_factor);

// The roughness of a KHR_materials_pbrSpecularGlossiness specularGlossinessTexture as a single-channel PNG
// image: 1 - glossiness, where glossiness is the texture's alpha times `glossiness_factor` (an image
// without alpha is fully glossy). Nothing as for split_metallic_roughness.
std::optional<std::vector<unsigned char>> roughness_of_glossiness(const unsigned char* encoded,
                                                                  std::size_t size, float glossiness_factor);
