#pragma once

#include "materials/material_plan.hpp"

#include <string>
#include <vector>

struct aiScene;

// The MTL statements that Assimp's OBJ writer has no way to write, for each material of a scene in the
// scene's order (the order of the writer's `newmtl` blocks), worked out from the scene as imported with the
// texture names of the plan (texture_name):
// - `map_Ke FILE` for an emissive texture, beside the writer's `Ke` (the emissive factor): without it
//   readers take `Ke` as the colour of the whole surface; none when the factor is black;
// - `map_d FILE`, naming the base colour texture, for alphaMode MASK or BLEND, whose opacity is in that
//   texture's alpha; the writer's `d` keeps the base colour factor's alpha;
// - `norm FILE` for a normal texture, which the writer names only as `bump`/`map_bump`, a height map to
//   some readers;
// - the PBR statements Blender reads into its Principled BSDF: `Pm` and `Pr` (metallic and roughness;
//   `map_Pm` and `map_Pr` naming the grey images the plan made), `Ps` (the sheen colour's luminance), `Pc`
//   and `Pcr` (clearcoat), `Tf` (transmission, as a grey; none with a transmission texture) and `Ni` (the
//   IOR, where the writer has none). A specular-glossiness material gets its base colour and metallic (`Kd`,
//   `Pm`, or `Kd 1 1 1`, `map_Kd`, `Pm 1` and `map_Pm` naming the images the plan made; `Pm 0` where its
//   textures gave none) and `Pr` 1 - glossiness (or `Pr 1` and `map_Pr` naming the grey image of its
//   specularGlossinessTexture); the writer's `Ks` is its specular.
// A statement with a keyword the writer wrote too (`Kd`, `map_Kd`) replaces the writer's.
std::vector<std::vector<std::string>> mtl_statements(const aiScene& scene, const material_plan& plan);
