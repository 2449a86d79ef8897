#include "reference_geometry.hpp"

#include <tiny_gltf.h>
#include <tiny_obj_loader.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

namespace {

using mat4 = std::array<double, 16>;  // column-major, as glTF writes matrices

mat4 identity() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

mat4 multiply(const mat4& a, const mat4& b) {
    mat4 r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k) r[c * 4 + row] += a[k * 4 + row] * b[c * 4 + k];
    return r;
}

mat4 local_matrix(const tinygltf::Node& node) {
    if (node.matrix.size() == 16) {
        mat4 m{};
        std::copy(node.matrix.begin(), node.matrix.end(), m.begin());
        return m;
    }
    mat4 t = identity(), r = identity(), s = identity();
    if (node.translation.size() == 3)
        std::copy(node.translation.begin(), node.translation.end(), t.begin() + 12);
    if (node.rotation.size() == 4) {
        const double x = node.rotation[0], y = node.rotation[1], z = node.rotation[2], w = node.rotation[3];
        r = {1 - 2 * (y * y + z * z),
             2 * (x * y + z * w),
             2 * (x * z - y * w),
             0,
             2 * (x * y - z * w),
             1 - 2 * (x * x + z * z),
             2 * (y * z + x * w),
             0,
             2 * (x * z + y * w),
             2 * (y * z - x * w),
             1 - 2 * (x * x + y * y),
             0,
             0,
             0,
             0,
             1};
    }
    if (node.scale.size() == 3)
        for (int i = 0; i < 3; ++i) s[i * 5] = node.scale[static_cast<std::size_t>(i)];
    return multiply(t, multiply(r, s));
}

vec3d transform_point(const mat4& m, const vec3d& p) {
    vec3d r{};
    for (int row = 0; row < 3; ++row)
        r[row] = m[row] * p[0] + m[4 + row] * p[1] + m[8 + row] * p[2] + m[12 + row];
    return r;
}

using mat3 = std::array<std::array<double, 3>, 3>;  // [row][column]

mat3 linear_part(const mat4& m) {
    mat3 r{};
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c) r[row][c] = m[c * 4 + row];
    return r;
}

double determinant(const mat3& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// The inverse transpose, up to the factor 1/det, which normalisation removes (its sign is kept).
mat3 cofactor(const mat3& m) {
    mat3 c{};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) {
            const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, k1 = (k + 1) % 3, k2 = (k + 2) % 3;
            c[r][k] = m[r1][k1] * m[r2][k2] - m[r1][k2] * m[r2][k1];
        }
    return c;
}

vec3d normalized(const vec3d& v) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return length > 0 ? vec3d{v[0] / length, v[1] / length, v[2] / length} : v;
}

double component(const unsigned char* at, int type, bool normalized_integer) {
    switch (type) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT: {
        float f;
        std::memcpy(&f, at, 4);
        return f;
    }
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
        auto v = static_cast<signed char>(*at);
        return normalized_integer ? std::max(v / 127.0, -1.0) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return normalized_integer ? *at / 255.0 : *at;
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
        std::int16_t v;
        std::memcpy(&v, at, 2);
        return normalized_integer ? std::max(v / 32767.0, -1.0) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        std::uint16_t v;
        std::memcpy(&v, at, 2);
        return normalized_integer ? v / 65535.0 : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
        std::uint32_t v;
        std::memcpy(&v, at, 4);
        return v;
    }
    }
    return 0;
}

