#include "materials/image_codec.hpp"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <zlib.h>

// libpng and libjpeg report errors by a longjmp out of the library. Each decoding therefore runs in a
// C-style function that holds no object with a destructor: its state lives in a plain struct owned by the
// caller, which releases what the library left behind whichever way the decoding ended.

namespace {

enum class decoding { done, refused, out_of_memory };

// The pixels a decoding allocated (with malloc), owned by the caller.
struct raw_image {
    int width;
    int height;
    unsigned char* pixels;
};

// A single allocation of a decoder larger than this is refused: its rows, chunks and tables are far smaller
// for any image within largest_decoded_image.
constexpr std::size_t largest_library_allocation = 64UL * 1024 * 1024;

bool within_bound(std::size_t width, std::size_t height) {
    return width > 0 && height > 0 &&
           static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) <=
               largest_decoded_image;
}

// ----- PNG (libpng)

struct png_reading {
    const unsigned char* bytes;
    std::size_t size;
    std::size_t at;
    bool out_of_memory;
    png_structp png;
    png_infop info;
    std::jmp_buf jump;
};

[[noreturn]] void png_failed(png_structp png, png_const_charp /*message*/) {
    std::longjmp(static_cast<png_reading*>(png_get_error_ptr(png))->jump, 1);
}

void png_warned(png_structp /*png*/, png_const_charp /*message*/) {}

png_voidp png_allocate(png_structp png, png_alloc_size_t size) {
    if (size > largest_library_allocation) return nullptr;
    void* block = std::malloc(size);
    if (block == nullptr) static_cast<png_reading*>(png_get_mem_ptr(png))->out_of_memory = true;
    return block;
}

void png_release(png_structp /*png*/, png_voidp block) {
    std::free(block);
}

void png_read_bytes(png_structp png, png_bytep out, std::size_t length) {
    auto* reading = static_cast<png_reading*>(png_get_io_ptr(png));
    if (length > reading->size - reading->at) png_error(png, "truncated");
    std::memcpy(out, reading->bytes + reading->at, length);
    reading->at += length;
}

// The transforms that turn any PNG into 8-bit RGB or RGBA, as stb_image and glTF's viewers read it: 16-bit
// samples keep their high byte, palettes and grey of fewer bits expand, tRNS becomes alpha.
void ask_for_8_bit(png_structp png, png_infop info, int channels) {
    const int colour_type = png_get_color_type(png, info);
    if (png_get_bit_depth(png, info) == 16) png_set_strip_16(png);
    if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour_type == PNG_COLOR_TYPE_GRAY) png_set_expand_gray_1_2_4_to_8(png);
    if ((colour_type & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    const bool has_alpha = (colour_type & PNG_COLOR_MASK_ALPHA) != 0;
    const bool has_transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (channels == 4) {
        if (has_transparency) png_set_tRNS_to_alpha(png);
        else if (!has_alpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    } else if (has_alpha || has_transparency) {
        png_set_strip_alpha(png);  // also the alpha a palette's expansion gives from tRNS
    }
}

decoding png_pixels(png_reading* reading, int channels, raw_image* image) {
    reading->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, reading, png_failed, png_warned, reading,
                                            png_allocate, png_release);
    if (reading->png == nullptr) return decoding::out_of_memory;
    if (setjmp(reading->jump) != 0) {
        png_destroy_read_struct(&reading->png, &reading->info, nullptr);
        return reading->out_of_memory ? decoding::out_of_memory : decoding::refused;
    }
    reading->info = png_create_info_struct(reading->png);
    if (reading->info == nullptr) png_error(reading->png, "no memory");
    png_set_read_fn(reading->png, reading, png_read_bytes);
    png_read_info(reading->png, reading->info);
    image->width = static_cast<int>(png_get_image_width(reading->png, reading->info));
    image->height = static_cast<int>(png_get_image_height(reading->png, reading->info));
    if (!within_bound(static_cast<std::size_t>(image->width), static_cast<std::size_t>(image->height)))
        png_error(reading->png, "too large");
    ask_for_8_bit(reading->png, reading->info, channels);
    const int passes = png_set_interlace_handling(reading->png);
    png_read_update_info(reading->png, reading->info);
    const std::size_t row_bytes = static_cast<std::size_t>(image->width) * static_cast<std::size_t>(channels);
    if (png_get_rowbytes(reading->png, reading->info) != row_bytes) png_error(reading->png, "unexpected rows");
    image->pixels = static_cast<unsigned char*>(std::malloc(row_bytes * static_cast<std::size_t>(image->height)));
    if (image->pixels == nullptr) {
        reading->out_of_memory = true;
        png_error(reading->png, "no memory");
    }
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < image->height; ++y)
            png_read_row(reading->png, image->pixels + row_bytes * static_cast<std::size_t>(y), nullptr);
    png_read_end(reading->png, nullptr);  // the rest of the file: a PNG without its end is refused
    png_destroy_read_struct(&reading->png, &reading->info, nullptr);
    return decoding::done;
}

