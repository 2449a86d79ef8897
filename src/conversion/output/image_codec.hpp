#pragma once

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Decoding a model's PNG and JPEG textures (libpng, libjpeg-turbo: decoders maintained for input from
// anyone) and encoding the PNG images written beside the OBJ (zlib's deflate). Images are decoded row by row
// into 8 bits a channel and encoded row by row: the work holds the decoded pixels and little else. Every
// allocation is bounded, so that an image from a stranger cannot take the process's memory.

// The largest image decoded, in pixels (8192 x 8192), checked from the image's header before any pixel is
// decoded.
constexpr unsigned long long largest_decoded_image = 8192ULL * 8192ULL;

// A progressive JPEG of more scans than this is not decoded: every scan passes over the whole image, and
// legitimate images have a dozen. (libjpeg-turbo's own fuzzers stop at the same count.)
constexpr int most_jpeg_scans = 500;

struct free_pixels {
    void operator()(unsigned char* pixels) const { std::free(pixels); }
};

struct decoded_image {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::unique_ptr<unsigned char[], free_pixels> pixels;  // `channels` bytes a pixel, row by row

    std::size_t pixel_count() const {
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    }
    std::size_t byte_count() const { return pixel_count() * static_cast<std::size_t>(channels); }
};

// `channels` (3 RGB or 4 RGBA) bytes a pixel, converted from what the image stores as glTF's viewers do
// (16-bit samples keep their high byte, grey is copied to red, green and blue, a missing alpha is 255);
// nothing when `encoded` is not a PNG or JPEG image that decodes whole within largest_decoded_image (and
// most_jpeg_scans): a truncated or hostile image is refused, never partly used. Throws std::bad_alloc when
// memory ran out while decoding an image that would otherwise decode.
std::optional<decoded_image> decoded_image_of(const unsigned char* encoded, std::size_t size, int channels);

// The pixels of a PNG or JPEG image, from its header alone; 0 when the header is not one.
std::size_t pixels_of(const unsigned char* encoded, std::size_t size);

// Fills `row` (width times channels bytes) with row `y` of an image being encoded.
using row_maker = std::function<void(std::size_t y, unsigned char* row)>;

// A PNG image of `channels` bytes a pixel (1 grey, 4 RGBA), its rows made one at a time by `make_row`, top
// to bottom. Throws std::bad_alloc when memory ran out.
std::vector<unsigned char> png_of_rows(int width, int height, int channels, const row_maker& make_row);

// The same of pixels held whole, `channels` bytes a pixel, row by row.
std::vector<unsigned char> png_of_pixels(const unsigned char* pixels, int width, int height, int channels);
