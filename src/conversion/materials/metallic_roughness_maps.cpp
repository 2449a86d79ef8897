#include "materials/metallic_roughness_maps.hpp"

#include "materials/concurrent_tasks.hpp"
#include "materials/grey_images.hpp"
#include "materials/image_codec.hpp"
#include "materials/metallic_from_gloss.hpp"

#include <assimp/GltfMaterial.h>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <new>
#include <tuple>
#include <utility>

namespace {

float factor_of(const aiMaterial& material, const char* key, unsigned int type, unsigned int index) {
    float factor = 1;  // glTF's default for both
    material.Get(key, type, index, factor);
    return factor;
}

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
    // the diffuse texture itself, under a factor (mtl_statements.cpp), and needs no image of its own.
    source.converts_to_metallic =
        source.path.empty() ? !is_dielectric_specular(source.specular_factor)
                            : source.diffuse_path.empty() ||
                                  read_alike(material, aiTextureType_DIFFUSE, aiTextureType_SPECULAR);
    if (source.path.empty() && !source.converts_to_metallic) return std::nullopt;
    return source;
}

// The decoded textures of a conversion. Each is decoded once, as RGBA where a use needs its alpha or its
// diffuse colour, else as RGB, and kept while a later source still uses it, within a bound on the bytes
// held: a texture shared by a thousand materials is decoded once, not a thousand times.
class decoded_textures {
public:
    explicit decoded_textures(const image_reader& read) : read_(read) {}

    // Counts one source's use of the texture at `path` (none when empty), which needs `channels` of it.
    void expect_use(const std::string& path, int channels) {
        if (path.empty()) return;
        texture& t = textures_[path];
        ++t.uses_left;
        ++t.uses;
        t.channels = std::max(t.channels, channels);
    }

    // Decodes those of `paths` not held yet (at once unless `alone`), and keeps them: first it lets go of
    // as many others as keep the bytes held within held_textures_bound. Those of `next_paths` (the next
    // source's) are decoded with them where they are small, so that two sources' textures are decoded at
    // once.
    void prepare(const std::vector<std::string>& paths, const std::vector<std::string>& next_paths, bool alone) {
        std::vector<std::string> all = paths;
        for (const std::string& path : next_paths)
            if (!alone && std::find(all.begin(), all.end(), path) == all.end()) all.push_back(path);
        std::vector<byte_buffer> encoded(all.size());
        std::vector<std::size_t> bytes_of(all.size());
        std::size_t incoming_bytes = 0;
        for (std::size_t i = 0; i < all.size(); ++i) {
            texture& t = textures_.at(all[i]);
            if (t.decoded) continue;
            encoded[i] = read_(all[i]);
            bytes_of[i] = pixels_of(encoded[i].data(), encoded[i].size()) * static_cast<std::size_t>(t.channels);
            incoming_bytes += bytes_of[i];
        }
        const std::size_t decoded_now = incoming_bytes <= small_textures_bound ? all.size() : paths.size();
        std::vector<std::function<void()>> decodings;
        std::size_t pixels = 0;
        incoming_bytes = 0;
        for (std::size_t i = 0; i < decoded_now; ++i) {
            texture& t = textures_.at(all[i]);
            t.last_use = ++uses_;
            if (t.decoded) continue;
            pixels += bytes_of[i] / static_cast<std::size_t>(t.channels);
            incoming_bytes += bytes_of[i];
            decodings.emplace_back([&t, bytes = &encoded[i]] {
                t.image = decoded_image_of(bytes->data(), bytes->size(), t.channels);
            });
            t.decoded = true;
        }
        all.resize(decoded_now);
        keep_within_bound(all, incoming_bytes);
        try {
            run_concurrently(decodings, alone ? 1 : image_threads(pixels));
        } catch (...) {
            for (const std::string& path : all) textures_.at(path).decoded = textures_.at(path).image.has_value();
            throw;
        }
    }

