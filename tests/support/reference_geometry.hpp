#pragma once
// World-space triangles read independently of Assimp: the glTF with tinygltf, the OBJ with tinyobjloader,
// so that the converter's geometry is checked against the source and not against the library that wrote it.

#include <array>
#include <optional>
#include <string>
#include <vector>

using vec2d = std::array<double, 2>;
using vec3d = std::array<double, 3>;

struct corner {
    vec3d position{};
    std::optional<vec3d> normal;  // unit length, world space
    std::optional<vec2d> uv;      // texture coordinates as OBJ stores them (v up)
};
using triangle = std::array<corner, 3>;  // counter-clockwise seen from the front

struct gltf_geometry {
    std::vector<triangle> triangles;
    std::string not_comparable;  // why the source cannot be read here, or empty
};

gltf_geometry triangles_of_gltf(const std::string& path);
std::vector<triangle> triangles_of_obj(const std::string& path);

struct tolerances {
    double position;
    double normal = 2e-5;
    double uv = 1e-4;
};

// Every expected triangle is found once in `actual`, with the same orientation, in any order and from any
// starting corner. Returns a description of the first differences, or "" when all match.
std::string compare_triangles(const std::vector<triangle>& expected, const std::vector<triangle>& actual,
                              const tolerances& tolerance);

// The length of the diagonal of the box around all corners.
double extent_of(const std::vector<triangle>& triangles);
