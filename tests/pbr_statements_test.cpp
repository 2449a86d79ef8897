// The PBR statements of the MTL as tinyobjloader reads them, the grey metallic and roughness images beside
// the OBJ, and images that must not be decoded.
#include "gltf_text.hpp"
#include "messages.hpp"
#include "run_binary.hpp"

#include <gtest/gtest.h>
#include <tiny_obj_loader.h>
#include <zlib.h>
#include <nlohmann/json.hpp>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include <array>
#include <cstdint>
#include <map>
#include <tuple>

namespace msg = gltf2obj_messages;
using json = nlohmann::json;

namespace {

std::map<std::string, tinyobj::material_t> convert_and_read_materials(const fs::path& model,
                                                                      const scratch_folder& work) {
    expect_outcome(convert(model.string(), "p.obj", work.path()), msg::export_succeeded, 0);
    tinyobj::ObjReader reader;
    EXPECT_TRUE(reader.ParseFromFile((work.path() / "p.obj").string())) << reader.Error();
    EXPECT_EQ(reader.Warning(), "");
    std::map<std::string, tinyobj::material_t> by_name;
    for (const tinyobj::material_t& material : reader.GetMaterials()) by_name[material.name] = material;
    return by_name;
}

// The grey values of a single-channel PNG file, row by row.
std::vector<unsigned char> grey_pixels(const fs::path& png, int& width, int& height) {
    const std::string bytes = read_bytes(png);
    int channels = 0;
    unsigned char* pixels =
        stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                              static_cast<int>(bytes.size()), &width, &height, &channels, 0);
    if (pixels == nullptr) return {};
    EXPECT_EQ(channels, 1) << png;
    std::vector<unsigned char> grey(pixels, pixels + width * height * channels);
    stbi_image_free(pixels);
    return grey;
}

std::string big_endian(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

std::string png_chunk(const std::string& kind, const std::string& data) {
    const std::string both = kind + data;
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(both.data()), static_cast<uInt>(both.size()));
    return big_endian(static_cast<std::uint32_t>(data.size())) + both +
           big_endian(static_cast<std::uint32_t>(crc));
}

// A PNG of 8-bit `colour_type` (0 grey, 6 RGBA) from its rows, each with its filter byte.
std::string png_of_rows(std::uint32_t width, std::uint32_t height, char colour_type,
                        const std::string& rows) {
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    std::string compressed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(compressed.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
              static_cast<uLong>(rows.size()), 9);
    compressed.resize(size);
    const std::string header =
        big_endian(width) + big_endian(height) + '\x08' + colour_type + std::string(3, '\0');
    return "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", header) + png_chunk("IDAT", compressed) +
           png_chunk("IEND", "");
}

// A black grey-scale PNG of `side` x `side` pixels: some 70 kilobytes that inflate to side^2 bytes.
std::string black_png(std::uint32_t side) {
    return png_of_rows(side, side, 0, std::string((static_cast<std::size_t>(side) + 1) * side, '\0'));
}

// An RGBA PNG of `width` x `height` pixels, row by row.
std::string rgba_png(std::uint32_t width, std::uint32_t height,
                     const std::vector<std::array<unsigned char, 4>>& pixels) {
    std::string rows;
    for (std::uint32_t y = 0; y < height; ++y) {
        rows += '\0';
        for (std::uint32_t x = 0; x < width; ++x)
            for (unsigned char component : pixels[y * width + x]) rows += static_cast<char>(component);
    }
    return png_of_rows(width, height, 6, rows);
}

}  // namespace

