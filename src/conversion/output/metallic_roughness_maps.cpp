#include "output/metallic_roughness_maps.hpp"

#include "file_paths.hpp"
#include "gltf_input/confined_open.hpp"
#include "output/concurrent_tasks.hpp"
#include "output/grey_images.hpp"
#include "output/image_codec.hpp"
#include "output/specular_to_metallic.hpp"
#include "scene_mending/texture_paths.hpp"

#include <assimp/GltfMaterial.h>
#include <assimp/material.h>
#include <assimp/scene.h>
#include <assimp/IOStream.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <new>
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
std::vector<unsigned char> image_bytes(const aiScene& scene, const std::string& path,
                                       const opened_file& folder) {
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

// The textures a material's images come from, and how: a metallicRoughnessTexture with its two factors, or
// for a KHR_materials_pbrSpecularGlossiness material (which the importer gives its specularGlossinessTexture
// as the SPECULAR texture and its diffuseTexture as the DIFFUSE one) the glossiness in that texture's alpha
// with its factor, and the diffuse and specular colours with theirs.
struct material_image_source {
    std::string path;
    bool from_glossiness = false;
    float metallic = 1;
    float roughness_or_glossiness = 1;
    std::string diffuse_path;
    bool converts_to_metallic = false;  // its base colour and metallic need images of their own
    std::array<float, 4> diffuse_factor{1, 1, 1, 1};
    std::array<float, 3> specular_factor{1, 1, 1};

    bool operator<(const material_image_source& other) const {
        return std::tie(path, from_glossiness, metallic, roughness_or_glossiness, diffuse_path,
                        converts_to_metallic, diffuse_factor, specular_factor) <
               std::tie(other.path, other.from_glossiness, other.metallic, other.roughness_or_glossiness,
                        other.diffuse_path, other.converts_to_metallic, other.diffuse_factor,
                        other.specular_factor);
    }
};

std::string texture_path(const aiMaterial& material, aiTextureType type) {
    aiString path;
    if (material.GetTexture(type, 0, &path) != aiReturn_SUCCESS) return {};
    return path.C_Str();
}

// Two textures combined pixel by pixel must be laid on the surface alike: by the same set of texture
// coordinates, transformed alike.
bool read_alike(const aiMaterial& material, aiTextureType first, aiTextureType second) {
    int first_set = 0, second_set = 0;
    material.Get(AI_MATKEY_UVWSRC(first, 0), first_set);
    material.Get(AI_MATKEY_UVWSRC(second, 0), second_set);
    aiUVTransform first_transform, second_transform;
    const bool first_transformed =
        material.Get(AI_MATKEY_UVTRANSFORM(first, 0), first_transform) == aiReturn_SUCCESS;
    const bool second_transformed =
        material.Get(AI_MATKEY_UVTRANSFORM(second, 0), second_transform) == aiReturn_SUCCESS;
    const auto same = [](const aiUVTransform& a, const aiUVTransform& b) {
        return a.mTranslation == b.mTranslation && a.mScaling == b.mScaling && a.mRotation == b.mRotation;
    };
    return first_set == second_set && first_transformed == second_transformed &&
           (!first_transformed || same(first_transform, second_transform));
}

std::optional<material_image_source> specular_glossiness_source_of(const aiMaterial& material, float glossiness) {
    material_image_source source;
    source.path = texture_path(material, aiTextureType_SPECULAR);
    source.from_glossiness = true;
    source.metallic = 0;
    source.roughness_or_glossiness = glossiness;
    source.diffuse_path = texture_path(material, aiTextureType_DIFFUSE);
    if (source.path.empty() && source.diffuse_path.empty()) return std::nullopt;
    aiColor4D diffuse(1, 1, 1, 1);
    aiColor3D specular(1, 1, 1);
    material.Get(AI_MATKEY_COLOR_DIFFUSE, diffuse);
    material.Get(AI_MATKEY_COLOR_SPECULAR, specular);
    source.diffuse_factor = {diffuse.r, diffuse.g, diffuse.b, diffuse.a};
    source.specular_factor = {specular.r, specular.g, specular.b};
    // A diffuse texture under a dielectric's specular factor is a dielectric everywhere: its base colour is
    // the diffuse texture itself, under a factor (mtl_additions.cpp), and needs no image of its own.
    source.converts_to_metallic =
        source.path.empty() ? !is_dielectric_specular(source.specular_factor)
                            : source.diffuse_path.empty() ||
                                  read_alike(material, aiTextureType_DIFFUSE, aiTextureType_SPECULAR);
    if (source.path.empty() && !source.converts_to_metallic) return std::nullopt;
    return source;
}

std::optional<material_image_source> material_image_source_of(const aiMaterial& material) {
    float glossiness = 1;
    if (material.Get(AI_MATKEY_GLOSSINESS_FACTOR, glossiness) == aiReturn_SUCCESS)
        return specular_glossiness_source_of(material, glossiness);
    aiString path;
    if (material.GetTexture(AI_MATKEY_GLTF_PBRMETALLICROUGHNESS_METALLICROUGHNESS_TEXTURE, &path) !=
            aiReturn_SUCCESS ||
        path.length == 0)
        return std::nullopt;
    material_image_source source;
    source.path = path.C_Str();
    source.metallic = factor_of(material, AI_MATKEY_METALLIC_FACTOR);
    source.roughness_or_glossiness = factor_of(material, AI_MATKEY_ROUGHNESS_FACTOR);
    return source;
}

struct material_images {
    std::vector<unsigned char> metallic_png;
    std::vector<unsigned char> roughness_png;
    std::vector<unsigned char> base_colour_png;
};

// The images of a specular-glossiness material, each made where its textures decode: the roughness where
// the glossiness factor is not 0 (which leaves roughness 1 everywhere), the base colour and metallic where
// the textures may be combined.
material_images specular_glossiness_images_of(const material_image_source& source,
                                              const std::vector<unsigned char>& specular_glossiness,
                                              const std::vector<unsigned char>& diffuse) {
    material_images images;
    const bool missing = (!source.path.empty() && specular_glossiness.empty()) ||
                         (!source.diffuse_path.empty() && diffuse.empty());
    if (source.converts_to_metallic && !missing) {
        specular_glossiness_source textures;
        if (!diffuse.empty()) {
            textures.diffuse = diffuse.data();
            textures.diffuse_size = diffuse.size();
        }
        if (!specular_glossiness.empty()) {
            textures.specular_glossiness = specular_glossiness.data();
            textures.specular_glossiness_size = specular_glossiness.size();
        }
        textures.diffuse_factor = source.diffuse_factor;
        textures.specular_factor = source.specular_factor;
        textures.glossiness_factor = source.roughness_or_glossiness;
        if (auto converted = metallic_of_specular_glossiness(textures)) {
            images.base_colour_png = std::move(converted->base_colour_png);
            images.metallic_png = std::move(converted->metallic_png);
            images.roughness_png = std::move(converted->roughness_png);
            return images;
        }
    }
    if (!specular_glossiness.empty() && source.roughness_or_glossiness != 0) {
        if (auto roughness = roughness_of_glossiness(specular_glossiness.data(), specular_glossiness.size(),
                                                     source.roughness_or_glossiness))
            images.roughness_png = std::move(*roughness);
    }
    return images;
}

// The grey PNG images of a metallicRoughnessTexture; an image that a factor makes uniform is left out (the
// factor says it all: a metallic factor of 0, a roughness factor of 0).
std::optional<material_images> metallic_roughness_images_of(const material_image_source& source,
                                                            const std::vector<unsigned char>& bytes) {
    auto images =
        split_metallic_roughness(bytes.data(), bytes.size(), source.metallic, source.roughness_or_glossiness);
    if (!images) return std::nullopt;
    if (source.metallic == 0) images->metallic_png.clear();
    if (source.roughness_or_glossiness == 0) images->roughness_png.clear();
    return material_images{std::move(images->metallic_png), std::move(images->roughness_png), {}};
}

}  // namespace