    // Whether every texture of `paths` is decoded (or found not to decode) already.
    bool held(const std::vector<std::string>& paths) const {
        return std::all_of(paths.begin(), paths.end(), [&](const std::string& path) { return textures_.at(path).decoded; });
    }

    // The decoded texture at `path` (prepared); null when it is no file or does not decode.
    const decoded_image* image(const std::string& path) const {
        if (path.empty()) return nullptr;
        const texture& t = textures_.at(path);
        return t.image ? &*t.image : nullptr;
    }

    // The values channel `channel` of the texture at `path` takes, as far as another source's images could
    // be alike: all of them for a texture that one source alone uses, which saves a pass over it.
    const std::bitset<256>& values(const std::string& path, int channel) {
        static const std::bitset<256> all = std::bitset<256>().set();
        texture& t = textures_.at(path);
        if (t.uses == 1) return all;
        const auto [found, added] = t.values.try_emplace(channel);
        if (added) found->second = values_in_channel(*t.image, channel);
        return found->second;
    }

    // One source's use of the texture at `path` is over: the last one lets it go.
    void used(const std::string& path) {
        if (path.empty()) return;
        const auto found = textures_.find(path);
        if (found != textures_.end() && --found->second.uses_left == 0) textures_.erase(found);
    }

    // Lets every texture go (decoded again where used again): memory ran out.
    void release_all() {
        for (auto& [path, t] : textures_) forget(t);
    }

private:
    struct texture {
        int channels = 3;
        std::size_t uses = 0;  // by the sources, each counted once
        std::size_t uses_left = 0;
        bool decoded = false;
        std::optional<decoded_image> image;  // none when it does not decode
        std::map<int, std::bitset<256>> values;
        std::uint64_t last_use = 0;
    };

    static void forget(texture& t) {
        t.decoded = false;
        t.image.reset();
        t.values.clear();
    }

    // The textures held beyond those of `in_use` are let go, least recently used first, until the bytes held
    // and `incoming` are within held_textures_bound.
    void keep_within_bound(const std::vector<std::string>& in_use, std::size_t incoming) {
        for (;;) {
            std::size_t held = incoming;
            texture* oldest = nullptr;
            for (auto& [path, t] : textures_) {
                if (!t.image) continue;
                held += t.image->byte_count();
                if (std::find(in_use.begin(), in_use.end(), path) == in_use.end() &&
                    (oldest == nullptr || t.last_use < oldest->last_use))
                    oldest = &t;
            }
            if (held <= held_textures_bound || oldest == nullptr) return;
            forget(*oldest);
        }
    }

    // Two RGBA textures of 8192 x 8192 pixels: with the images being made from them, the image work stays
    // near a gigabyte whatever the model.
    static constexpr std::size_t held_textures_bound = 2 * largest_decoded_image * 4;
    // Two sources' textures are decoded at once where together they hold no more than this (four RGBA
    // textures of 2048 x 2048 pixels); larger ones one source at a time.
    static constexpr std::size_t small_textures_bound = 4 * 2048 * 2048 * 4;

    const image_reader& read_;
    std::map<std::string, texture> textures_;
    std::uint64_t uses_ = 0;
};

// The textures a source reads, as decoded_textures holds them.
std::vector<std::string> textures_of(const material_image_source& source) {
    std::vector<std::string> paths;
    if (!source.path.empty()) paths.push_back(source.path);
    if (source.converts_to_metallic && !source.diffuse_path.empty() && source.diffuse_path != source.path)
        paths.push_back(source.diffuse_path);
    return paths;
}

// A grey image by what makes its bytes: the texture, its channel and the table as the channel's values use
// it. Materials whose factors differ but give the same image share one file.
using grey_image_key = std::tuple<std::string, int, grey_table>;

// One image to make and write: its role in the file name, where the material's choice of name goes, and
// what makes its bytes (or the name of the same image written already).
struct planned_image {
    const char* role;
    std::string* name;
    std::optional<grey_image_key> key;
    byte_buffer png;
};

