#include "output/metallic_roughness_maps.hpp"

#include "file_paths.hpp"
#include "gltf_input/confined_open.hpp"
#include "output/grey_images.hpp"
#include "scene_mending/texture_paths.hpp"

#include <assimp/GltfMaterial.h>
#include <assimp/material.h>
#include <assimp/scene.h>
#include <assimp/IOStream.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <utility>

namespace {

// An image file larger than this is not read: far beyond any image within largest_decoded_image.
constexpr std::uint64_t largest_image_file = 256L * 1024 * 1024;

float factor_of(const aiMaterial& material, const char* key, unsigned int type, unsigned int index) {
    float factor = 1;  // glTF's default for both
    material.Get(key, type, index, factor);
    return factor;
}

std::vector<unsigned char> read_whole(const opened_file& file) {
    std::vector<unsigned char> bytes;
    const std::uint64_t size = size_of(file);
    if (size == 0 || size > largest_image_file) return bytes;
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const std::size_t n = read_at(file, bytes.data() + got, bytes.size() - got, got);
        if (n == 0) break;
        got += n;
    }
    bytes.resize(got);
    return bytes;
}

// The bytes of the image the importer names `path`: "*N" for the scene's embedded image N, else a file
// inside the model's folder.
std::vector<unsigned char> image_bytes(const aiScene& scene, const std::string& path, const opened_file& folder) {
    if (path.size() > 1 && path[0] == '*' && path.find_first_not_of("0123456789", 1) == std::string::npos &&
        path.size() < 10) {
        const unsigned long index = std::stoul(path.substr(1));
        if (index >= scene.mNumTextures || scene.mTextures[index]->mHeight != 0) return {};
        const auto* bytes = reinterpret_cast<const unsigned char*>(scene.mTextures[index]->pcData);
        return std::vector<unsigned char>(bytes, bytes + scene.mTextures[index]->mWidth);
    }
    const std::optional<std::string> inside = image_inside_folder(folder, path);
    if (!inside) return {};
    const opened_file file = open_regular_file_beneath(folder, *inside);
    return file.is_open() ? read_whole(file) : std::vector<unsigned char>();
}

bool write_file(Assimp::IOSystem& output, const std::string& path, const image_file_names::choice& name,
                const std::vector<unsigned char>& bytes) {
    std::unique_ptr<Assimp::IOStream> file(output.Open(path.c_str(), name.replaces ? "wb" : "wbx"));
    return file != nullptr && file->Write(bytes.data(), 1, bytes.size()) == bytes.size();
}

// The texture a material's grey images come from, and how: a metallicRoughnessTexture with its two
// factors, or for a KHR_materials_pbrSpecularGlossiness material (which the importer gives its
// specularGlossinessTexture as the SPECULAR texture) the glossiness in that texture's alpha with its factor.
struct grey_image_source {
    std::string path;
    bool from_glossiness = false;
    float metallic = 1;
    float roughness_or_glossiness = 1;

    bool operator<(const grey_image_source& other) const {
        return std::tie(path, from_glossiness, metallic, roughness_or_glossiness) <
               std::tie(other.path, other.from_glossiness, other.metallic, other.roughness_or_glossiness);
    }
};

std::optional<grey_image_source> grey_image_source_of(const aiMaterial& material) {
    aiString path;
    float glossiness = 1;
    if (material.Get(AI_MATKEY_GLOSSINESS_FACTOR, glossiness) == aiReturn_SUCCESS) {
        if (material.GetTexture(aiTextureType_SPECULAR, 0, &path) != aiReturn_SUCCESS || path.length == 0)
            return std::nullopt;
        return grey_image_source{path.C_Str(), true, 0, glossiness};
    }
    if (material.GetTexture(AI_MATKEY_GLTF_PBRMETALLICROUGHNESS_METALLICROUGHNESS_TEXTURE, &path) !=
            aiReturn_SUCCESS ||
        path.length == 0)
        return std::nullopt;
    return grey_image_source{path.C_Str(), false, factor_of(material, AI_MATKEY_METALLIC_FACTOR),
                             factor_of(material, AI_MATKEY_ROUGHNESS_FACTOR)};
}

// The grey PNG images of `source`, metallic first; an image that a factor makes uniform is left out (the
// factor says it all: a metallic factor of 0, a roughness factor of 0, a glossiness factor of 0, which
// leaves roughness 1).
std::optional<std::pair<std::vector<unsigned char>, std::vector<unsigned char>>> grey_images_of(
    const grey_image_source& source, const std::vector<unsigned char>& bytes) {
    if (source.from_glossiness) {
        if (source.roughness_or_glossiness == 0) return std::make_pair(std::vector<unsigned char>(),
                                                                       std::vector<unsigned char>());
        auto roughness = roughness_of_glossiness(bytes.data(), bytes.size(), source.roughness_or_glossiness);
        if (!roughness) return std::nullopt;
        return std::make_pair(std::vector<unsigned char>(), std::move(*roughness));
    }
    auto images = split_metallic_roughness(bytes.data(), bytes.size(), source.metallic,
                                           source.roughness_or_glossiness);
    if (!images) return std::nullopt;
    if (source.metallic == 0) images->metallic_png.clear();
    if (source.roughness_or_glossiness == 0) images->roughness_png.clear();
    return std::make_pair(std::move(images->metallic_png), std::move(images->roughness_png));
}

}  // namespace

std::optional<std::vector<metallic_roughness_maps>> write_metallic_roughness_maps(
    const aiScene& scene, const std::string& in_filename, const std::string& out_filename,
    image_file_names& names, Assimp::IOSystem& output) {
    std::vector<metallic_roughness_maps> maps(scene.mNumMaterials);
    const std::string folder_prefix = folder_prefix_of(out_filename);
    const std::string file_name = file_name_of(out_filename);
    const std::string stem = file_name.substr(0, file_name.size() - 4);  // the name ends in ".obj"
    opened_file model_folder;
    std::map<grey_image_source, metallic_roughness_maps> written;
    for (unsigned int m = 0; m < scene.mNumMaterials; ++m) {
        const std::optional<grey_image_source> source = grey_image_source_of(*scene.mMaterials[m]);
        if (!source) continue;
        if (const auto found = written.find(*source); found != written.end()) {
            maps[m] = found->second;
            continue;
        }
        if (!model_folder.is_open()) model_folder = open_folder_of(in_filename);
        const std::vector<unsigned char> bytes = image_bytes(scene, source->path, model_folder);
        const auto images = grey_images_of(*source, bytes);
        metallic_roughness_maps& chosen = written[*source];
        if (images) {
            const std::string number = std::to_string(written.size() - 1);
            for (const auto& [png, role, name] :
                 {std::make_tuple(&images->first, "metallic", &chosen.metallic),
                  std::make_tuple(&images->second, "roughness", &chosen.roughness)}) {
                if (png->empty()) continue;
                const auto choice = names.choose(stem + "_" + role + "_" + number, ".png");
                if (!choice || !write_file(output, folder_prefix + choice->name, *choice, *png))
                    return std::nullopt;
                *name = choice->name;
            }
        }
        maps[m] = chosen;
    }
    return maps;
}
