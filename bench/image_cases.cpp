// Writes the models of the image benchmark (bench/image_cases.sh) into a folder, one subfolder each:
//   sixteen_bit/  an 8192 x 8192 16-bit RGBA all-zero PNG (some 520 KB) as the diffuse and the
//                 specular-glossiness texture of two specular-glossiness materials
//   scans/        a flat 4096 x 4096 progressive JPEG with one scan repeated 10,000 times
//   shared_mask/  one 4096 x 4096 metallic-roughness texture (a roughness gradient, a metallic mask of 0 and
//                 255, as metallic textures are) under 1,000 materials whose metallic factors differ by 1e-4
//   shared_ramp/  the same with a metallic ramp that takes all 256 values: every factor its own image
//
//     image_cases FOLDER
#include "materials/image_codec.hpp"
#include "test_images.hpp"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <zlib.h>

namespace fs = std::filesystem;

namespace {

void write(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string big_endian(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

// An all-zero RGBA PNG of 16 bits a sample, deflated row by row.
std::string zero_rgba16_png(std::uint32_t side) {
    z_stream stream{};
    deflateInit(&stream, 9);
    const std::string row(1 + side * 8, '\0');
    std::string data, buffer(1 << 20, '\0');
    for (std::uint32_t y = 0; y < side; ++y) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
        stream.avail_in = static_cast<uInt>(row.size());
        int status = Z_OK;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
            stream.avail_out = static_cast<uInt>(buffer.size());
            status = deflate(&stream, y + 1 == side ? Z_FINISH : Z_NO_FLUSH);
            data.append(buffer.data(), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0 || (y + 1 == side && status != Z_STREAM_END));
    }
    deflateEnd(&stream);
    const std::string header = big_endian(side) + big_endian(side) + '\x10' + '\x06' + std::string(3, '\0');
    return "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", header) + png_chunk("IDAT", data) + png_chunk("IEND", "");
}

const std::string quad_buffer_uri =
    "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAACAPwAAgD8AAAAAAAAAAAAAgD8AAAAAAAABAAIAAAACAAMA";

// The quad with `materials` (a JSON array), its primitive repeated once per material, and `textures`.
std::string quad_model(const std::string& materials, int material_count, const std::string& image_uri,
                       const std::string& extensions_used = "") {
    std::string primitives;
    for (int m = 0; m < material_count; ++m)
        primitives += std::string(m == 0 ? "" : ", ") + R"({"attributes": {"POSITION": 0}, "indices": 1, "material": )" +
                      std::to_string(m) + "}";
    return R"({"asset": {"version": "2.0"}, )" + extensions_used + R"("scene": 0, "scenes": [{"nodes": [0]}],
"nodes": [{"mesh": 0}], "meshes": [{"primitives": [)" + primitives + R"(]}],
"materials": )" + materials + R"(, "textures": [{"source": 0}], "images": [{"uri": ")" + image_uri + R"("}],
"accessors": [
 {"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
 {"bufferView": 1, "componentType": 5123, "count": 6, "type": "SCALAR"}],
"bufferViews": [{"buffer": 0, "byteLength": 48}, {"buffer": 0, "byteOffset": 48, "byteLength": 12}],
"buffers": [{"byteLength": 60, "uri": ")" + quad_buffer_uri + R"("}]}
)";
}

std::string metallic_roughness_materials(int count, double first, double step) {
    std::string materials = "[";
    for (int m = 0; m < count; ++m)
        materials += std::string(m == 0 ? "" : ", ") +
                     R"({"pbrMetallicRoughness": {"metallicRoughnessTexture": {"index": 0}, "metallicFactor": )" +
                     std::to_string(first + step * m) + "}}";
    return materials + "]";
}

// A 4096 x 4096 RGB texture: green a gradient, blue a mask of squares (0 or 255) or a ramp of all values.
byte_buffer metallic_roughness_texture(bool ramp) {
    constexpr int side = 4096;
    return png_of_rows(side, side, 3, [&](std::size_t y, unsigned char* row) {
        for (std::size_t x = 0; x < side; ++x) {
            row[3 * x] = 0;
            row[3 * x + 1] = static_cast<unsigned char>((x + y) / 32);
            row[3 * x + 2] = ramp ? static_cast<unsigned char>(x / 16) : ((x / 512 + y / 512) % 2 ? 255 : 0);
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: image_cases FOLDER\n");
        return 2;
    }
    const fs::path folder = argv[1];

    write(folder / "sixteen_bit" / "t.png", zero_rgba16_png(8192));
    const std::string specular_glossiness =
        R"({"extensions": {"KHR_materials_pbrSpecularGlossiness": {"diffuseTexture": {"index": 0},
"specularGlossinessTexture": {"index": 0}, "diffuseFactor": [)";
    write(folder / "sixteen_bit" / "m.gltf",
          quad_model("[" + specular_glossiness + R"(1, 1, 1, 1]}}}, )" + specular_glossiness + R"(0.5, 0.5, 0.5, 1]}}}])", 2,
                     "t.png", R"("extensionsUsed": ["KHR_materials_pbrSpecularGlossiness"], )"));

    std::string flat(4096UL * 4096UL * 3UL, '\x80');
    write(folder / "scans" / "t.jpg", with_scan_repeated(jpeg_of_rgb(4096, 4096, flat, true), 10000, 1));
    write(folder / "scans" / "m.gltf", quad_model(metallic_roughness_materials(1, 1, 0), 1, "t.jpg"));

    for (const bool ramp : {false, true}) {
        const fs::path shared = folder / (ramp ? "shared_ramp" : "shared_mask");
        const byte_buffer png = metallic_roughness_texture(ramp);
        write(shared / "t.png", std::string(reinterpret_cast<const char*>(png.data()), png.size()));
        write(shared / "m.gltf", quad_model(metallic_roughness_materials(1000, 0.5, 1e-4), 1000, "t.png"));
    }
    return 0;
}
