#pragma once
// What a reader of the OBJ sees of each face's material, against what the glTF gives the triangle: read
// independently of Assimp, the glTF with tinygltf, the OBJ and its MTL with tinyobjloader.

#include <string>

// Each face of the OBJ carries the material of its glTF triangle as viewers read it: the diffuse colour,
// the base colour texture (map_Kd), the emissive texture where the material emits (map_Ke), the base colour
// texture as opacity for MASK and BLEND (map_d), and the normal texture (norm; a bump or map_bump, where
// written, names the same one). Textures are compared by their files' bytes. Faces are counted per
// combination, so the check holds whatever order and grouping the OBJ gives the faces. Returns the
// differences, or "" when every face carries its material.
std::string compare_materials(const std::string& gltf_path, const std::string& obj_path);

// The `vn` lines of the OBJ that are not of unit length, or "".
std::string non_unit_normals(const std::string& obj_path);