TEST(PbrStatements, EachMaterialCarriesItsGltfValues) {
    struct expected_material {
        const char* name;
        double pm, pr;
        const char *map_pm, *map_pr;
        double ps, pc, pcr, tf, ni;
        std::array<double, 3> ks, ke;
    };
    // tinyobjloader's values for statements that are absent: 0, except an IOR of 1.
    // clang-format off
    const expected_material expected[] = {
        {"metal", 0.9, 0.15, "", "", 0, 0, 0, 0, 1.5, {0, 0, 0}, {0, 0, 0}},
        {"defaults", 1, 1, "", "", 0, 0, 0, 0, 1.5, {0, 0, 0}, {0, 0, 0}},
        // The images hold the factors: a reader that lets an image replace the value loses nothing.
        {"textured", 1, 1, "p_metallic_0.png", "p_roughness_0.png", 0, 0, 0, 0, 1.5, {0, 0, 0}, {0, 0, 0}},
        {"jpeg_textured", 1, 1, "p_metallic_1.png", "p_roughness_1.png", 0, 0, 0, 0, 1.5, {0, 0, 0}, {0, 0, 0}},
        {"truncated_texture", 0.25, 0.75, "", "", 0, 0, 0, 0, 1.5, {0, 0, 0}, {0, 0, 0}},
        {"glass", 0, 0, "", "", 0, 0, 0, 0.7, 1.33, {0, 0, 0}, {0, 0, 0}},
        // Transmission through the texture's parts only: no statement, rather than all of the surface.
        {"textured_glass", 1, 1, "", "", 0, 0, 0, 0, 1.5, {0, 0, 0}, {0, 0, 0}},
        {"coated", 1, 1, "", "", 0, 0.8, 0.2, 0, 1.5, {0, 0, 0}, {0, 0, 0}},
        {"sheen", 1, 1, "", "", 0.2126 + 0.7152 * 0.5 + 0.0722 * 0.25, 0, 0, 0, 1.5, {0, 0, 0}, {0, 0, 0}},
        // Its metallic-roughness equivalent: a metallic of 0.42 (with the base colour, below).
        {"specular_glossiness", 0.420287, 0.25, "", "", 0, 0, 0, 0, 1.5, {0.2, 0.3, 0.4}, {0, 0, 0}},
        {"unlit", 0, 1, "", "", 0, 0, 0, 0, 1.5, {0, 0, 0}, {0, 0, 0}},  // the fallback, not metallic 1
        // emissiveFactor (0.5, 0.2, 0.1) times a strength of 4, each component at most 1.
        {"glowing", 1, 1, "", "", 0, 0, 0, 0, 1.5, {0, 0, 0}, {1, 0.8, 0.4}},
        // The glossiness in the texture's alpha becomes a roughness image, its colour a metallic one; the
        // specular factor's default.
        {"textured_specular_glossiness", 1, 1, "p_metallic_3.png", "p_roughness_3.png", 0, 0, 0, 0, 1.5,
         {1, 1, 1}, {0, 0, 0}},
    };
    // clang-format on
    scratch_folder work;
    const auto materials = convert_and_read_materials(source_path("tests/fixtures/pbr_materials.gltf"), work);
    for (const expected_material& e : expected) {
        SCOPED_TRACE(e.name);
        ASSERT_EQ(materials.count(e.name), 1u);
        const tinyobj::material_t& m = materials.at(e.name);
        EXPECT_NEAR(m.metallic, e.pm, 1e-6);
        EXPECT_NEAR(m.roughness, e.pr, 1e-6);
        EXPECT_EQ(m.metallic_texname, e.map_pm);
        EXPECT_EQ(m.roughness_texname, e.map_pr);
        EXPECT_NEAR(m.sheen, e.ps, 1e-5);
        EXPECT_NEAR(m.clearcoat_thickness, e.pc, 1e-6);
        EXPECT_NEAR(m.clearcoat_roughness, e.pcr, 1e-6);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(m.transmittance[c], e.tf, 1e-6);
            EXPECT_NEAR(m.specular[c], e.ks[c], 1e-6);
            EXPECT_NEAR(m.emission[c], e.ke[c], 1e-6);
        }
        EXPECT_NEAR(m.ior, e.ni, 1e-6);
        // Highlights asked for, or Blender reflects nothing where the library wrote illum 1 (no shininess at
        // a roughness of 1); an unlit material keeps the library's.
        if (std::string(e.name) != "unlit") {
            EXPECT_EQ(m.illum, 2);
        }
    }
    // The base colour the diffuse (0.5, 0.6, 0.7) and specular (0.2, 0.3, 0.4) imply, in place of the
    // diffuse.
    const tinyobj::material_t& specular_glossiness = materials.at("specular_glossiness");
    EXPECT_NEAR(specular_glossiness.diffuse[0], 0.518151, 1e-5);
    EXPECT_NEAR(specular_glossiness.diffuse[1], 0.648948, 1e-5);
    EXPECT_NEAR(specular_glossiness.diffuse[2], 0.779745, 1e-5);
    // A texture's base colour image holds the diffuse factor: Kd is white, as three.js multiplies the two.
    const tinyobj::material_t& textured = materials.at("textured_specular_glossiness");
    EXPECT_EQ(textured.diffuse_texname, "p_base_colour_3.png");
    EXPECT_EQ(std::vector<double>(textured.diffuse, textured.diffuse + 3), std::vector<double>({1, 1, 1}));
}