// Every element of an accessor, sparse substitutions applied, as up to four doubles.
std::vector<std::array<double, 4>> read_accessor(const tinygltf::Model& model, int index) {
    const tinygltf::Accessor& accessor = model.accessors.at(static_cast<std::size_t>(index));
    const int components = tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(accessor.type));
    const int size = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(accessor.componentType));
    std::vector<std::array<double, 4>> values(accessor.count, std::array<double, 4>{});
    const auto read_into = [&](std::array<double, 4>& value, const unsigned char* at) {
        for (int c = 0; c < components && c < 4; ++c)
            value[static_cast<std::size_t>(c)] =
                component(at + c * size, accessor.componentType, accessor.normalized);
    };
    if (accessor.bufferView >= 0) {
        const tinygltf::BufferView& view =
            model.bufferViews.at(static_cast<std::size_t>(accessor.bufferView));
        const unsigned char* base = model.buffers.at(static_cast<std::size_t>(view.buffer)).data.data() +
                                    view.byteOffset + accessor.byteOffset;
        const int stride = accessor.ByteStride(view);
        for (std::size_t i = 0; i < accessor.count; ++i)
            read_into(values[i], base + i * static_cast<std::size_t>(stride));
    }
    if (accessor.sparse.isSparse) {
        const auto& sparse = accessor.sparse;
        const tinygltf::BufferView& index_view =
            model.bufferViews.at(static_cast<std::size_t>(sparse.indices.bufferView));
        const tinygltf::BufferView& value_view =
            model.bufferViews.at(static_cast<std::size_t>(sparse.values.bufferView));
        const unsigned char* indices =
            model.buffers.at(static_cast<std::size_t>(index_view.buffer)).data.data() +
            index_view.byteOffset + sparse.indices.byteOffset;
        const unsigned char* sparse_values =
            model.buffers.at(static_cast<std::size_t>(value_view.buffer)).data.data() +
            value_view.byteOffset + sparse.values.byteOffset;
        const int index_size =
            tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(sparse.indices.componentType));
        for (int i = 0; i < sparse.count; ++i) {
            const auto target = static_cast<std::size_t>(
                component(indices + i * index_size, sparse.indices.componentType, false));
            read_into(values.at(target), sparse_values + i * components * size);
        }
    }
    return values;
}

// The corner indices of each triangle of a primitive, in the glTF's winding.
std::vector<std::array<std::size_t, 3>> triangle_indices(const tinygltf::Model& model,
                                                         const tinygltf::Primitive& primitive,
                                                         std::size_t vertex_count) {
    std::vector<std::size_t> order;
    if (primitive.indices >= 0)
        for (const auto& v : read_accessor(model, primitive.indices))
            order.push_back(static_cast<std::size_t>(v[0]));
    else
        for (std::size_t i = 0; i < vertex_count; ++i) order.push_back(i);
    std::vector<std::array<std::size_t, 3>> triangles;
    const int mode = primitive.mode < 0 ? TINYGLTF_MODE_TRIANGLES : primitive.mode;
    if (mode == TINYGLTF_MODE_TRIANGLES)
        for (std::size_t i = 0; i + 2 < order.size(); i += 3)
            triangles.push_back({order[i], order[i + 1], order[i + 2]});
    if (mode == TINYGLTF_MODE_TRIANGLE_STRIP)
        for (std::size_t i = 0; i + 2 < order.size(); ++i)
            triangles.push_back(i % 2 == 0
                                    ? std::array<std::size_t, 3>{order[i], order[i + 1], order[i + 2]}
                                    : std::array<std::size_t, 3>{order[i + 1], order[i], order[i + 2]});
    if (mode == TINYGLTF_MODE_TRIANGLE_FAN)
        for (std::size_t i = 1; i + 1 < order.size(); ++i)
            triangles.push_back({order[0], order[i], order[i + 1]});
    return triangles;
}

void add_mesh_triangles(const tinygltf::Model& model, const tinygltf::Mesh& mesh, const mat4& world,
                        std::vector<triangle>& out) {
    const mat3 linear = linear_part(world);
    mat3 normal_matrix = cofactor(linear);
    const bool mirrored = determinant(linear) < 0;
    if (mirrored)  // the cofactor matrix is det * inverse transpose: keep the direction of the latter
        for (auto& row : normal_matrix)
            for (double& value : row) value = -value;
    for (const tinygltf::Primitive& primitive : mesh.primitives) {
        const auto position_attribute = primitive.attributes.find("POSITION");
        if (position_attribute == primitive.attributes.end()) continue;
        const auto positions = read_accessor(model, position_attribute->second);
        std::vector<std::array<double, 4>> normals, uvs;
        if (const auto n = primitive.attributes.find("NORMAL"); n != primitive.attributes.end())
            normals = read_accessor(model, n->second);
        if (const auto t = primitive.attributes.find("TEXCOORD_0"); t != primitive.attributes.end())
            uvs = read_accessor(model, t->second);
        for (auto indices : triangle_indices(model, primitive, positions.size())) {
            if (mirrored) std::swap(indices[1], indices[2]);
            triangle t;
            for (std::size_t c = 0; c < 3; ++c) {
                const std::size_t v = indices[c];
                t[c].position =
                    transform_point(world, {positions.at(v)[0], positions.at(v)[1], positions.at(v)[2]});
                if (!normals.empty()) {
                    vec3d n{};
                    for (int row = 0; row < 3; ++row)
                        for (int k = 0; k < 3; ++k)
                            n[row] += normal_matrix[row][k] * normals.at(v)[static_cast<std::size_t>(k)];
                    t[c].normal = normalized(n);
                }
                if (!uvs.empty()) t[c].uv = vec2d{uvs.at(v)[0], 1.0 - uvs.at(v)[1]};
            }
            out.push_back(t);
        }
    }
}

