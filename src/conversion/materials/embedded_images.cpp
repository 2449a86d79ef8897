#include "materials/embedded_images.hpp"

#include "platform/file_paths.hpp"
#include "scene_mending/texture_paths.hpp"

#include <assimp/scene.h>
#include <assimp/IOStream.hpp>

#include <cstring>
#include <map>
#include <memory>
#include <optional>

namespace {

std::string obj_stem(const std::string& out_filename) {
    const std::string name = file_name_of(out_filename);
    return name.substr(0, name.size() - 4);  // the name ends in ".obj"
}

bool write_file(Assimp::IOSystem& output, const std::string& path, const char* mode, const void* data,
                std::size_t size) {
    std::unique_ptr<Assimp::IOStream> file(output.Open(path.c_str(), mode));
    return file != nullptr && file->Write(data, 1, size) == size;
}

}  // namespace

std::string image_extension(const unsigned char* bytes, std::size_t size) {
    const auto begins = [&](const char* magic, std::size_t length, std::size_t at = 0) {
        return size >= at + length && std::memcmp(bytes + at, magic, length) == 0;
    };
    if (begins("\x89PNG\r\n\x1a\n", 8)) return ".png";
    if (begins("\xFF\xD8\xFF", 3)) return ".jpg";
    if (begins("RIFF", 4) && begins("WEBP", 4, 8)) return ".webp";
    if (begins("GIF87a", 6) || begins("GIF89a", 6)) return ".gif";
    if (begins("\xABKTX 20\xBB\r\n\x1A\n", 12)) return ".ktx2";
    if (begins("DDS ", 4)) return ".dds";
    if (begins("BM", 2)) return ".bmp";
    return ".bin";
}

bool write_embedded_textures(aiScene& scene, const gltf_facts& facts, const std::string& out_filename,
                             image_file_names& names, Assimp::IOSystem& output) {
    const std::string folder_prefix = folder_prefix_of(out_filename);
    const std::string stem = obj_stem(out_filename);
    std::map<long, std::string> written;  // texture index -> file name beside the OBJ
    bool all_written = true;
    rename_texture_paths(scene, [&](const std::string& path) -> std::optional<std::string> {
        const long index = embedded_texture_index(path);
        if (index < 0 || static_cast<unsigned long>(index) >= scene.mNumTextures) return path;
        if (const auto found = written.find(index); found != written.end()) return found->second;
        const aiTexture& texture = *scene.mTextures[index];
        if (texture.mHeight != 0) return path;  // decoded texels, not an image file: glTF never gives these
        const auto* bytes = reinterpret_cast<const unsigned char*>(texture.pcData);
        const unsigned long image_index = static_cast<unsigned long>(index) < facts.embedded_images.size()
                                              ? facts.embedded_images[static_cast<std::size_t>(index)]
                                              : static_cast<unsigned long>(index);
        const std::optional<image_file_names::choice> name =
            names.choose(stem + "_" + std::to_string(image_index), image_extension(bytes, texture.mWidth));
        if (!name) {
            all_written = false;
            return path;
        }
        all_written = write_file(output, folder_prefix + name->name, name->replaces ? "wb" : "wbx", bytes,
                                 texture.mWidth) &&
                      all_written;
        return written[index] = name->name;
    });
    return all_written;
}
