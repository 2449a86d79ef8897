#include "materials/mtl_statements.hpp"

#include "materials/metallic_from_gloss.hpp"

#include <assimp/GltfMaterial.h>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <utility>

namespace {

// The name of the material's texture of `type` as the MTL gives it (texture_name): false when it has none,
// or when the texture is dropped.
bool texture_of(const aiMaterial& material, const material_plan& plan, aiTextureType type,
                std::string& name) {
    aiString path;
    if (material.Get(AI_MATKEY_TEXTURE(type, 0), path) != aiReturn_SUCCESS || path.length == 0) return false;
    const std::optional<std::string> named = texture_name(plan, path.C_Str());
    if (!named || named->empty()) return false;
    name = *named;
    return true;
}

bool takes_opacity_from_base_colour(const aiMaterial& material) {
    aiString mode;
    return material.Get(AI_MATKEY_GLTF_ALPHAMODE, mode) == aiReturn_SUCCESS &&
           (std::strcmp(mode.C_Str(), "MASK") == 0 || std::strcmp(mode.C_Str(), "BLEND") == 0);
}

// glTF multiplies the emissive texture by the factor: with a black factor the texture shows nothing, and
// a reader that lets the texture replace Ke (Blender's does) would make the surface glow.
bool emits_light(const aiMaterial& material) {
    aiColor3D factor;
    return material.Get(AI_MATKEY_COLOR_EMISSIVE, factor) == aiReturn_SUCCESS && !factor.IsBlack();
}

// Six significant digits, as the writer's own numbers mostly read.
std::string number_text(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6).ptr;
    return std::string(text, end);
}

std::string statement(const char* keyword, double value) {
    return std::string(keyword) + " " + number_text(value);
}

std::optional<float> float_of(const aiMaterial& material, const char* key, unsigned int type,
                              unsigned int index) {
    float value = 0;
    if (material.Get(key, type, index, value) != aiReturn_SUCCESS) return std::nullopt;
    return value;
}

// KHR_materials_pbrSpecularGlossiness: the importer gives the glossiness, and leaves metallic and roughness
// at glTF's defaults of 1.
bool is_specular_glossiness(const aiMaterial& material) {
    return float_of(material, AI_MATKEY_GLOSSINESS_FACTOR).has_value();
}

std::string colour_statement(const char* keyword, const linear_rgb& colour) {
    return std::string(keyword) + " " + number_text(colour[0]) + " " + number_text(colour[1]) + " " +
           number_text(colour[2]);
}

// A specular-glossiness material in metallic-roughness terms (metallic_from_gloss.hpp), its base colour
// replacing the writer's diffuse Kd and map_Kd: with textures, from the images in `maps`, which hold the
// factors; without, from the factors. A diffuse texture under a dielectric's specular factor stays the
// writer's map_Kd, under the factors' base colour (the diffuse's, a little brighter: three.js multiplies
// the two, Blender shows the texture alone). Textures that gave no images otherwise leave the writer's
// diffuse colour and texture, and a metallic of 0.
void add_specular_glossiness_statements(const aiMaterial& material, const material_plan& plan,
                                        const metallic_roughness_maps& maps,
                                        std::vector<std::string>& statements) {
    std::string path;
    const bool specular_textured = texture_of(material, plan, aiTextureType_SPECULAR, path);
    const bool textured = texture_of(material, plan, aiTextureType_DIFFUSE, path) || specular_textured;
    aiColor3D diffuse(1, 1, 1), specular(1, 1, 1);
    material.Get(AI_MATKEY_COLOR_DIFFUSE, diffuse);
    material.Get(AI_MATKEY_COLOR_SPECULAR, specular);
    const linear_rgb specular_factor{specular.r, specular.g, specular.b};
    if (!maps.base_colour.empty()) {
        statements.push_back(colour_statement("Kd", {1, 1, 1}));
        statements.push_back("map_Kd " + maps.base_colour);
        statements.push_back(statement("Pm", 1));
        statements.push_back("map_Pm " + maps.metallic);
    } else if (!textured || (!specular_textured && is_dielectric_specular(specular_factor))) {
        const metallic_base_colour converted =
            metallic_of_specular({diffuse.r, diffuse.g, diffuse.b}, specular_factor);
        statements.push_back(colour_statement("Kd", converted.base_colour));
        statements.push_back(statement("Pm", converted.metallic));
    } else {
        statements.push_back(statement("Pm", 0));
    }
    statements.push_back(
        statement("Pr", maps.roughness.empty()
                            ? 1.0 - static_cast<double>(*float_of(material, AI_MATKEY_GLOSSINESS_FACTOR))
                            : 1));
    if (!maps.roughness.empty()) statements.push_back("map_Pr " + maps.roughness);
}