decoding decode_png(const unsigned char* encoded, std::size_t size, int channels, raw_image* image) {
    png_reading reading{encoded, size, 0, false, nullptr, nullptr, {}};
    const decoding result = png_pixels(&reading, channels, image);
    if (result != decoding::done) {
        std::free(image->pixels);
        image->pixels = nullptr;
    }
    return result;
}

// The width and height in a PNG's IHDR chunk, which its signature must be followed by.
bool png_header_size(const unsigned char* bytes, std::size_t size, std::size_t& width, std::size_t& height) {
    if (size < 24 || std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) != 0 || std::memcmp(bytes + 12, "IHDR", 4) != 0)
        return false;
    const auto big_endian = [&](std::size_t at) {
        return static_cast<std::size_t>(bytes[at]) << 24 | static_cast<std::size_t>(bytes[at + 1]) << 16 |
               static_cast<std::size_t>(bytes[at + 2]) << 8 | static_cast<std::size_t>(bytes[at + 3]);
    };
    width = big_endian(16);
    height = big_endian(20);
    return width > 0 && height > 0;
}

// ----- JPEG (libjpeg-turbo)

struct jpeg_reading {
    jpeg_decompress_struct decompress;
    jpeg_error_mgr errors;
    jpeg_progress_mgr progress;
    bool out_of_memory;
    unsigned char* cmyk_row;  // one row of a CMYK image, converted from here
    std::jmp_buf jump;
};

jpeg_reading* reading_of(j_common_ptr common) {
    return static_cast<jpeg_reading*>(common->client_data);
}

[[noreturn]] void jpeg_failed(j_common_ptr common) {
    if (common->err->msg_code == JERR_OUT_OF_MEMORY) reading_of(common)->out_of_memory = true;
    std::longjmp(reading_of(common)->jump, 1);
}

[[noreturn]] void jpeg_fail(j_decompress_ptr decompress, J_MESSAGE_CODE code) {
    decompress->err->msg_code = code;
    jpeg_failed(reinterpret_cast<j_common_ptr>(decompress));
}

// Warnings are ignored (glTF's viewers show an image with a stray byte before a marker), except the data
// ending early: the library would fill the rest of the image with grey.
void jpeg_message(j_common_ptr common, int level) {
    if (level < 0 && common->err->msg_code == JWRN_JPEG_EOF) std::longjmp(reading_of(common)->jump, 1);
}

void jpeg_progressed(j_common_ptr common) {
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(common);
    if (decompress->input_scan_number > most_jpeg_scans) std::longjmp(reading_of(common)->jump, 1);
}

// x * y / 255, rounded, as stb_image and browsers darken a CMYK image's channel by its black.
unsigned char darkened(unsigned int value, unsigned int black) {
    const unsigned int t = value * black + 128;
    return static_cast<unsigned char>((t + (t >> 8)) >> 8);
}