constexpr int green = 1, blue = 2, alpha = 3;

// Makes and writes the images of the material sources, one source after another, each decoded texture shared
// by the sources that read it. Throws std::bad_alloc when memory ran out.
class image_maker {
public:
    image_maker(const image_reader& read, const std::vector<material_image_source>& sources,
                image_file_names& names, Assimp::IOSystem& output, std::string name_prefix)
        : sources_(sources),
          textures_(read),
          names_(names),
          output_(output),
          name_prefix_(std::move(name_prefix)) {
        for (const material_image_source& source : sources) {
            textures_.expect_use(source.path, source.from_glossiness ? 4 : 3);
            if (source.converts_to_metallic && source.diffuse_path != source.path)
                textures_.expect_use(source.diffuse_path, 4);
        }
    }

    // Makes and writes the images of the sources from `first` on: its own, and those of the sources after it
    // whose textures are held already, up to images_at_once images made at once. Gives each its names in
    // `chosen` and returns how many sources it took; nothing when an image could not be written. Where memory
    // runs out with images made at once, the first source's are made again alone, with no texture held from
    // before, so that what is written never depends on how many were made at once.
    std::optional<std::size_t> make_from(std::size_t first, std::vector<metallic_roughness_maps>& chosen) {
        std::vector<std::vector<planned_image>> planned;
        try {
            made_images(first, chosen, planned, false);
        } catch (const std::bad_alloc&) {
            for (std::size_t s = first; s < first + planned.size(); ++s) chosen[s] = {};
            planned.clear();
            textures_.release_all();
            made_images(first, chosen, planned, true);
        }
        for (std::size_t s = first; s < first + planned.size(); ++s) {
            for (const std::string& path : textures_of(sources_[s])) textures_.used(path);
            for (planned_image& image : planned[s - first])
                if (!write(s, image)) return std::nullopt;
        }
        return planned.size();
    }

private:
    // Plans and makes the images of the sources from `first` on (one source only when `alone`), each source's
    // in `planned`, in the order they are written: metallic, roughness, base colour.
    void made_images(std::size_t first, std::vector<metallic_roughness_maps>& chosen,
                     std::vector<std::vector<planned_image>>& planned, bool alone) {
        textures_.prepare(textures_of(sources_[first]), textures_to_decode_beside(first), alone);
        std::vector<std::function<void()>> tasks;
        std::size_t pixels = 0;
        for (std::size_t s = first; s < sources_.size(); ++s) {
            if (s > first && (alone || tasks.size() >= images_at_once || !textures_.held(textures_of(sources_[s]))))
                break;
            plan_images(s, chosen[s], planned.emplace_back(), tasks);
            for (const std::string& path : textures_of(sources_[s]))
                if (const decoded_image* image = textures_.image(path)) pixels += image->pixel_count();
        }
        try {
            run_concurrently(tasks, alone ? 1 : image_threads(pixels));
        } catch (...) {
            for (const std::vector<planned_image>& images : planned)
                for (const planned_image& image : images)
                    if (image.key && made_.at(*image.key).empty()) made_.erase(*image.key);
            throw;
        }
    }

    // The textures of the sources after `first` to decode with its own: the next ones not held yet (among
    // the next eight sources), as many as make two decodings at once.
    std::vector<std::string> textures_to_decode_beside(std::size_t first) const {
        std::vector<std::string> paths;
        std::size_t to_decode = 0;
        for (const std::string& path : textures_of(sources_[first])) to_decode += textures_.held({path}) ? 0 : 1;
        for (std::size_t s = first + 1; s < sources_.size() && s <= first + 8 && to_decode < images_at_once; ++s)
            for (const std::string& path : textures_of(sources_[s]))
                if (!textures_.held({path}) && std::find(paths.begin(), paths.end(), path) == paths.end()) {
                    paths.push_back(path);
                    ++to_decode;
                }
        return paths;
    }