// The PBR statements of the MTL extension that Blender's OBJ importer reads into its Principled BSDF. A
// statement the material has no value for is left out, except Pm, Pr and Ni, whose absence readers fill
// with values of their own (Blender's IOR is 1.45, glTF's 1.5).
void add_pbr_statements(const aiMaterial& material, const material_plan& plan,
                        const metallic_roughness_maps& maps, std::vector<std::string>& statements) {
    const aiMaterialProperty* unlit = nullptr;  // the importer stores it only for an unlit material
    const bool is_unlit =
        aiGetMaterialProperty(&material, "$mat.gltf.unlit", 0, 0, &unlit) == aiReturn_SUCCESS;
    if (is_unlit) {
        // KHR_materials_unlit ignores the PBR values; a plain rough dielectric is the fallback the
        // extension asks for (its metallic default of 1 would turn the colour into a mirror's tint).
        statements.push_back(statement("Pm", 0));
        statements.push_back(statement("Pr", 1));
    } else if (is_specular_glossiness(material)) {
        add_specular_glossiness_statements(material, plan, maps, statements);
    } else {
        // Where an image is named it holds the factor already: a reader that multiplies the two and one
        // that lets the image replace the value (Blender's) then both show glTF's product.
        statements.push_back(statement(
            "Pm", maps.metallic.empty() ? float_of(material, AI_MATKEY_METALLIC_FACTOR).value_or(1) : 1));
        statements.push_back(statement(
            "Pr", maps.roughness.empty() ? float_of(material, AI_MATKEY_ROUGHNESS_FACTOR).value_or(1) : 1));
        if (!maps.metallic.empty()) statements.push_back("map_Pm " + maps.metallic);
        if (!maps.roughness.empty()) statements.push_back("map_Pr " + maps.roughness);
    }
    // Blender gives a material without Ks no specular reflection at all unless its illum asks for highlights
    // (2), which the writer writes only with a shininess, and so not at glTF's default roughness of 1: every
    // dielectric with a roughness texture would lose its reflections. With illum 2 it reflects as a
    // dielectric of specular 1 (F0 0.08; glTF's 0.04 is 0.5). three.js ignores illum.
    if (!is_unlit) statements.push_back("illum 2");
    aiColor3D sheen;
    if (material.Get(AI_MATKEY_SHEEN_COLOR_FACTOR, sheen) == aiReturn_SUCCESS)
        statements.push_back(statement("Ps", 0.2126 * sheen.r + 0.7152 * sheen.g + 0.0722 * sheen.b));
    if (const auto clearcoat = float_of(material, AI_MATKEY_CLEARCOAT_FACTOR)) {
        statements.push_back(statement("Pc", *clearcoat));
        statements.push_back(
            statement("Pcr", float_of(material, AI_MATKEY_CLEARCOAT_ROUGHNESS_FACTOR).value_or(0)));
    }
    // A transmission texture limits the transmission to its parts of the surface, which no statement can
    // say: all of a glass with a clear bowl and a painted foot would let light through.
    std::string transmission_texture;
    const auto transmission = float_of(material, AI_MATKEY_TRANSMISSION_FACTOR);
    if (transmission && !texture_of(material, plan, aiTextureType_TRANSMISSION, transmission_texture)) {
        const std::string grey = number_text(*transmission);
        statements.push_back("Tf " + grey + " " + grey + " " + grey);
    }
    if (!float_of(material, AI_MATKEY_REFRACTI)) statements.push_back(statement("Ni", 1.5));
}

std::vector<std::string> statements_missing_from(const aiMaterial& material, const material_plan& plan,
                                                 const metallic_roughness_maps& maps) {
    std::vector<std::string> statements;
    add_pbr_statements(material, plan, maps, statements);
    std::string path;
    if (emits_light(material) && texture_of(material, plan, aiTextureType_EMISSIVE, path))
        statements.push_back("map_Ke " + path);
    // The writer's map_Kd is the DIFFUSE texture, which the importer sets to the base colour texture; it
    // writes map_d itself only for an OPACITY texture, which glTF has not.
    std::string opacity;
    if (takes_opacity_from_base_colour(material) && texture_of(material, plan, aiTextureType_DIFFUSE, path) &&
        !texture_of(material, plan, aiTextureType_OPACITY, opacity))
        statements.push_back("map_d " + path);
    if (texture_of(material, plan, aiTextureType_NORMALS, path)) statements.push_back("norm " + path);
    return statements;
}

}  // namespace

std::vector<std::vector<std::string>> mtl_statements(const aiScene& scene, const material_plan& plan) {
    std::vector<std::vector<std::string>> statements;
    for (unsigned int m = 0; m < scene.mNumMaterials; ++m)
        statements.push_back(
            scene.mMaterials[m] == nullptr
                ? std::vector<std::string>{}
                : statements_missing_from(*scene.mMaterials[m], plan, images_of_material(plan, m)));
    return statements;
}
