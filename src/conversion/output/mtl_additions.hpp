#pragma once

#include "materials/metallic_roughness_maps.hpp"

#include <assimp/IOSystem.hpp>

#include <memory>
#include <string>
#include <vector>

struct aiScene;

// The MTL statements that Assimp's OBJ writer has no way to write, for each material of a scene in the
// scene's order (the order of the writer's `newmtl` blocks), with the texture names as the materials hold
// them when the writer runs:
// - `map_Ke FILE` for an emissive texture, beside the writer's `Ke` (the emissive factor): without it
//   readers take `Ke` as the colour of the whole surface; none when the factor is black;
// - `map_d FILE`, naming the base colour texture, for alphaMode MASK or BLEND, whose opacity is in that
//   texture's alpha; the writer's `d` keeps the base colour factor's alpha;
// - `norm FILE` for a normal texture, which the writer names only as `bump`/`map_bump`, a height map to
//   some readers;
// - the PBR statements Blender reads into its Principled BSDF: `Pm` and `Pr` (metallic and roughness;
//   `map_Pm` and `map_Pr` naming the grey images in `maps`), `Ps` (the sheen colour's luminance), `Pc` and
//   `Pcr` (clearcoat), `Tf` (transmission, as a grey; none with a transmission texture) and `Ni` (the IOR,
//   where the writer has none). A specular-glossiness material gets its base colour and metallic (`Kd`,
//   `Pm`, or `Kd 1 1 1`, `map_Kd`, `Pm 1` and `map_Pm` naming the images in `maps`; `Pm 0` where its
//   textures gave none) and `Pr` 1 - glossiness (or `Pr 1` and `map_Pr` naming the grey image of its
//   specularGlossinessTexture); the writer's `Ks` is its specular.
// A statement with a keyword the writer wrote too (`Kd`, `map_Kd`) replaces the writer's.
std::vector<std::vector<std::string>> mtl_statements_missing_from(
    const aiScene& scene, const std::vector<metallic_roughness_maps>& maps);

// `mtl` with each material's statements added at the end of its `newmtl` block, before the blank lines
// that follow it, and the block's own statements with the same keywords left out.
std::string with_mtl_statements(const std::string& mtl,
                                const std::vector<std::vector<std::string>>& statements);

// The file system as the exporter sees it, but the file `mtl_path` receives the MTL text with the
// statements given to add_statements: everything written to it is held, and the amended text is written
// when the exporter closes it. Every other call goes to `files`, which this object owns.
//
// Answers Assimp's OBJ writer writing the MTL from a fixed list of statements, in one piece, straight
// after the OBJ: the missing statements can only be added to its bytes on their way to the file.
class mtl_amending_io : public Assimp::IOSystem {
public:
    mtl_amending_io(Assimp::IOSystem* files, std::string mtl_path);
    void add_statements(std::vector<std::vector<std::string>> statements);

    bool Exists(const char* path) const override { return files_->Exists(path); }
    char getOsSeparator() const override { return files_->getOsSeparator(); }
    Assimp::IOStream* Open(const char* path, const char* mode = "wb") override;
    void Close(Assimp::IOStream* stream) override;

private:
    std::unique_ptr<Assimp::IOSystem> files_;
    std::string mtl_path_;
    std::vector<std::vector<std::string>> statements_;
};

// The name of the MTL file the writer writes beside `obj_path` (which ends in ".obj").
std::string mtl_path_beside(const std::string& obj_path);
