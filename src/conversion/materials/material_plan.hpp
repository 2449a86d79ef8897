#pragma once
// The materials of a conversion worked out once, from the scene as imported: every image to make or copy,
// every texture's name in the MTL and the MTL's own statements all come from this one plan.

#include "gltf_input/gltf_facts.hpp"
#include "materials/external_textures.hpp"
#include "materials/image_names.hpp"
#include "materials/metallic_roughness_maps.hpp"
#include "run_context.hpp"

#include <assimp/IOSystem.hpp>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct aiScene;

struct material_plan {
    // The images to make: each distinct source once, in the order of the materials that first use it, and
    // for each material the index of its source (none: no image of its own).
    std::vector<material_image_source> sources;
    std::vector<std::optional<std::size_t>> source_of_material;
    // The images to copy: the embedded images the materials name.
    std::vector<long> embedded;
    // Each texture path that names an image file of the model's.
    std::map<std::string, std::optional<external_image>> external;

    // Filled in as the images are written: the names of each source's images and of each embedded image.
    std::vector<metallic_roughness_maps> made;
    std::map<long, std::string> copied;
};

// The plan for the materials of `scene`, as the importer gave them.
material_plan plan_materials(const aiScene& scene, const run_context& run);

// Writes the images of `plan` beside the OBJ, the ones made first, then the copies, and records their names
// in it. False when an image could not be written. An image the model calls for that memory cannot hold
// ends the conversion as memory running out, never left out: throws std::bad_alloc.
bool write_images(const aiScene& scene, const gltf_facts& facts, const run_context& run, material_plan& plan,
                  image_file_names& names, Assimp::IOSystem& output);

// The name the MTL gives the texture the importer named `path`, once the images are written; nothing when
// the texture is dropped from its material.
std::optional<std::string> texture_name(const material_plan& plan, const std::string& path);

// The images a material's PBR statements name, once the images are written.
metallic_roughness_maps images_of_material(const material_plan& plan, unsigned int material);

// Gives every texture of the scene's materials its name from the plan (texture_name).
void name_textures(aiScene& scene, const material_plan& plan);
