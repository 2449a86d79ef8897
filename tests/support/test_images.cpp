/*
 * Builds PNG files chunk by chunk, with zlib for the compression and the checksums, and JPEG files
 * through libjpeg, all in memory as strings of bytes. The altered variants start from a finished
 * file: a search finds a chunk name or a marker, the string is cut there, and extra bytes are
 * inserted while the rest stays as it was. Their input must therefore contain the chunk or marker
 * searched for.
 */
#include "test_images.hpp"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>
#include <zlib.h>

namespace {

std::string big_endian(std::uint32_t value) {
    // PNG stores integers with the highest byte first: 258 becomes 00 00 01 02.
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

std::string deflated(const std::string& bytes) {
    // compressBound gives the worst case to allocate; compress2 then sets `size` to what it really
    // wrote, and the string is cut to that.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                  static_cast<uLong>(bytes.size()), 9) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

// Where the JPEG marker 0xFF `code` first occurs in `jpeg` at or after `from`; npos when it does not.
std::size_t marker_at(const std::string& jpeg, unsigned char code, std::size_t from = 2) {
    // The default start skips the two bytes of the marker that opens the file. This is a plain
    // byte search that does not step over segments by their lengths.
    for (std::size_t i = from; i + 1 < jpeg.size(); ++i)
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF && static_cast<unsigned char>(jpeg[i + 1]) == code) return i;
    return std::string::npos;
}

// Where the marker after the one at `at` begins: entropy-coded data stuffs 0xFF as 0xFF 0x00, and restart
// markers (0xD0 to 0xD7) belong to the scan.
std::size_t next_marker(const std::string& jpeg, std::size_t at) {
    for (std::size_t i = at + 2; i + 1 < jpeg.size(); ++i) {
        if (static_cast<unsigned char>(jpeg[i]) != 0xFF) continue;
        const auto code = static_cast<unsigned char>(jpeg[i + 1]);
        // A second 0xFF is only padding before a marker, so the search moves on to it. In a scan,
        // FF 00 and FF D3 are passed over and FF D9 ends it.
        if (code != 0 && code != 0xFF && (code < 0xD0 || code > 0xD7)) return i;
    }
    return jpeg.size();
}

}  // namespace

std::string png_chunk(const std::string& type, const std::string& data) {
    const std::string both = type + data;
    // The checksum covers the type and the data but not the length, and the length counts the data
    // alone, so an empty chunk has length 0 and still a checksum.
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(both.data()), static_cast<uInt>(both.size()));
    return big_endian(static_cast<std::uint32_t>(data.size())) + both + big_endian(static_cast<std::uint32_t>(crc));
}

std::string png_of_scanlines(std::uint32_t width, std::uint32_t height, int colour_type, int bit_depth,
                             const std::string& scanlines, const std::string& ancillary) {
    // The header is 13 bytes: two sizes of 4, the depth, the colour type, and three zeros for the
    // standard compression, the standard filtering and no interlacing.
    const std::string header = big_endian(width) + big_endian(height) + static_cast<char>(bit_depth) +
                               static_cast<char>(colour_type) + std::string(3, '\0');
    return "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", header) + ancillary + png_chunk("IDAT", deflated(scanlines)) +
           png_chunk("IEND", "");
}

std::string uniform_rgba_png(std::uint32_t width, std::uint32_t height, const std::string& rgba) {
    // Each row opens with filter byte 0, meaning unfiltered. A 2 x 2 image has rows of 1 + 2 * 4 =
    // 9 bytes, 18 in all.
    std::string row(1, '\0');
    for (std::uint32_t x = 0; x < width; ++x) row += rgba;
    std::string rows;
    for (std::uint32_t y = 0; y < height; ++y) rows += row;
    return png_of_scanlines(width, height, 6, 8, rows);
}

std::string with_empty_first_idat(const std::string& png) {
    // The name follows the chunk's 4-byte length, so the chunk begins 4 bytes earlier. Cutting at
    // the name would separate the length from its chunk.
    const std::size_t idat = png.find("IDAT") - 4;
    return png.substr(0, idat) + png_chunk("IDAT", "") + png.substr(idat);
}

std::string jpeg_of_rgb(std::uint32_t width, std::uint32_t height, const std::string& rgb, bool progressive) {
    jpeg_compress_struct compress{};
    jpeg_error_mgr errors{};
    // The standard error handler ends the process on a fatal error, so there is no failure to
    // return here.
    compress.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compress);
    // Given a null pointer, jpeg_mem_dest allocates the output itself; it belongs to the caller,
    // who copies it and then frees it.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&compress, &out, &size);
    compress.image_width = width;
    compress.image_height = height;
    compress.input_components = 3;
    compress.in_color_space = JCS_RGB;
    jpeg_set_defaults(&compress);
    jpeg_set_quality(&compress, 90, TRUE);
    // The scan script depends on the colour space chosen by jpeg_set_defaults, and it must be in
    // place before compression starts.
    if (progressive) jpeg_simple_progression(&compress);
    jpeg_start_compress(&compress, TRUE);
    while (compress.next_scanline < compress.image_height) {
        // jpeg_write_scanlines advances next_scanline, which ends the loop. With a width of 4, row
        // 2 starts at byte 24, so `rgb` must hold width * height * 3 bytes.
        auto* row = reinterpret_cast<JSAMPLE*>(const_cast<char*>(rgb.data())) + compress.next_scanline * width * 3;
        jpeg_write_scanlines(&compress, &row, 1);
    }
    jpeg_finish_compress(&compress);
    jpeg_destroy_compress(&compress);
    std::string jpeg(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return jpeg;
}

std::string with_oversized_huffman_table(const std::string& jpeg) {
    std::string counts(16, '\0');
    // Entry i counts the codes of i + 1 bits: 255 of 8 bits and 45 of 9 bits make 300, split
    // because one count is a single byte.
    counts[7] = static_cast<char>(255);
    counts[8] = 45;
    const std::string table = std::string(1, '\0') + counts + std::string(300, '\x01');
    // The length includes its own two bytes but not the marker: 2 + 1 + 16 + 300 = 319, written as
    // 01 3F.
    const std::size_t length = 2 + table.size();
    const std::string segment = std::string("\xFF\xC4", 2) + static_cast<char>(length >> 8) +
                                static_cast<char>(length & 0xFF) + table;
    const std::size_t first_table = marker_at(jpeg, 0xC4);
    return jpeg.substr(0, first_table) + segment + jpeg.substr(first_table);
}

std::string with_scan_repeated(const std::string& jpeg, int times, int scan) {
    std::size_t start = marker_at(jpeg, 0xDA);
    // Each step resumes past the marker just found, or it would find the same one again. The file
    // must have more than `scan` scans.
    for (int s = 0; s < scan; ++s) start = marker_at(jpeg, 0xDA, start + 2);
    const std::size_t end = next_marker(jpeg, start);
    const std::string one = jpeg.substr(start, end - start);
    std::string repeated;
    for (int i = 0; i < times; ++i) repeated += one;
    // The copies go right after the original scan, ahead of whatever followed it; `times` of 3
    // leaves four in a row.
    return jpeg.substr(0, end) + repeated + jpeg.substr(end);
}
