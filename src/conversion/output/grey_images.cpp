#include "output/grey_images.hpp"

#include "output/concurrent_tasks.hpp"
#include "output/specular_to_metallic.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

unsigned char scaled(unsigned char value, float factor) {
    return static_cast<unsigned char>(
        std::lround(std::clamp(static_cast<float>(value) * factor, 0.0f, 255.0f)));
}

// scaled() of every byte value, looked up per pixel: a 4096 x 4096 texture has 16 million of them.
std::array<unsigned char, 256> scaling_table(float factor) {
    std::array<unsigned char, 256> table{};
    for (std::size_t value = 0; value < table.size(); ++value)
        table[value] = scaled(static_cast<unsigned char>(value), factor);
    return table;
}

// The grey a linear value (0 to 1) is stored as. Blender's OBJ importer loads every image as sRGB colour,
// map_Pm and map_Pr too, and so reads a stored grey g as the linear value srgb^-1(g): the values are stored
// sRGB-encoded, so that it reads glTF's own (a roughness of 0.5 stored as 128 would shade as 0.21).
unsigned char stored_grey(float linear) {
    return srgb_of_linear(linear);
}

// stored_grey() of every byte value of a linear channel times `factor`, or of 1 less that when `inverted`.
std::array<unsigned char, 256> stored_grey_table(float factor, bool inverted = false) {
    std::array<unsigned char, 256> table{};
    for (std::size_t value = 0; value < table.size(); ++value) {
        const float scaled_value = static_cast<float>(value) / 255.0f * factor;
        table[value] = stored_grey(inverted ? 1 - scaled_value : scaled_value);
    }
    return table;
}

// linear_of_srgb() of every byte value, times `factor`.
std::array<float, 256> linear_table(float factor) {
    std::array<float, 256> table{};
    for (std::size_t value = 0; value < table.size(); ++value)
        table[value] = linear_of_srgb(static_cast<unsigned char>(value)) * factor;
    return table;
}

// srgb_of_linear() looked up in 4096 steps from 0 to 1: at most 1 off the exact byte (near black, where the
// curve is steepest), for a table instead of a power per pixel.
class srgb_encoding {
public:
    srgb_encoding() {
        for (std::size_t step = 0; step < table_.size(); ++step)
            table_[step] = srgb_of_linear(static_cast<float>(step) / static_cast<float>(last_step));
    }
    // Any float gives a step of the table: std::clamp passes NaN through, and a NaN or out-of-range float
    // converted to an index is undefined (a read far outside the table).
    unsigned char operator()(float linear) const {
        if (!(linear > 0.0f)) return table_.front();  // NaN too
        if (!(linear < 1.0f)) return table_.back();
        return table_[static_cast<std::size_t>(linear * last_step + 0.5f)];
    }

private:
    static constexpr std::size_t last_step = 4095;
    std::array<unsigned char, last_step + 1> table_{};
};

unsigned char byte_of(float value) {
    return static_cast<unsigned char>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

// The pixel of `image` nearest to pixel (x, y) of an image of `to_width` x `to_height` pixels.
std::size_t nearest_pixel(const decoded_image& image, std::size_t x, std::size_t y, std::size_t to_width,
                          std::size_t to_height) {
    const auto width = static_cast<std::size_t>(image.width), height = static_cast<std::size_t>(image.height);
    return (y * height / to_height) * width + x * width / to_width;
}

// The roughness (1 - glossiness) of a decoded RGBA specular-glossiness texture as a PNG image; empty when it
// could not be encoded.
std::vector<unsigned char> png_of_roughness(const decoded_image& rgba, float glossiness_factor) {
    std::vector<unsigned char> roughness(rgba.pixel_count());
    const auto roughness_of = stored_grey_table(glossiness_factor, true);
    for (std::size_t p = 0; p < roughness.size(); ++p) roughness[p] = roughness_of[rgba.pixels[4 * p + 3]];
    return png_of_pixels(roughness.data(), rgba.width, rgba.height, 1);
}

// A specular-glossiness pixel in metallic-roughness terms, from the diffuse texture's RGBA bytes and the
// specular-glossiness texture's RGB bytes (each ignored where the material has no such texture), times the
// factors. Textures hold long runs of one colour: a pixel like the last one is given the last one's result.
class pixel_conversion {
public:
    pixel_conversion(const specular_glossiness_source& source, bool has_diffuse, bool has_specular)
        : source_(source),
          has_diffuse_(has_diffuse),
          has_specular_(has_specular),
          alpha_of_(scaling_table(source.diffuse_factor[3])) {
        for (std::size_t c = 0; c < 3; ++c) {
            diffuse_of_[c] = linear_table(source.diffuse_factor[c]);
            specular_of_[c] = linear_table(source.specular_factor[c]);
        }
    }

    // Writes the base colour (RGBA) and the metallic (stored as stored_grey() stores it).
    void operator()(const unsigned char* diffuse, const unsigned char* specular, unsigned char* base_colour,
                    unsigned char& metallic) {
        const std::array<unsigned char, 7> input{diffuse[0],  diffuse[1],  diffuse[2], diffuse[3],
                                                 specular[0], specular[1], specular[2]};
        if (!converted_one_ || input != last_input_) {
            linear_rgb diffuse_colour{source_.diffuse_factor[0], source_.diffuse_factor[1],
                                      source_.diffuse_factor[2]};
            linear_rgb specular_colour{source_.specular_factor[0], source_.specular_factor[1],
                                       source_.specular_factor[2]};
            for (std::size_t c = 0; c < 3; ++c) {
                if (has_diffuse_) diffuse_colour[c] = diffuse_of_[c][input[c]];
                if (has_specular_) specular_colour[c] = specular_of_[c][input[4 + c]];
            }
            const metallic_base_colour converted = metallic_of_specular(diffuse_colour, specular_colour);
            for (std::size_t c = 0; c < 3; ++c) last_base_colour_[c] = srgb_(converted.base_colour[c]);
            last_base_colour_[3] = has_diffuse_ ? alpha_of_[input[3]] : byte_of(source_.diffuse_factor[3]);
            last_metallic_ = srgb_(converted.metallic);
            last_input_ = input;
            converted_one_ = true;
        }
        std::copy(last_base_colour_.begin(), last_base_colour_.end(), base_colour);
        metallic = last_metallic_;
    }

private:
    const specular_glossiness_source& source_;
    bool has_diffuse_, has_specular_;
    std::array<std::array<float, 256>, 3> diffuse_of_{}, specular_of_{};
    std::array<unsigned char, 256> alpha_of_;
    srgb_encoding srgb_;
    bool converted_one_ = false;
    std::array<unsigned char, 7> last_input_{};
    std::array<unsigned char, 4> last_base_colour_{};
    unsigned char last_metallic_ = 0;
};

}  // namespace

