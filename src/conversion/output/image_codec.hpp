#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

// Decoding a model's PNG and JPEG textures and encoding the PNG images written beside the OBJ (stb's, with
// zlib's deflate). Every allocation is bounded, so that an image from a stranger cannot take the process's
// memory.

// The largest image decoded, in pixels (8192 x 8192), checked from the image's header before any pixel is
// decoded.
constexpr unsigned long long largest_decoded_image = 8192ULL * 8192ULL;

struct free_pixels {
    void operator()(unsigned char* pixels) const { std::free(pixels); }
};

struct decoded_image {
    int width = 0;
    int height = 0;
    std::unique_ptr<unsigned char[], free_pixels> pixels;  // the requested channels a pixel, row by row

    std::size_t pixel_count() const {
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    }
};

// `channels` (1 to 4) bytes a pixel, converted from what the image stores; nothing when `encoded` is not a
// PNG or JPEG image that decodes whole within largest_decoded_image: a truncated or hostile image is
// refused, never partly used.
std::optional<decoded_image> decoded_image_of(const unsigned char* encoded, std::size_t size, int channels);

// The pixels of a PNG or JPEG image, from its header alone; 0 when the header is not one.
std::size_t pixels_of(const unsigned char* encoded, std::size_t size);

// A PNG image of `channels` bytes a pixel (1 grey, 4 RGBA); empty when it could not be encoded.
std::vector<unsigned char> png_of_pixels(const unsigned char* pixels, int width, int height, int channels);

// How many of the decoder's and the encoder's allocations so far found no memory (as opposed to those
// refused for their size): images made at once may have failed where one by one they would not.
std::size_t image_allocations_without_memory();