TEST(PbrStatements, GreyImagesHoldTheirChannelTimesItsFactor) {
    scratch_folder work;
    convert_and_read_materials(source_path("tests/fixtures/pbr_materials.gltf"), work);
    // The texture's pixel (x, y) is (200, 60x, 80y): roughness 60x times 1, metallic 80y times 0.5, each
    // stored sRGB-encoded, as Blender reads it back.
    const int roughness_of_x[] = {0, 133, 182, 219}, metallic_of_y[] = {0, 110, 152, 182};
    int width = 0, height = 0;
    const std::vector<unsigned char> roughness =
        grey_pixels(work.path() / "p_roughness_0.png", width, height);
    ASSERT_EQ(roughness.size(), 16u);
    const std::vector<unsigned char> metallic = grey_pixels(work.path() / "p_metallic_0.png", width, height);
    ASSERT_EQ(metallic.size(), 16u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(roughness[static_cast<std::size_t>(4 * y + x)], roughness_of_x[x]) << x << "," << y;
            EXPECT_EQ(metallic[static_cast<std::size_t>(4 * y + x)], metallic_of_y[y]) << x << "," << y;
        }
    // The JPEG is one grey pixel: its green and blue are the same.
    const std::vector<unsigned char> jpeg_metallic =
        grey_pixels(work.path() / "p_metallic_1.png", width, height);
    ASSERT_EQ(jpeg_metallic.size(), 1u);
    EXPECT_EQ(grey_pixels(work.path() / "p_roughness_1.png", width, height), jpeg_metallic);
    // The specular-glossiness texture's alpha is 80x, times a glossiness factor of 0.5: roughness 1 - 40x /
    // 255.
    const int from_glossiness_of_x[] = {255, 237, 216, 192};
    const std::vector<unsigned char> from_glossiness =
        grey_pixels(work.path() / "p_roughness_3.png", width, height);
    ASSERT_EQ(from_glossiness.size(), 16u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(from_glossiness[static_cast<std::size_t>(4 * y + x)], from_glossiness_of_x[x])
                << x << "," << y;
    // Its specular colour (10, 20, 30) is below a dielectric's: no metal anywhere.
    EXPECT_EQ(grey_pixels(work.path() / "p_metallic_3.png", width, height),
              std::vector<unsigned char>(16, 0));
}

// A gold that glTF gives as a black diffuse and a golden specular, beside a red dielectric, in two textures
// of different sizes: Blender's Principled BSDF has no specular colour, so the gold must become a metal
// whose base colour is the specular, and the red a dielectric whose base colour is the diffuse.
TEST(PbrStatements, SpecularGlossinessTexturesBecomeBaseColourAndMetallicImages) {
    using rgba = std::array<unsigned char, 4>;
    const rgba black{0, 0, 0, 255}, red{200, 50, 50, 128}, gold{255, 200, 80, 255}, grey{56, 56, 56, 255};
    scratch_folder work;
    write_bytes(work.path() / "diffuse.png", rgba_png(2, 1, {black, red}));
    write_bytes(work.path() / "specular.png",
                rgba_png(4, 2, {gold, gold, grey, grey, gold, gold, grey, grey}));
    json gltf = json::parse(quad_gltf(data_uri(quad_buffer())));
    gltf["images"] = {{{"uri", "diffuse.png"}}, {{"uri", "specular.png"}}};
    gltf["textures"] = {{{"source", 0}}, {{"source", 1}}};
    // The same diffuse under a specular factor of a dielectric's is a dielectric all over: its texture stays
    // the base colour, with no image made.
    gltf["materials"] = {
        {{"name", "gold_and_red"},
         {"extensions",
          {{"KHR_materials_pbrSpecularGlossiness",
            {{"diffuseTexture", {{"index", 0}}}, {"specularGlossinessTexture", {{"index", 1}}}}}}}},
        {{"name", "dielectric"},
         {"extensions",
          {{"KHR_materials_pbrSpecularGlossiness",
            {{"diffuseTexture", {{"index", 0}}}, {"specularFactor", {0.03, 0.03, 0.03}}}}}}}};
    gltf["extensionsUsed"] = {"KHR_materials_pbrSpecularGlossiness"};
    json& primitives = gltf["meshes"][0]["primitives"];
    primitives[0]["material"] = 0;
    primitives.push_back(primitives[0]);
    primitives[1]["material"] = 1;
    write_bytes(work.path() / "m.gltf", gltf.dump());
    const auto materials = convert_and_read_materials(work.path() / "m.gltf", work);
    const tinyobj::material_t& material = materials.at("gold_and_red");
    EXPECT_EQ(material.diffuse_texname, "p_base_colour_0.png");
    EXPECT_EQ(material.metallic_texname, "p_metallic_0.png");
    const tinyobj::material_t& dielectric = materials.at("dielectric");
    EXPECT_EQ(dielectric.diffuse_texname, "diffuse.png");
    EXPECT_EQ(dielectric.metallic_texname, "");
    EXPECT_EQ(dielectric.metallic, 0);
    EXPECT_EQ(files_in(work.path()),
              (std::set<std::string>{"m.gltf", "diffuse.png", "specular.png", "p.obj", "p.mtl",
                                     "p_base_colour_0.png", "p_metallic_0.png", "p_roughness_0.png"}));
    // The writer's diffuse statements are replaced, not followed by a second pair that readers may read
    // either way.
    const std::string mtl = read_bytes(work.path() / "p.mtl");
    const std::string block = mtl.substr(0, mtl.find("newmtl", mtl.find("newmtl gold_and_red") + 1));
    EXPECT_EQ(block.find("\nKd "), block.rfind("\nKd ")) << mtl;
    EXPECT_EQ(block.find("\nmap_Kd "), block.rfind("\nmap_Kd ")) << mtl;
    EXPECT_NE(block.find("\nKd 1 1 1\nmap_Kd p_base_colour_0.png\nPm 1\nmap_Pm p_metallic_0.png\n"),
              std::string::npos)
        << mtl;

    const std::string bytes = read_bytes(work.path() / "p_base_colour_0.png");
    int width = 0, height = 0, channels = 0;
    unsigned char* base_colour =
        stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                              static_cast<int>(bytes.size()), &width, &height, &channels, 0);
    ASSERT_NE(base_colour, nullptr);
    ASSERT_EQ(std::make_tuple(width, height, channels), std::make_tuple(2, 1, 4));
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(base_colour[c], gold[static_cast<std::size_t>(c)], 1) << c;
        EXPECT_NEAR(base_colour[4 + c], red[static_cast<std::size_t>(c)], 1) << c;
    }
    stbi_image_free(base_colour);
    EXPECT_EQ(grey_pixels(work.path() / "p_metallic_0.png", width, height),
              std::vector<unsigned char>({255, 0}));
}