    // Adds source `i`'s images to `images`, and the tasks that make those not made before to `tasks`.
    void plan_images(std::size_t i, metallic_roughness_maps& chosen, std::vector<planned_image>& images,
                     std::vector<std::function<void()>>& tasks) {
        const material_image_source& source = sources_[i];
        const decoded_image* texture = textures_.image(source.path);
        images.reserve(3);  // the tasks point into it
        const auto plan_grey = [&](const char* role, std::string* name, int channel, const grey_table& table) {
            grey_image_key key{source.path, channel, as_used(table, textures_.values(source.path, channel))};
            images.push_back({role, name, key, {}});
            if (made_.count(key) == 0) {
                made_[key];  // named when written
                tasks.emplace_back([texture, channel, table, png = &images.back().png] {
                    *png = png_of_channel(*texture, channel, table);
                });
            }
        };
        if (!source.from_glossiness) {
            if (texture != nullptr && source.metallic != 0)
                plan_grey("metallic", &chosen.metallic, blue, stored_grey_table(source.metallic));
            if (texture != nullptr && source.roughness_or_glossiness != 0)
                plan_grey("roughness", &chosen.roughness, green, stored_grey_table(source.roughness_or_glossiness));
            return;
        }
        const decoded_image* diffuse = source.converts_to_metallic ? textures_.image(source.diffuse_path) : nullptr;
        const bool converts = source.converts_to_metallic && (source.path.empty() || texture != nullptr) &&
                              (source.diffuse_path.empty() || diffuse != nullptr);
        // Written in the order metallic, roughness, base colour; the roughness where the glossiness factor is
        // not 0 (which leaves roughness 1 everywhere).
        if (converts) images.push_back({"metallic", &chosen.metallic, std::nullopt, {}});
        if (texture != nullptr && source.roughness_or_glossiness != 0)
            plan_grey("roughness", &chosen.roughness, alpha, stored_grey_table(source.roughness_or_glossiness, true));
        if (converts) {
            images.push_back({"base_colour", &chosen.base_colour, std::nullopt, {}});
            specular_glossiness_factors factors{source.diffuse_factor, source.specular_factor};
            tasks.emplace_back([diffuse, texture, factors, metallic = &images.front().png, base = &images.back().png] {
                base_colour_metallic_images made = metallic_of_specular_glossiness(diffuse, texture, factors);
                *metallic = std::move(made.metallic_png);
                *base = std::move(made.base_colour_png);
            });
        }
    }

    bool write(std::size_t i, planned_image& image) {
        if (image.key) {
            std::string& made_name = made_.at(*image.key);
            if (!made_name.empty()) {
                *image.name = made_name;
                return true;
            }
        }
        const auto choice = names_.choose(name_prefix_ + image.role + "_" + std::to_string(i), ".png");
        if (!choice || !names_.write(output_, *choice, image.png.data(), image.png.size())) return false;
        *image.name = choice->name;
        if (image.key) made_.at(*image.key) = choice->name;
        return true;
    }

    const std::vector<material_image_source>& sources_;
    decoded_textures textures_;
    std::map<grey_image_key, std::string> made_;  // each grey image made, by the name it was written under
    image_file_names& names_;
    Assimp::IOSystem& output_;
    std::string name_prefix_;
};

}  // namespace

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

std::optional<std::vector<metallic_roughness_maps>> write_metallic_roughness_maps(
    const std::vector<material_image_source>& sources, const image_reader& read, const std::string& stem,
    image_file_names& names, Assimp::IOSystem& output) {
    image_maker maker(read, sources, names, output, stem + "_");
    std::vector<metallic_roughness_maps> chosen(sources.size());
    for (std::size_t first = 0; first < sources.size();) {
        const std::optional<std::size_t> made = maker.make_from(first, chosen);
        if (!made) return std::nullopt;
        first += *made;
    }
    return chosen;
}
