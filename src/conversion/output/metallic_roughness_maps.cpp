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

}  // namespace

std::optional<std::vector<metallic_roughness_maps>> write_metallic_roughness_maps(
    const aiScene& scene, const std::string& in_filename, const std::string& out_filename,
    image_file_names& names, Assimp::IOSystem& output) {
    std::vector<metallic_roughness_maps> maps(scene.mNumMaterials);
    const std::string folder_prefix = folder_prefix_of(out_filename);
    const std::string file_name = file_name_of(out_filename);
    const std::string stem = file_name.substr(0, file_name.size() - 4);  // the name ends in ".obj"
    opened_file model_folder;
    std::map<std::tuple<std::string, float, float>, metallic_roughness_maps> written;
    for (unsigned int m = 0; m < scene.mNumMaterials; ++m) {
        const aiMaterial& material = *scene.mMaterials[m];
        aiString path;
        if (material.GetTexture(AI_MATKEY_GLTF_PBRMETALLICROUGHNESS_METALLICROUGHNESS_TEXTURE, &path) !=
                aiReturn_SUCCESS ||
            path.length == 0)
            continue;
        const float metallic = factor_of(material, AI_MATKEY_METALLIC_FACTOR);
        const float roughness = factor_of(material, AI_MATKEY_ROUGHNESS_FACTOR);
        const auto key = std::make_tuple(std::string(path.C_Str()), metallic, roughness);
        if (const auto found = written.find(key); found != written.end()) {
            maps[m] = found->second;
            continue;
        }
        if (!model_folder.is_open()) model_folder = open_folder_of(in_filename);
        const std::vector<unsigned char> bytes = image_bytes(scene, path.C_Str(), model_folder);
        const auto images = split_metallic_roughness(bytes.data(), bytes.size(), metallic, roughness);
        metallic_roughness_maps& chosen = written[key];
        if (images) {
            const std::string number = std::to_string(written.size() - 1);
            for (const auto& [png, role, name] :
                 {std::make_tuple(&images->metallic_png, "metallic", &chosen.metallic),
                  std::make_tuple(&images->roughness_png, "roughness", &chosen.roughness)}) {
                if ((name == &chosen.metallic ? metallic : roughness) == 0)
                    continue;  // the factor says it all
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