// Images from strangers: one whose header claims more pixels than are decoded (a decompression bomb of a
// few hundred kilobytes), a file that is not an image, and a missing file. Each leaves the factors alone,
// writes no image, and the model converts.
TEST(PbrStatements, AnImageThatIsNotDecodedLeavesTheFactors) {
    scratch_folder work;
    write_bytes(work.path() / "bomb.png", black_png(8193));
    write_bytes(work.path() / "text.png", "not an image");
    json gltf = json::parse(quad_gltf(data_uri(quad_buffer())));
    json& primitives = gltf["meshes"][0]["primitives"];
    for (const char* uri : {"bomb.png", "text.png", "missing.png"}) {
        const auto index = gltf["images"].size();
        gltf["images"].push_back({{"uri", uri}});
        gltf["textures"].push_back({{"source", index}});
        gltf["materials"].push_back({{"pbrMetallicRoughness",
                                      {{"metallicFactor", 0.5},
                                       {"roughnessFactor", 0.25},
                                       {"metallicRoughnessTexture", {{"index", index}}}}}});
        primitives.push_back(primitives[0]);
        primitives.back()["material"] = index;
    }
    primitives.erase(0);
    write_bytes(work.path() / "m.gltf", gltf.dump());
    expect_outcome(convert("m.gltf", "m.obj", work.path()), msg::export_succeeded, 0);
    const std::string mtl = read_bytes(work.path() / "m.mtl");
    EXPECT_EQ(mtl.find("map_P"), std::string::npos) << mtl;
    EXPECT_NE(mtl.find("\nPm 0.5\nPr 0.25\n"), std::string::npos) << mtl;
    EXPECT_EQ(files_in(work.path()),
              (std::set<std::string>{"m.gltf", "bomb.png", "text.png", "m.obj", "m.mtl"}));
}
