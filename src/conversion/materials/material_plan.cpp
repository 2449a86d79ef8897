/*
 * Turns the materials of an imported scene into a list of distinct images with an index into it
 * for each material, then writes the images and answers which name a texture gets. plan_materials
 * comes first, write_images then fills in the names, and the lookups after it read them. The
 * importer's own paths are the keys throughout, so a lookup needs the path as it was before
 * name_textures replaced it.
 */
#include "materials/material_plan.hpp"

#include "materials/embedded_images.hpp"
#include "materials/texture_names.hpp"

#include <assimp/scene.h>

#include <cstdint>
#include <map>
#include <utility>

namespace {

// An image file larger than this is not read: far beyond any image within largest_decoded_image.
constexpr std::uint64_t largest_image_file = 256L * 1024 * 1024;

// Gives an empty buffer for a file that is empty or above the limit, and a shortened one when a
// read returns 0 early.
byte_buffer read_whole(const opened_file& file) {
    byte_buffer bytes;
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

// The bytes of the image the importer names `path`: the scene's embedded image, or a file inside the
// model's folder, read through the folder the run opened.
byte_buffer image_bytes(const aiScene& scene, const material_plan& plan, const run_context& run,
                        const std::string& path) {
    const long index = embedded_texture_index(path);
    if (index >= 0) {
        // In Assimp a height of 0 marks a texture kept in its compressed file format, with mWidth
        // its size in bytes; one of raw texels gives no bytes here.
        if (static_cast<unsigned long>(index) >= scene.mNumTextures || scene.mTextures[index]->mHeight != 0)
            return {};
        byte_buffer bytes;
        bytes.append(reinterpret_cast<const unsigned char*>(scene.mTextures[index]->pcData),
                     scene.mTextures[index]->mWidth);
        return bytes;
    }
    const auto found = plan.external.find(path);
    if (found == plan.external.end() || !found->second) return {};
    const opened_file file = open_regular_file_beneath(run.model_folder, found->second->inside);
    return file.is_open() ? read_whole(file) : byte_buffer();
}

}  // namespace

material_plan plan_materials(const aiScene& scene, const run_context& run) {
    material_plan plan;
    std::map<material_image_source, std::size_t> index_of;
    for (unsigned int m = 0; m < scene.mNumMaterials; ++m) {
        std::optional<material_image_source> source = material_image_source_of(*scene.mMaterials[m]);
        // Added before the test for a source, so that the entries stay in step with the scene's
        // material indexes.
        std::optional<std::size_t>& source_index = plan.source_of_material.emplace_back();
        if (!source) continue;
        // The size before the push is the index a new source will get: materials using A, B, A
        // give sources A, B and indexes 0, 1, 0. The map keeps its own copy of the key, which
        // leaves the source free to be moved.
        const auto [found, added] = index_of.try_emplace(*source, plan.sources.size());
        if (added) plan.sources.push_back(std::move(*source));
        source_index = found->second;
    }
    plan.embedded = embedded_images_named(scene);
    plan.external = rebase_external_textures(scene, run);
    return plan;
}

bool write_images(const aiScene& scene, const gltf_facts& facts, const run_context& run, material_plan& plan,
                  image_file_names& names, Assimp::IOSystem& output) {
    const image_reader read = [&](const std::string& path) { return image_bytes(scene, plan, run, path); };
    std::optional<std::vector<metallic_roughness_maps>> made =
        write_metallic_roughness_maps(plan.sources, read, run.outputs.stem(), names, output);
    if (!made) return false;
    plan.made = std::move(*made);
    std::optional<std::map<long, std::string>> copied =
        write_embedded_images(scene, plan.embedded, facts, run.outputs.stem(), names, output);
    if (!copied) return false;
    plan.copied = std::move(*copied);
    return true;
}

std::optional<std::string> texture_name(const material_plan& plan, const std::string& path) {
    const long index = embedded_texture_index(path);
    if (index >= 0) {
        const auto copied = plan.copied.find(index);
        return copied == plan.copied.end() ? path : stored_texture_name(path, copied->second);
    }
    const auto found = plan.external.find(path);
    // An external path without an image is dropped, whereas an embedded one without a copy keeps
    // its path.
    if (found == plan.external.end() || !found->second) return std::nullopt;
    return stored_texture_name(path, found->second->rebased);
}

metallic_roughness_maps images_of_material(const material_plan& plan, unsigned int material) {
    if (material >= plan.source_of_material.size() || !plan.source_of_material[material]) return {};
    // Throws std::out_of_range for a material with a source while write_images has not filled in
    // the names.
    return plan.made.at(*plan.source_of_material[material]);
}

void name_textures(aiScene& scene, const material_plan& plan) {
    rename_texture_paths(scene, [&](const std::string& path) { return texture_name(plan, path); });
}
