// Mutation fuzzing of the image codec, in process: PNG and JPEG images (made here, and any given as files)
// are mutated (bytes flipped or set to edge values, spans dropped, repeated or cut short; a PNG's chunk CRCs
// mostly made right again, so that the mutation reaches the decoder) and decoded as RGB and as RGBA. Every
// decoding must end in an image or a refusal; an image must be as large as its header says, and must come
// back unchanged through the PNG encoder and the decoder. Built with -DGLTF2OBJ_SANITIZE=ON, AddressSanitizer
// and UBSan watch the codec's own code; the libraries are Debian's, uninstrumented.
//
//     fuzz_images MUTANTS SEED [IMAGE_FILE...]
#include "materials/image_codec.hpp"
#include "test_images.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

namespace {

std::string gradient(std::uint32_t width, std::uint32_t height, int channels) {
    std::string pixels;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) pixels += static_cast<char>((x * 7 + y * 3 + static_cast<std::uint32_t>(c) * 50) & 0xFF);
    return pixels;
}

// Scanlines of `width` x `height` pixels of `bytes_per_row` bytes each, unfiltered.
std::string scanlines(std::uint32_t height, std::size_t bytes_per_row, std::uint32_t salt) {
    std::string rows;
    for (std::uint32_t y = 0; y < height; ++y) {
        rows += '\0';
        for (std::size_t i = 0; i < bytes_per_row; ++i) rows += static_cast<char>((i * 13 + y * salt) & 0xFF);
    }
    return rows;
}

// Valid images of every PNG colour type and depth the decoder converts, and baseline and progressive JPEGs.
std::vector<std::string> made_seeds() {
    std::vector<std::string> seeds;
    const std::uint32_t w = 19, h = 11;
    seeds.push_back(png_of_scanlines(w, h, 0, 1, scanlines(h, (w + 7) / 8, 3)));
    seeds.push_back(png_of_scanlines(w, h, 0, 4, scanlines(h, (w + 1) / 2, 5)));
    seeds.push_back(png_of_scanlines(w, h, 0, 8, scanlines(h, w, 7), png_chunk("tRNS", std::string("\0\x15", 2))));
    seeds.push_back(png_of_scanlines(w, h, 0, 16, scanlines(h, w * 2, 9)));
    seeds.push_back(png_of_scanlines(w, h, 2, 8, scanlines(h, w * 3, 11), png_chunk("tRNS", std::string(6, '\x07'))));
    seeds.push_back(png_of_scanlines(w, h, 2, 16, scanlines(h, w * 6, 13)));
    std::string palette;
    for (int i = 0; i < 16; ++i) palette += {static_cast<char>(i * 16), static_cast<char>(255 - i * 16), static_cast<char>(i)};
    seeds.push_back(png_of_scanlines(w, h, 3, 4, scanlines(h, (w + 1) / 2, 15),
                                     png_chunk("PLTE", palette) + png_chunk("tRNS", std::string(8, '\x80'))));
    seeds.push_back(png_of_scanlines(w, h, 4, 8, scanlines(h, w * 2, 17)));
    seeds.push_back(png_of_scanlines(w, h, 6, 8, scanlines(h, w * 4, 19)));
    seeds.push_back(png_of_scanlines(w, h, 6, 16, scanlines(h, w * 8, 21)));
    seeds.push_back(with_empty_first_idat(uniform_rgba_png(8, 8, "\x10\x20\x30\x40")));
    seeds.push_back(jpeg_of_rgb(37, 21, gradient(37, 21, 3), false));
    seeds.push_back(jpeg_of_rgb(37, 21, gradient(37, 21, 3), true));
    seeds.push_back(with_scan_repeated(jpeg_of_rgb(16, 16, gradient(16, 16, 3), true), 3));
    return seeds;
}

std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives every chunk of a PNG its right CRC again, as far as its lengths lead.
void mend_png_crcs(std::string& png) {
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(png[i])); };
        const std::uint32_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
        if (length > png.size() - at - 12) return;
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), static_cast<uInt>(length + 4)));
        for (int i = 0; i < 4; ++i) png[at + 8 + length + static_cast<std::size_t>(i)] = static_cast<char>(crc >> (24 - 8 * i));
        at += 12 + length;
    }
}