bool skip_images(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int,
                 void*) {
    return true;
}

std::string unreadable_extension(const tinygltf::Model& model) {
    for (const std::string& extension : model.extensionsRequired)
        if (extension == "KHR_draco_mesh_compression" || extension == "EXT_meshopt_compression")
            return extension;
    return {};
}

// The key of the grid cell around a point.
std::array<long long, 3> cell_of(const vec3d& p, double cell) {
    return {static_cast<long long>(std::floor(p[0] / cell)), static_cast<long long>(std::floor(p[1] / cell)),
            static_cast<long long>(std::floor(p[2] / cell))};
}

vec3d centroid(const triangle& t) {
    vec3d c{};
    for (const corner& k : t)
        for (std::size_t i = 0; i < 3; ++i) c[i] += k.position[i] / 3;
    return c;
}

template <std::size_t N>
double distance(const std::array<double, N>& a, const std::array<double, N>& b) {
    double d = 0;
    for (std::size_t i = 0; i < N; ++i) d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

bool same_corner(const corner& e, const corner& a, const tolerances& tolerance) {
    if (distance(e.position, a.position) > tolerance.position) return false;
    if (e.normal && (!a.normal || distance(*e.normal, *a.normal) > tolerance.normal)) return false;
    if (e.uv && (!a.uv || distance(*e.uv, *a.uv) > tolerance.uv)) return false;
    return true;
}

// The same triangle with the same orientation, starting from any corner.
bool same_triangle(const triangle& e, const triangle& a, const tolerances& tolerance) {
    for (std::size_t start = 0; start < 3; ++start)
        if (same_corner(e[0], a[start], tolerance) && same_corner(e[1], a[(start + 1) % 3], tolerance) &&
            same_corner(e[2], a[(start + 2) % 3], tolerance))
            return true;
    return false;
}

std::string describe(const triangle& t) {
    std::ostringstream text;
    for (const corner& c : t) {
        text << "(" << c.position[0] << " " << c.position[1] << " " << c.position[2] << ")";
        if (c.normal)
            text << " n(" << (*c.normal)[0] << " " << (*c.normal)[1] << " " << (*c.normal)[2] << ")";
        if (c.uv) text << " uv(" << (*c.uv)[0] << " " << (*c.uv)[1] << ")";
        text << "  ";
    }
    return text.str();
}

}  // namespace

gltf_geometry triangles_of_gltf(const std::string& path) {
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(skip_images, nullptr);
    tinygltf::Model model;
    std::string error, warning;
    if (!loader.LoadASCIIFromFile(&model, &error, &warning, path))
        return {{}, "tinygltf cannot read it: " + error};
    if (const std::string extension = unreadable_extension(model); !extension.empty()) return {{}, extension};
    if (model.scenes.empty()) return {{}, "no scene"};
    for (const tinygltf::Node& node : model.nodes)
        if (node.skin >= 0) return {{}, "skinned mesh"};

    gltf_geometry geometry;
    const auto& scene = model.scenes.at(static_cast<std::size_t>(std::max(model.defaultScene, 0)));
    std::vector<std::pair<int, mat4>> pending;
    for (int root : scene.nodes) pending.emplace_back(root, identity());
    while (!pending.empty()) {
        const auto [index, parent] = pending.back();
        pending.pop_back();
        const tinygltf::Node& node = model.nodes.at(static_cast<std::size_t>(index));
        const mat4 world = multiply(parent, local_matrix(node));
        if (node.mesh >= 0)
            add_mesh_triangles(model, model.meshes.at(static_cast<std::size_t>(node.mesh)), world,
                               geometry.triangles);
        for (int child : node.children) pending.emplace_back(child, world);
    }
    return geometry;
}