// A row of an Adobe CMYK image (stored inverted, as every CMYK JPEG is) as RGB or RGBA.
void rgb_of_cmyk(const unsigned char* cmyk, std::size_t width, int channels, unsigned char* out) {
    for (std::size_t x = 0; x < width; ++x, cmyk += 4, out += channels) {
        out[0] = darkened(cmyk[0], cmyk[3]);
        out[1] = darkened(cmyk[1], cmyk[3]);
        out[2] = darkened(cmyk[2], cmyk[3]);
        if (channels == 4) out[3] = 0xFF;
    }
}

decoding jpeg_pixels(jpeg_reading* reading, const unsigned char* encoded, std::size_t size, int channels,
                     raw_image* image) {
    j_decompress_ptr decompress = &reading->decompress;
    decompress->err = jpeg_std_error(&reading->errors);
    reading->errors.error_exit = jpeg_failed;
    reading->errors.emit_message = jpeg_message;
    if (setjmp(reading->jump) != 0) {
        jpeg_destroy_decompress(decompress);
        return reading->out_of_memory ? decoding::out_of_memory : decoding::refused;
    }
    decompress->client_data = reading;  // kept by the creation, whose failure already needs it
    jpeg_create_decompress(decompress);
    // A progressive image holds its coefficients whole: two bytes a sample, for up to four channels.
    decompress->mem->max_memory_to_use = static_cast<long>(largest_decoded_image * 8 + 64UL * 1024 * 1024);
    reading->progress.progress_monitor = jpeg_progressed;
    decompress->progress = &reading->progress;
    jpeg_mem_src(decompress, encoded, static_cast<unsigned long>(size));
    jpeg_read_header(decompress, TRUE);
    if (!within_bound(decompress->image_width, decompress->image_height))
        jpeg_fail(decompress, JERR_IMAGE_TOO_BIG);
    const bool cmyk = decompress->jpeg_color_space == JCS_CMYK || decompress->jpeg_color_space == JCS_YCCK;
    decompress->out_color_space = cmyk ? JCS_CMYK : channels == 4 ? JCS_EXT_RGBA : JCS_EXT_RGB;
    jpeg_start_decompress(decompress);
    image->width = static_cast<int>(decompress->output_width);
    image->height = static_cast<int>(decompress->output_height);
    const std::size_t width = decompress->output_width;
    const std::size_t row_bytes = width * static_cast<std::size_t>(channels);
    if (decompress->output_components != (cmyk ? 4 : channels) ||
        decompress->output_width != decompress->image_width ||
        decompress->output_height != decompress->image_height)
        jpeg_fail(decompress, JERR_CONVERSION_NOTIMPL);
    image->pixels = static_cast<unsigned char*>(std::malloc(row_bytes * static_cast<std::size_t>(image->height)));
    if (cmyk) reading->cmyk_row = static_cast<unsigned char*>(std::malloc(width * 4));
    if (image->pixels == nullptr || (cmyk && reading->cmyk_row == nullptr)) jpeg_fail(decompress, JERR_OUT_OF_MEMORY);
    while (decompress->output_scanline < decompress->output_height) {
        unsigned char* row = image->pixels + row_bytes * decompress->output_scanline;
        JSAMPROW target = cmyk ? reading->cmyk_row : row;
        if (jpeg_read_scanlines(decompress, &target, 1) != 1) jpeg_fail(decompress, JERR_INPUT_EOF);
        if (cmyk) rgb_of_cmyk(reading->cmyk_row, width, channels, row);
    }
    jpeg_destroy_decompress(decompress);
    return decoding::done;
}

// A JPEG whose last scan is not followed by the end-of-image marker is truncated: glTF's viewers refuse it.
// (Entropy-coded data stuffs every 0xFF byte, so both markers appear only as markers.)
bool is_truncated_jpeg(const unsigned char* bytes, std::size_t size) {
    std::size_t last_scan = 0, last_end = 0;
    for (std::size_t i = 0; i + 1 < size; ++i) {
        if (bytes[i] != 0xFF) continue;
        if (bytes[i + 1] == 0xDA) last_scan = i + 1;
        if (bytes[i + 1] == 0xD9) last_end = i + 1;
    }
    return last_end <= last_scan;
}

