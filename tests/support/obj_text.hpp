#pragma once
// A reading of the OBJ text good enough to check what the exporter wrote.

#include <array>
#include <string>
#include <vector>

using vec3 = std::array<double, 3>;

struct obj_text {
    std::vector<vec3> positions;                  // v lines
    std::vector<vec3> normals;                    // vn lines
    std::size_t texture_coordinates = 0;          // vt lines
    std::size_t faces = 0;                        // f lines
    std::vector<std::string> material_libraries;  // mtllib lines
};

obj_text read_obj_text(const std::string& bytes);

// `mtl` without the PBR statements (Pm, Pr, Ps, Pc, Pcr, Tf, Ni, map_Pm, map_Pr), which the converter adds
// to what the library writes: the rest of two MTL files compares byte for byte.
std::string without_pbr_statements(const std::string& mtl);