std::string mutant_of(const std::string& seed, std::mt19937_64& random) {
    std::string data = seed;
    const auto below = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(random() % n); };
    const int mutations = 1 + static_cast<int>(below(4));
    for (int m = 0; m < mutations && !data.empty(); ++m) {
        const std::size_t at = below(data.size());
        switch (below(7)) {
        case 0: data[at] = static_cast<char>(data[at] ^ (1 << below(8))); break;
        case 1: {
            static const unsigned char edges[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
            data[at] = static_cast<char>(edges[below(sizeof edges)]);
            break;
        }
        case 2: data[at] = static_cast<char>(random()); break;
        case 3: data.erase(at, 1 + below(16)); break;
        case 4: data.insert(at, data.substr(at, 1 + below(64))); break;
        case 5: data.resize(at); break;
        default: {  // a size field made huge or small
            const std::size_t field = below(data.size() > 4 ? data.size() - 4 : 1);
            for (std::size_t i = 0; i < 4 && field + i < data.size(); ++i)
                data[field + i] = static_cast<char>(below(2) ? 0xFF : 0x00);
        }
        }
    }
    if (data.size() > 8 && data.compare(0, 4, "\x89PNG") == 0 && below(5) != 0) mend_png_crcs(data);
    return data;
}

struct tally {
    unsigned long decoded = 0, refused = 0, out_of_memory = 0, faults = 0;
};

// Decodes `bytes` as RGB and RGBA and checks what must hold of every result.
void decode_and_check(const std::string& bytes, tally& counts) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t header_pixels = pixels_of(data, bytes.size());
    for (const int channels : {3, 4}) {
        try {
            const std::optional<decoded_image> image = decoded_image_of(data, bytes.size(), channels);
            if (!image) {
                ++counts.refused;
                continue;
            }
            ++counts.decoded;
            bool right = image->channels == channels && image->pixel_count() == header_pixels &&
                         image->pixel_count() <= largest_decoded_image;
            if (right && channels == 4) {
                const byte_buffer png = png_of_pixels(image->pixels.get(), image->width, image->height, 4);
                const std::optional<decoded_image> again = decoded_image_of(png.data(), png.size(), 4);
                right = again && again->width == image->width && again->height == image->height &&
                        std::memcmp(again->pixels.get(), image->pixels.get(), image->byte_count()) == 0;
            }
            if (!right) {
                ++counts.faults;
                std::fprintf(stderr, "fault: %zu bytes, %d channels\n", bytes.size(), channels);
            }
        } catch (const std::bad_alloc&) {
            ++counts.out_of_memory;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: fuzz_images MUTANTS SEED [IMAGE_FILE...]\n");
        return 2;
    }
    const unsigned long mutants = std::stoul(argv[1]);
    std::mt19937_64 random(std::stoull(argv[2]));
    std::vector<std::string> seeds = made_seeds();
    for (int i = 3; i < argc; ++i) seeds.push_back(read_file(argv[i]));
    tally counts;
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        const tally before = counts;
        decode_and_check(seeds[i], counts);
        if (counts.refused != before.refused || counts.faults != before.faults) std::fprintf(stderr, "seed %zu\n", i);
    }
    if (counts.refused != 0 || counts.faults != 0) {
        std::fprintf(stderr, "a seed image does not decode, or decodes wrong\n");
        return 1;
    }
    for (unsigned long n = 0; n < mutants; ++n) decode_and_check(mutant_of(seeds[n % seeds.size()], random), counts);
    std::printf("%lu mutants of %zu seeds: %lu decodings gave an image, %lu were refused, %lu ran out of memory, "
                "%lu faults\n", mutants, seeds.size(), counts.decoded, counts.refused, counts.out_of_memory,
                counts.faults);
    return counts.faults == 0 ? 0 : 1;
}
