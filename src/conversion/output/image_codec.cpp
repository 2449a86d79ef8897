#include "output/image_codec.hpp"

#include <atomic>
#include <climits>
#include <cstdlib>

#include <zlib.h>

namespace {

// A decoded 8192 x 8192 image with four 16-bit channels, and the PNG decoder's inflated rows beside it.
constexpr std::size_t largest_allocation = largest_decoded_image * 8 + 8192UL * 8UL + 65536UL;

// Allocations that found no memory, which images made at once may meet where one by one they would not.
std::atomic<std::size_t> allocations_without_memory{0};

void* counted(void* allocated) {
    if (allocated == nullptr) ++allocations_without_memory;
    return allocated;
}

// Every allocation of the decoder and the encoder is bounded, so that an image whose data inflates far
// beyond its stated size (a decompression bomb) fails instead of taking the process's memory.
void* bounded_malloc(std::size_t size) {
    return size > largest_allocation ? nullptr : counted(std::malloc(size));
}

void* bounded_realloc(void* block, std::size_t size) {
    return size > largest_allocation ? nullptr : counted(std::realloc(block, size));
}

// zlib's fastest level in place of stb's own deflate, which took most of a conversion's time on a model with
// a 4096 x 4096 roughness texture (0.4 of 0.8 s). The image there even came out smaller (736 KB, not 830).
unsigned char* deflated(unsigned char* data, int size, int* deflated_size, int /*quality*/) {
    uLongf capacity = compressBound(static_cast<uLong>(size));
    auto* out = static_cast<unsigned char*>(bounded_malloc(capacity));
    if (out == nullptr) return nullptr;
    if (compress2(out, &capacity, data, static_cast<uLong>(size), Z_BEST_SPEED) != Z_OK ||
        capacity > INT_MAX) {
        std::free(out);
        return nullptr;
    }
    *deflated_size = static_cast<int>(capacity);
    return out;
}

}  // namespace

// stb's decoder and encoder, compiled here alone (static) with only the formats glTF's core images use.
#define STBI_MALLOC(size) bounded_malloc(size)
#define STBI_REALLOC(block, size) bounded_realloc(block, size)
#define STBI_FREE(block) std::free(block)
#define STBIW_MALLOC(size) bounded_malloc(size)
#define STBIW_REALLOC(block, size) bounded_realloc(block, size)
#define STBIW_FREE(block) std::free(block)
#define STBIW_ZLIB_COMPRESS deflated
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_FAILURE_STRINGS
#define STBI_MAX_DIMENSIONS 65536
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

void append_to(void* context, void* data, int size) {
    auto& bytes = *static_cast<std::vector<unsigned char>*>(context);
    const auto* begin = static_cast<const unsigned char*>(data);
    bytes.insert(bytes.end(), begin, begin + size);
}

// Every row is filtered with Up (each byte less the one above it): stb otherwise tries all five filters on
// every row and keeps the one its estimate likes best, which took a third of a conversion's time on a model
// with 4096 x 4096 textures (367 ms against 227), for images 0 to 6% smaller.
constexpr int png_filter_up = 2;
// stb reads the choice from a global: set once, before any images are encoded at once.
[[maybe_unused]] const bool rows_filtered_up = (stbi_write_force_png_filter = png_filter_up, true);

// stb decodes what a truncated JPEG still holds and fills the rest, where glTF's viewers refuse the image:
// the last scan must be followed by the end-of-image marker. (Entropy-coded data stuffs every 0xFF byte, so
// both markers appear only as markers.)
bool is_truncated_jpeg(const unsigned char* bytes, std::size_t size) {
    if (size < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8) return false;
    std::size_t last_scan = 0, last_end = 0;
    for (std::size_t i = 0; i + 1 < size; ++i) {
        if (bytes[i] != 0xFF) continue;
        if (bytes[i + 1] == 0xDA) last_scan = i + 1;
        if (bytes[i + 1] == 0xD9) last_end = i + 1;
    }
    return last_end <= last_scan;
}

}  // namespace

std::optional<decoded_image> decoded_image_of(const unsigned char* encoded, std::size_t size, int channels) {
    if (encoded == nullptr || size == 0 || size > static_cast<std::size_t>(INT_MAX) ||
        is_truncated_jpeg(encoded, size))
        return std::nullopt;
    const int length = static_cast<int>(size);
    int width = 0, height = 0, stored_channels = 0;
    // The header alone: the size bound is checked before anything is allocated for the pixels.
    if (stbi_info_from_memory(encoded, length, &width, &height, &stored_channels) == 0 || width <= 0 ||
        height <= 0 ||
        static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) >
            largest_decoded_image)
        return std::nullopt;
    decoded_image image;
    image.pixels.reset(
        stbi_load_from_memory(encoded, length, &image.width, &image.height, &stored_channels, channels));
    if (image.pixels == nullptr || image.width != width || image.height != height) return std::nullopt;
    return image;
}

std::size_t pixels_of(const unsigned char* encoded, std::size_t size) {
    int width = 0, height = 0, channels = 0;
    if (encoded == nullptr || size == 0 || size > static_cast<std::size_t>(INT_MAX) ||
        stbi_info_from_memory(encoded, static_cast<int>(size), &width, &height, &channels) == 0 ||
        width <= 0 || height <= 0)
        return 0;
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

std::size_t image_allocations_without_memory() {
    return allocations_without_memory;
}

std::vector<unsigned char> png_of_pixels(const unsigned char* pixels, int width, int height, int channels) {
    std::vector<unsigned char> png;
    if (stbi_write_png_to_func(append_to, &png, width, height, channels, pixels, width * channels) == 0)
        png.clear();
    return png;
}
