#pragma once
// PNG and JPEG files made on the spot: valid ones of given pixels, and the hostile variants the decoders
// must refuse or survive.

#include <cstdint>
#include <string>

// A PNG chunk: its length, type, data and CRC.
std::string png_chunk(const std::string& type, const std::string& data);

// A PNG of `width` x `height` pixels of `colour_type` (0 grey, 2 RGB, 3 palette, 4 grey-alpha, 6 RGBA) and
// `bit_depth`, from its scanlines (each with its filter byte, as the file stores them once inflated), in one
// IDAT chunk; `ancillary` (whole chunks) goes between the header and the data.
std::string png_of_scanlines(std::uint32_t width, std::uint32_t height, int colour_type, int bit_depth,
                             const std::string& scanlines, const std::string& ancillary = "");

// An 8-bit RGBA PNG of `width` x `height` pixels, all of colour `rgba` (4 bytes).
std::string uniform_rgba_png(std::uint32_t width, std::uint32_t height, const std::string& rgba);

// `png` with an empty IDAT chunk before its first one: valid, and stb_image copied from a null pointer there.
std::string with_empty_first_idat(const std::string& png);

// A JPEG of `width` x `height` RGB pixels (3 bytes each, row by row), baseline or progressive.
std::string jpeg_of_rgb(std::uint32_t width, std::uint32_t height, const std::string& rgb, bool progressive);

// `jpeg` with a Huffman table declaring more codes (300) than a table has symbols (256), before its first
// one: stb_image wrote past its arrays on it.
std::string with_oversized_huffman_table(const std::string& jpeg);

// `jpeg` (progressive) with its scan number `scan` (from 0) repeated `times` times more: each costs a pass
// over the image.
std::string with_scan_repeated(const std::string& jpeg, int times, int scan = 0);
