#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>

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

// Bytes allocated with malloc, which gives nothing where memory runs out: this then throws std::bad_alloc.
// (`new` aborts the process there under mimalloc, which the Linux build links: the images are made of
// these, so that running out of memory while making them can be retried and reported.)
class byte_buffer {
public:
    byte_buffer() = default;
    explicit byte_buffer(std::size_t size) { resize(size); }
    unsigned char* data() { return bytes_.get(); }
    const unsigned char* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void resize(std::size_t size);  // new bytes are not set
    void append(const unsigned char* bytes, std::size_t count);

private:
    std::unique_ptr<unsigned char[], free_pixels> bytes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Fills `row` (width times channels bytes) with row `y` of an image being encoded: a reference to a callable
// object, which (unlike std::function) allocates nothing.
class row_maker {
public:
    template <typename Callable>
    row_maker(const Callable& make_row)  // NOLINT: taken as it is passed
        : object_(&make_row), call_([](const void* object, std::size_t y, unsigned char* row) {
              (*static_cast<const Callable*>(object))(y, row);
          }) {}
    void operator()(std::size_t y, unsigned char* row) const { call_(object_, y, row); }

private:
    const void* object_;
    void (*call_)(const void*, std::size_t, unsigned char*);
};

// A PNG image of `channels` bytes a pixel (1 grey, 4 RGBA), its rows made one at a time by `make_row`, top
// to bottom. Throws std::bad_alloc when memory ran out.
byte_buffer png_of_rows(int width, int height, int channels, const row_maker& make_row);

// The same of pixels held whole, `channels` bytes a pixel, row by row.
byte_buffer png_of_pixels(const unsigned char* pixels, int width, int height, int channels);