std::vector<triangle> triangles_of_obj(const std::string& path) {
    tinyobj::ObjReader reader;
    tinyobj::ObjReaderConfig config;
    config.triangulate = false;
    std::vector<triangle> triangles;
    if (!reader.ParseFromFile(path, config)) return triangles;
    const tinyobj::attrib_t& attrib = reader.GetAttrib();
    for (const tinyobj::shape_t& shape : reader.GetShapes()) {
        std::size_t at = 0;
        for (const auto corners : shape.mesh.num_face_vertices) {
            if (corners == 3) {
                triangle t;
                for (std::size_t c = 0; c < 3; ++c) {
                    const tinyobj::index_t& index = shape.mesh.indices[at + c];
                    const auto v = static_cast<std::size_t>(index.vertex_index);
                    t[c].position = {attrib.vertices[3 * v], attrib.vertices[3 * v + 1],
                                     attrib.vertices[3 * v + 2]};
                    if (index.normal_index >= 0) {
                        const auto n = static_cast<std::size_t>(index.normal_index);
                        t[c].normal = vec3d{attrib.normals[3 * n], attrib.normals[3 * n + 1],
                                            attrib.normals[3 * n + 2]};
                    }
                    if (index.texcoord_index >= 0) {
                        const auto u = static_cast<std::size_t>(index.texcoord_index);
                        t[c].uv = vec2d{attrib.texcoords[2 * u], attrib.texcoords[2 * u + 1]};
                    }
                }
                triangles.push_back(t);
            }
            at += corners;
        }
    }
    return triangles;
}

double extent_of(const std::vector<triangle>& triangles) {
    vec3d low{1e300, 1e300, 1e300}, high{-1e300, -1e300, -1e300};
    for (const triangle& t : triangles)
        for (const corner& c : t)
            for (std::size_t i = 0; i < 3; ++i) {
                low[i] = std::min(low[i], c.position[i]);
                high[i] = std::max(high[i], c.position[i]);
            }
    double d = 0;
    for (std::size_t i = 0; i < 3; ++i) d += (high[i] - low[i]) * (high[i] - low[i]);
    return triangles.empty() ? 0 : std::sqrt(d);
}

std::string compare_triangles(const std::vector<triangle>& expected, const std::vector<triangle>& actual,
                              const tolerances& tolerance) {
    std::ostringstream differences;
    if (expected.size() != actual.size())
        differences << expected.size() << " triangles expected, " << actual.size() << " written\n";
    // Triangles are looked up by the grid cell of their centroid, and in the cells around it.
    const double cell = std::max(tolerance.position * 4, 1e-9);
    std::map<std::array<long long, 3>, std::vector<std::size_t>> by_cell;
    for (std::size_t i = 0; i < actual.size(); ++i) by_cell[cell_of(centroid(actual[i]), cell)].push_back(i);
    std::vector<bool> used(actual.size(), false);
    int reported = 0;
    for (const triangle& e : expected) {
        const auto home = cell_of(centroid(e), cell);
        bool found = false;
        for (long long dx = -1; dx <= 1 && !found; ++dx)
            for (long long dy = -1; dy <= 1 && !found; ++dy)
                for (long long dz = -1; dz <= 1 && !found; ++dz) {
                    const auto bucket = by_cell.find({home[0] + dx, home[1] + dy, home[2] + dz});
                    if (bucket == by_cell.end()) continue;
                    for (std::size_t i : bucket->second)
                        if (!used[i] && same_triangle(e, actual[i], tolerance)) {
                            used[i] = found = true;
                            break;
                        }
                }
        if (!found && reported++ < 3) differences << "not written: " << describe(e) << "\n";
    }
    return differences.str();
}
