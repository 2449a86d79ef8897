/*
 * Copies the compressed images held inside a scene out to files, byte for byte. The indexes come
 * from embedded_images_named, whose range and height checks write_embedded_images relies on when
 * it reads mTextures unchecked. The extension is judged from the bytes alone.
 */
#include "materials/embedded_images.hpp"

#include "materials/texture_names.hpp"

#include <assimp/scene.h>
#include <assimp/IOStream.hpp>

#include <algorithm>
#include <cstring>

std::string image_extension(const unsigned char* bytes, std::size_t size) {
    // The size is tested before memcmp, so a short or empty image matches nothing and ends as
    // .bin.
    const auto begins = [&](const char* magic, std::size_t length, std::size_t at = 0) {
        return size >= at + length && std::memcmp(bytes + at, magic, length) == 0;
    };
    if (begins("\x89PNG\r\n\x1a\n", 8)) return ".png";
    if (begins("\xFF\xD8\xFF", 3)) return ".jpg";
    // RIFF also holds other formats, such as WAV, so the type at byte 8, after the four-byte
    // length, must match too.
    if (begins("RIFF", 4) && begins("WEBP", 4, 8)) return ".webp";
    if (begins("GIF87a", 6) || begins("GIF89a", 6)) return ".gif";
    if (begins("\xABKTX 20\xBB\r\n\x1A\n", 12)) return ".ktx2";
    if (begins("DDS ", 4)) return ".dds";
    if (begins("BM", 2)) return ".bmp";
    return ".bin";
}

std::vector<long> embedded_images_named(const aiScene& scene) {
    std::vector<long> indexes;
    for (unsigned int m = 0; m < scene.mNumMaterials; ++m) {
        for (const texture_reference& texture : texture_references_of(*scene.mMaterials[m])) {
            const long index = embedded_texture_index(texture.path);
            // Decoded texels (a height) are no image file: glTF never gives these.
            if (index < 0 || static_cast<unsigned long>(index) >= scene.mNumTextures ||
                scene.mTextures[index]->mHeight != 0 ||
                std::find(indexes.begin(), indexes.end(), index) != indexes.end())
                continue;
            indexes.push_back(index);
        }
    }
    return indexes;
}

std::optional<std::map<long, std::string>> write_embedded_images(
    const aiScene& scene, const std::vector<long>& indexes, const gltf_facts& facts, const std::string& stem,
    image_file_names& names, Assimp::IOSystem& output) {
    std::map<long, std::string> written;  // texture index -> file name beside the OBJ
    for (const long index : indexes) {
        const aiTexture& texture = *scene.mTextures[index];
        // With a height of 0, pcData is a whole image file and mWidth its length in bytes.
        const auto* bytes = reinterpret_cast<const unsigned char*>(texture.pcData);
        // A texture's index can differ from its image's index in the glTF file. With
        // embedded_images {2, 5} and stem car, texture 1 is named car_5; texture 3, past the end,
        // keeps its own index as car_3.
        const unsigned long image_index = static_cast<unsigned long>(index) < facts.embedded_images.size()
                                              ? facts.embedded_images[static_cast<std::size_t>(index)]
                                              : static_cast<unsigned long>(index);
        const std::optional<image_file_names::choice> name =
            names.choose(stem + "_" + std::to_string(image_index), image_extension(bytes, texture.mWidth));
        // One failure ends the loop, so the caller never gets a partial map.
        if (!name || !names.write(output, *name, bytes, texture.mWidth)) return std::nullopt;
        written[index] = name->name;
    }
    return written;
}