bool is_jpeg(const unsigned char* bytes, std::size_t size) {
    return size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

decoding decode_jpeg(const unsigned char* encoded, std::size_t size, int channels, raw_image* image) {
    if (is_truncated_jpeg(encoded, size)) return decoding::refused;
    // Allocated, not on the stack: the library's state is some kilobytes.
    auto* reading = static_cast<jpeg_reading*>(std::calloc(1, sizeof(jpeg_reading)));
    if (reading == nullptr) return decoding::out_of_memory;
    const decoding result = jpeg_pixels(reading, encoded, size, channels, image);
    std::free(reading->cmyk_row);
    std::free(reading);
    if (result != decoding::done) {
        std::free(image->pixels);
        image->pixels = nullptr;
    }
    return result;
}

bool jpeg_header_size_of(jpeg_reading* reading, const unsigned char* encoded, std::size_t size,
                         std::size_t* width, std::size_t* height) {
    j_decompress_ptr decompress = &reading->decompress;
    decompress->err = jpeg_std_error(&reading->errors);
    reading->errors.error_exit = jpeg_failed;
    reading->errors.emit_message = jpeg_message;
    if (setjmp(reading->jump) != 0) {
        jpeg_destroy_decompress(decompress);
        return false;
    }
    decompress->client_data = reading;  // kept by the creation, whose failure already needs it
    jpeg_create_decompress(decompress);
    jpeg_mem_src(decompress, encoded, static_cast<unsigned long>(size));
    jpeg_read_header(decompress, TRUE);
    *width = decompress->image_width;
    *height = decompress->image_height;
    jpeg_destroy_decompress(decompress);
    return true;
}

bool jpeg_header_size(const unsigned char* encoded, std::size_t size, std::size_t& width, std::size_t& height) {
    auto* reading = static_cast<jpeg_reading*>(std::calloc(1, sizeof(jpeg_reading)));
    if (reading == nullptr) return false;
    const bool read = jpeg_header_size_of(reading, encoded, size, &width, &height);
    std::free(reading);
    return read;
}

// ----- PNG encoding (zlib)

void append_big_endian(byte_buffer& out, std::uint32_t value) {
    const unsigned char bytes[4] = {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                                    static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    out.append(bytes, 4);
}

// A chunk whose type and data are the last `length` + 4 bytes of `out`, after its length field at `start`.
void finish_chunk(byte_buffer& out, std::size_t start) {
    const std::size_t length = out.size() - start - 8;
    for (int i = 0; i < 4; ++i) out.data()[start + static_cast<std::size_t>(i)] = static_cast<unsigned char>(length >> (24 - 8 * i));
    const uLong crc = crc32(0, out.data() + start + 4, static_cast<uInt>(length + 4));
    append_big_endian(out, static_cast<std::uint32_t>(crc));
}

void start_chunk(byte_buffer& out, const char* type) {
    const unsigned char length[4] = {0, 0, 0, 0};
    out.append(length, 4);
    out.append(reinterpret_cast<const unsigned char*>(type), 4);
}

struct deflating {
    z_stream stream{};
    ~deflating() { deflateEnd(&stream); }
};

// Appends what deflate makes of `data` (all of it, and the stream's end when `last`) to `out`.
void deflate_into(z_stream& stream, const unsigned char* data, std::size_t size, bool last,
                  byte_buffer& out) {
    stream.next_in = const_cast<unsigned char*>(data);
    stream.avail_in = static_cast<uInt>(size);
    unsigned char buffer[65536];
    int status = Z_OK;
    do {
        stream.next_out = buffer;
        stream.avail_out = sizeof buffer;
        status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
        if (status == Z_STREAM_ERROR) throw std::bad_alloc();
        out.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0 || (last && status != Z_STREAM_END));
}

// Every row is filtered with Up (each byte less the one above it; the first row as it is, which Up
// leaves unchanged): trying all five filters on every row took a third of a conversion's time on a model
// with 4096 x 4096 textures (367 ms against 227), for images 0 to 6% smaller.
constexpr unsigned char png_filter_up = 2;

}  // namespace

void byte_buffer::resize(std::size_t size) {
    if (size > capacity_) {
        const std::size_t capacity = std::max(size, capacity_ + capacity_ / 2);
        void* grown = std::realloc(bytes_.get(), capacity);
        if (grown == nullptr) throw std::bad_alloc();
        (void)bytes_.release();
        bytes_.reset(static_cast<unsigned char*>(grown));
        capacity_ = capacity;
    }
    size_ = size;
}

void byte_buffer::append(const unsigned char* bytes, std::size_t count) {
    const std::size_t at = size_;
    resize(size_ + count);
    std::memcpy(bytes_.get() + at, bytes, count);
}

std::optional<decoded_image> decoded_image_of(const unsigned char* encoded, std::size_t size, int channels) {
    if (encoded == nullptr || size == 0 || (channels != 3 && channels != 4)) return std::nullopt;
    raw_image raw{0, 0, nullptr};
    std::size_t width = 0, height = 0;
    decoding result = decoding::refused;
    if (png_header_size(encoded, size, width, height))
        result = decode_png(encoded, size, channels, &raw);
    else if (is_jpeg(encoded, size))
        result = decode_jpeg(encoded, size, channels, &raw);
    if (result == decoding::out_of_memory) throw std::bad_alloc();
    if (result != decoding::done) return std::nullopt;
    decoded_image image;
    image.pixels.reset(raw.pixels);
    image.width = raw.width;
    image.height = raw.height;
    image.channels = channels;
    return image;
}

std::size_t pixels_of(const unsigned char* encoded, std::size_t size) {
    std::size_t width = 0, height = 0;
    if (encoded == nullptr ||
        !(png_header_size(encoded, size, width, height) ||
          (is_jpeg(encoded, size) && jpeg_header_size(encoded, size, width, height))))
        return 0;
    return width * height;
}

byte_buffer png_of_rows(int width, int height, int channels, const row_maker& make_row) {
    static constexpr unsigned char colour_type[5] = {0, 0, 4, 2, 6};  // by channels: grey, grey-alpha, RGB, RGBA
    static constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    byte_buffer png;
    png.append(signature, sizeof signature);
    std::size_t start = png.size();
    start_chunk(png, "IHDR");
    append_big_endian(png, static_cast<std::uint32_t>(width));
    append_big_endian(png, static_cast<std::uint32_t>(height));
    const unsigned char format[5] = {8, colour_type[channels], 0, 0, 0};
    png.append(format, sizeof format);
    finish_chunk(png, start);

    start = png.size();
    start_chunk(png, "IDAT");
    deflating zlib;
    if (deflateInit(&zlib.stream, Z_BEST_SPEED) != Z_OK) throw std::bad_alloc();
    const std::size_t row_bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    byte_buffer above(row_bytes), row(row_bytes), filtered(row_bytes + 1);
    filtered.data()[0] = png_filter_up;
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
        make_row(y, row.data());
        for (std::size_t i = 0; i < row_bytes; ++i)
            filtered.data()[i + 1] = static_cast<unsigned char>(row.data()[i] - (y == 0 ? 0 : above.data()[i]));
        deflate_into(zlib.stream, filtered.data(), filtered.size(), y + 1 == static_cast<std::size_t>(height), png);
        std::swap(row, above);
    }
    finish_chunk(png, start);

    start = png.size();
    start_chunk(png, "IEND");
    finish_chunk(png, start);
    return png;
}

byte_buffer png_of_pixels(const unsigned char* pixels, int width, int height, int channels) {
    const std::size_t row_bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    return png_of_rows(width, height, channels, [&](std::size_t y, unsigned char* row) {
        std::memcpy(row, pixels + y * row_bytes, row_bytes);
    });
}
