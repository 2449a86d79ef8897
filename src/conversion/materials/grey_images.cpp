#include "materials/grey_images.hpp"

#include "materials/metallic_from_gloss.hpp"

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

// A specular-glossiness pixel in metallic-roughness terms, from the diffuse texture's RGBA bytes and the
// specular-glossiness texture's RGB bytes (each ignored where the material has no such texture), times the
// factors. Textures hold long runs of one colour: a pixel like the last one is given the last one's result.
class pixel_conversion {
public:
    pixel_conversion(const specular_glossiness_factors& factors, bool has_diffuse, bool has_specular)
        : factors_(factors),
          has_diffuse_(has_diffuse),
          has_specular_(has_specular),
          alpha_of_(scaling_table(factors.diffuse[3])) {
        for (std::size_t c = 0; c < 3; ++c) {
            diffuse_of_[c] = linear_table(factors.diffuse[c]);
            specular_of_[c] = linear_table(factors.specular[c]);
        }
    }

    // Writes the base colour (RGBA) and the metallic (stored as stored_grey() stores it).
    void operator()(const unsigned char* diffuse, const unsigned char* specular, unsigned char* base_colour,
                    unsigned char& metallic) {
        const std::array<unsigned char, 7> input{diffuse[0],  diffuse[1],  diffuse[2], diffuse[3],
                                                 specular[0], specular[1], specular[2]};
        if (!converted_one_ || input != last_input_) {
            linear_rgb diffuse_colour{factors_.diffuse[0], factors_.diffuse[1], factors_.diffuse[2]};
            linear_rgb specular_colour{factors_.specular[0], factors_.specular[1], factors_.specular[2]};
            for (std::size_t c = 0; c < 3; ++c) {
                if (has_diffuse_) diffuse_colour[c] = diffuse_of_[c][input[c]];
                if (has_specular_) specular_colour[c] = specular_of_[c][input[4 + c]];
            }
            const metallic_base_colour converted = metallic_of_specular(diffuse_colour, specular_colour);
            for (std::size_t c = 0; c < 3; ++c) last_base_colour_[c] = srgb_(converted.base_colour[c]);
            last_base_colour_[3] = has_diffuse_ ? alpha_of_[input[3]] : byte_of(factors_.diffuse[3]);
            last_metallic_ = srgb_(converted.metallic);
            last_input_ = input;
            converted_one_ = true;
        }
        std::copy(last_base_colour_.begin(), last_base_colour_.end(), base_colour);
        metallic = last_metallic_;
    }

private:
    const specular_glossiness_factors& factors_;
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

grey_table stored_grey_table(float factor, bool inverted) {
    grey_table table{};
    for (std::size_t value = 0; value < table.size(); ++value) {
        const float scaled_value = static_cast<float>(value) / 255.0f * factor;
        table[value] = stored_grey(inverted ? 1 - scaled_value : scaled_value);
    }
    return table;
}

std::bitset<256> values_in_channel(const decoded_image& texture, int channel) {
    std::array<bool, 256> taken{};
    const auto stride = static_cast<std::size_t>(texture.channels);
    const unsigned char* pixels = texture.pixels.get() + channel;
    for (std::size_t p = 0, count = texture.pixel_count(); p < count; ++p) taken[pixels[p * stride]] = true;
    std::bitset<256> values;
    for (std::size_t value = 0; value < taken.size(); ++value) values[value] = taken[value];
    return values;
}

grey_table as_used(grey_table table, const std::bitset<256>& values) {
    for (std::size_t value = 0; value < table.size(); ++value)
        if (!values[value]) table[value] = 0;
    return table;
}

byte_buffer png_of_channel(const decoded_image& texture, int channel, const grey_table& table) {
    const auto width = static_cast<std::size_t>(texture.width), stride = static_cast<std::size_t>(texture.channels);
    return png_of_rows(texture.width, texture.height, 1, [&](std::size_t y, unsigned char* row) {
        const unsigned char* pixel = texture.pixels.get() + y * width * stride + channel;
        for (std::size_t x = 0; x < width; ++x, pixel += stride) row[x] = table[*pixel];
    });
}

base_colour_metallic_images metallic_of_specular_glossiness(const decoded_image* diffuse,
                                                            const decoded_image* specular,
                                                            const specular_glossiness_factors& factors) {
    const decoded_image& shape = diffuse != nullptr ? *diffuse : *specular;
    const auto width = static_cast<std::size_t>(shape.width), height = static_cast<std::size_t>(shape.height);
    // The base colour is encoded as its rows are converted; the metallic, a quarter of its size, is kept
    // whole meanwhile and encoded after it.
    byte_buffer metallic(width * height);
    pixel_conversion convert(factors, diffuse != nullptr, specular != nullptr);
    base_colour_metallic_images images;
    images.base_colour_png = png_of_rows(shape.width, shape.height, 4, [&](std::size_t y, unsigned char* row) {
        const unsigned char no_texture[4] = {0, 0, 0, 0};
        for (std::size_t x = 0; x < width; ++x) {
            const std::size_t p = y * width + x;
            const unsigned char* specular_pixel =
                specular == nullptr ? no_texture
                : specular == &shape ? &specular->pixels[4 * p]
                                     : &specular->pixels[4 * nearest_pixel(*specular, x, y, width, height)];
            convert(diffuse != nullptr ? &diffuse->pixels[4 * p] : no_texture, specular_pixel, row + 4 * x,
                    metallic.data()[p]);
        }
    });
    images.metallic_png = png_of_pixels(metallic.data(), shape.width, shape.height, 1);
    return images;
}