std::optional<std::vector<metallic_roughness_maps>> write_metallic_roughness_maps(
    const aiScene& scene, const std::string& in_filename, const std::string& out_filename,
    image_file_names& names, Assimp::IOSystem& output) {
    const std::string folder_prefix = folder_prefix_of(out_filename);
    const std::string file_name = file_name_of(out_filename);
    const std::string stem = file_name.substr(0, file_name.size() - 4);  // the name ends in ".obj"

    // Each distinct source once, in the order of the materials that first use it.
    std::vector<material_image_source> sources;
    std::vector<std::size_t> source_of_material(scene.mNumMaterials, SIZE_MAX);
    std::map<material_image_source, std::size_t> index_of;
    for (unsigned int m = 0; m < scene.mNumMaterials; ++m) {
        std::optional<material_image_source> source = material_image_source_of(*scene.mMaterials[m]);
        if (!source) continue;
        const auto [found, added] = index_of.try_emplace(*source, sources.size());
        if (added) sources.push_back(std::move(*source));
        source_of_material[m] = found->second;
    }

    // Decoding and encoding the images is most of the time of a model that has them, and the sources are
    // independent: a few are made at once, then written in order, so that the files and their names are
    // the same as one by one.
    opened_file model_folder;
    if (!sources.empty()) model_folder = open_folder_of(in_filename);
    std::vector<metallic_roughness_maps> chosen(sources.size());
    for (std::size_t first = 0; first < sources.size(); first += images_at_once) {
        const std::size_t end = std::min(sources.size(), first + images_at_once);
        std::vector<std::vector<unsigned char>> bytes(end - first), diffuse_bytes(end - first);
        std::vector<std::optional<material_images>> images(end - first);
        std::vector<std::function<void()>> tasks;
        std::size_t pixels = 0;
        for (std::size_t i = first; i < end; ++i) {
            const material_image_source& source = sources[i];
            if (!source.path.empty()) bytes[i - first] = image_bytes(scene, source.path, model_folder);
            if (source.converts_to_metallic && !source.diffuse_path.empty())
                diffuse_bytes[i - first] = image_bytes(scene, source.diffuse_path, model_folder);
            for (const auto* encoded : {&bytes[i - first], &diffuse_bytes[i - first]})
                pixels += pixels_of(encoded->data(), encoded->size());
            tasks.emplace_back([&, i, slot = i - first] {
                images[slot] =
                    sources[i].from_glossiness
                        ? specular_glossiness_images_of(sources[i], bytes[slot], diffuse_bytes[slot])
                        : metallic_roughness_images_of(sources[i], bytes[slot]);
            });
        }
        const unsigned int threads = image_threads(pixels);
        const std::size_t failures_before = image_allocations_without_memory();
        bool ran_out = false;
        try {
            run_concurrently(tasks, threads);
        } catch (const std::bad_alloc&) {
            ran_out = true;
        }
        // Images made at once hold more memory than one by one: where memory ran out, they are made again
        // one by one, so that what is written never depends on how many were made at once.
        if (threads > 1 && tasks.size() > 1 &&
            (ran_out || image_allocations_without_memory() != failures_before)) {
            for (auto& made : images) made.reset();
            for (const auto& task : tasks) task();
        } else if (ran_out) {
            throw std::bad_alloc();
        }
        for (std::size_t i = first; i < end; ++i) {
            if (!images[i - first]) continue;
            material_images& made = *images[i - first];
            const std::string number = std::to_string(i);
            for (const auto& [png, role, name] :
                 {std::make_tuple(&made.metallic_png, "metallic", &chosen[i].metallic),
                  std::make_tuple(&made.roughness_png, "roughness", &chosen[i].roughness),
                  std::make_tuple(&made.base_colour_png, "base_colour", &chosen[i].base_colour)}) {
                if (png->empty()) continue;
                const auto choice = names.choose(stem + "_" + role + "_" + number, ".png");
                if (!choice || !write_file(output, folder_prefix + choice->name, *choice, *png))
                    return std::nullopt;
                *name = choice->name;
            }
        }
    }

    std::vector<metallic_roughness_maps> maps(scene.mNumMaterials);
    for (unsigned int m = 0; m < scene.mNumMaterials; ++m)
        if (source_of_material[m] != SIZE_MAX) maps[m] = chosen[source_of_material[m]];
    return maps;
}