std::optional<metallic_roughness_images> split_metallic_roughness(const unsigned char* encoded,
                                                                  std::size_t size, float metallic_factor,
                                                                  float roughness_factor) {
    const std::optional<decoded_image> rgb = decoded_image_of(encoded, size, 3);
    if (!rgb) return std::nullopt;
    const std::size_t pixels = rgb->pixel_count();
    std::vector<unsigned char> metallic(pixels), roughness(pixels);
    const auto roughness_of = stored_grey_table(roughness_factor),
               metallic_of = stored_grey_table(metallic_factor);
    for (std::size_t p = 0; p < pixels; ++p) {
        roughness[p] = roughness_of[rgb->pixels[3 * p + 1]];
        metallic[p] = metallic_of[rgb->pixels[3 * p + 2]];
    }
    metallic_roughness_images images;
    run_concurrently(
        {[&] { images.metallic_png = png_of_pixels(metallic.data(), rgb->width, rgb->height, 1); },
         [&] { images.roughness_png = png_of_pixels(roughness.data(), rgb->width, rgb->height, 1); }},
        image_threads(pixels));
    if (images.metallic_png.empty() || images.roughness_png.empty()) return std::nullopt;
    return images;
}

std::optional<std::vector<unsigned char>> roughness_of_glossiness(const unsigned char* encoded,
                                                                  std::size_t size, float glossiness_factor) {
    const std::optional<decoded_image> rgba = decoded_image_of(encoded, size, 4);
    if (!rgba) return std::nullopt;
    std::vector<unsigned char> png = png_of_roughness(*rgba, glossiness_factor);
    if (png.empty()) return std::nullopt;
    return png;
}

std::optional<base_colour_metallic_images> metallic_of_specular_glossiness(
    const specular_glossiness_source& source) {
    std::optional<decoded_image> diffuse, specular;
    run_concurrently({[&] {
                          if (source.diffuse != nullptr)
                              diffuse = decoded_image_of(source.diffuse, source.diffuse_size, 4);
                      },
                      [&] {
                          if (source.specular_glossiness != nullptr)
                              specular = decoded_image_of(source.specular_glossiness,
                                                          source.specular_glossiness_size, 4);
                      }},
                     image_threads(pixels_of(source.diffuse, source.diffuse_size) +
                                   pixels_of(source.specular_glossiness, source.specular_glossiness_size)));
    if ((source.diffuse != nullptr && !diffuse) || (source.specular_glossiness != nullptr && !specular))
        return std::nullopt;
    const decoded_image* shape = diffuse ? &*diffuse : specular ? &*specular : nullptr;
    if (shape == nullptr) return std::nullopt;
    const auto width = static_cast<std::size_t>(shape->width),
               height = static_cast<std::size_t>(shape->height);

    base_colour_metallic_images images;
    const bool makes_roughness = specular && source.glossiness_factor != 0;
    // The base colour takes the place of the decoded diffuse, pixel by pixel, where there is one: a 4096 x
    // 4096 image less of fresh memory to fault in. The roughness is encoded meanwhile: the conversion does
    // not change the specular texture.
    std::vector<unsigned char> new_base_colour(diffuse ? 0 : width * height * 4), metallic(width * height);
    unsigned char* const base_colour = diffuse ? diffuse->pixels.get() : new_base_colour.data();
    const auto convert_pixels = [&] {
        const unsigned char no_texture[4] = {0, 0, 0, 0};
        pixel_conversion convert(source, diffuse.has_value(), specular.has_value());
        for (std::size_t y = 0; y < height; ++y) {
            for (std::size_t x = 0; x < width; ++x) {
                const std::size_t p = y * width + x;
                const unsigned char* specular_pixel =
                    !specular ? no_texture
                    : &*specular == shape
                        ? &specular->pixels[4 * p]
                        : &specular->pixels[4 * nearest_pixel(*specular, x, y, width, height)];
                convert(diffuse ? &diffuse->pixels[4 * p] : no_texture, specular_pixel, base_colour + 4 * p,
                        metallic[p]);
            }
        }
    };
    run_concurrently({convert_pixels,
                      [&] {
                          if (makes_roughness)
                              images.roughness_png = png_of_roughness(*specular, source.glossiness_factor);
                      }},
                     image_threads(width * height));
    if (makes_roughness && images.roughness_png.empty()) return std::nullopt;
    run_concurrently(
        {[&] { images.base_colour_png = png_of_pixels(base_colour, shape->width, shape->height, 4); },
         [&] { images.metallic_png = png_of_pixels(metallic.data(), shape->width, shape->height, 1); }},
        image_threads(width * height));
    if (images.base_colour_png.empty() || images.metallic_png.empty()) return std::nullopt;
    return images;
}
