/*
 * Turns a glTF model and an OBJ file into flat lists of placed triangles and checks that the
 * second list holds the first. On the glTF side, world matrices are worked out for all nodes
 * first; then the scene is walked, each primitive is decoded into its mesh's own space, and its
 * vertices are placed by the node's, the instances' or the joints' matrices. Normals and texture
 * coordinates are optional on each corner, and the comparison asks for them only where the
 * expected triangle has them. The arithmetic is in doubles, and the matching ignores the order of
 * the triangles and which corner each starts from.
 */
#include "reference_geometry.hpp"

#include "reference_model.hpp"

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

// Element (row, c) lies at c * 4 + row. The product applies b first and a second, so a parent's
// matrix goes on the left.
mat4 multiply(const mat4& a, const mat4& b) {
    mat4 r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k) r[c * 4 + row] += a[k * 4 + row] * b[c * 4 + k];
    return r;
}

// Viewers normalise a rotation that is not a unit quaternion before using it.
mat4 rotation_matrix(double x, double y, double z, double w) {
    const double length = std::sqrt(x * x + y * y + z * z + w * w);
    // Written as a negation so that a length that is not a number also gives the identity, as a
    // zero quaternion does.
    if (!(length > 0)) return identity();
    x /= length, y /= length, z /= length, w /= length;
    // Each group of four values is a column. A quarter turn about z has z = w = 0.7071, so the
    // first column becomes 0, 1, 0, 0: the x axis turns onto the y axis.
    return {1 - 2 * (y * y + z * z),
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

// A point is scaled, then rotated, then moved; another order would let the scale stretch the
// translation or shear the rotated mesh.
mat4 trs_matrix(const vec3d& translation, const std::array<double, 4>& rotation, const vec3d& scale) {
    mat4 t = identity(), s = identity();
    std::copy(translation.begin(), translation.end(), t.begin() + 12);
    // Steps of 5 walk the diagonal: elements 0, 5 and 10 take the x, y and z scale, and element 15
    // stays 1.
    for (int i = 0; i < 3; ++i) s[static_cast<std::size_t>(i * 5)] = scale[static_cast<std::size_t>(i)];
    return multiply(t, multiply(rotation_matrix(rotation[0], rotation[1], rotation[2], rotation[3]), s));
}

mat4 local_matrix(const tinygltf::Node& node) {
    // A full matrix takes precedence over the separate parts. A part whose array has another
    // length than expected keeps its neutral value, so a node with no transform at all gives the
    // identity.
    if (node.matrix.size() == 16) {
        mat4 m{};
        std::copy(node.matrix.begin(), node.matrix.end(), m.begin());
        return m;
    }
    vec3d translation{0, 0, 0}, scale{1, 1, 1};
    std::array<double, 4> rotation{0, 0, 0, 1};
    if (node.translation.size() == 3)
        std::copy(node.translation.begin(), node.translation.end(), translation.begin());
    if (node.rotation.size() == 4) std::copy(node.rotation.begin(), node.rotation.end(), rotation.begin());
    if (node.scale.size() == 3) std::copy(node.scale.begin(), node.scale.end(), scale.begin());
    return trs_matrix(translation, rotation, scale);
}

// The point's fourth coordinate is taken as 1 and the matrix's bottom row is not read, so nothing
// is divided by w.
vec3d transform_point(const mat4& m, const vec3d& p) {
    vec3d r{};
    for (std::size_t row = 0; row < 3; ++row)
        r[row] = m[row] * p[0] + m[4 + row] * p[1] + m[8 + row] * p[2] + m[12 + row];
    return r;
}

using mat3 = std::array<std::array<double, 3>, 3>;  // [row][column]

mat3 linear_part(const mat4& m) {
    mat3 r{};
    for (std::size_t row = 0; row < 3; ++row)
        for (std::size_t c = 0; c < 3; ++c) r[row][c] = m[c * 4 + row];
    return r;
}

// Expanded along the first row. placement_of uses only its sign: negative means that the matrix
// turns the surface inside out.
double determinant(const mat3& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// The inverse transpose, up to the factor 1/det, which normalisation removes (its sign is kept).
mat3 cofactor(const mat3& m) {
    mat3 c{};
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t k = 0; k < 3; ++k) {
            // Taking the next two rows and columns cyclically builds the alternating signs in: for
            // r 0, k 1 the result is m[1][2] * m[2][0] - m[1][0] * m[2][2], the minor already
            // negated. Nothing is divided, so a matrix that flattens the mesh still gives finite
            // values.
            const std::size_t r1 = (r + 1) % 3, r2 = (r + 2) % 3, k1 = (k + 1) % 3, k2 = (k + 2) % 3;
            c[r][k] = m[r1][k1] * m[r2][k2] - m[r1][k2] * m[r2][k1];
        }
    return c;
}

vec3d normalised(const vec3d& v) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector has no direction and comes back unchanged, which avoids a division by zero.
    return length > 0 ? vec3d{v[0] / length, v[1] / length, v[2] / length} : v;
}

// A point and its normal placed by one matrix: the normal by the inverse transpose, kept unit and facing
// the same side as the surface.
struct placement {
    // The three members must describe the same matrix, so placement_of builds them together. The
    // flag tells add_placed_triangles to reverse the winding.
    mat4 matrix;
    mat3 normal_matrix;
    bool mirrored;
};

placement placement_of(const mat4& matrix) {
    const mat3 linear = linear_part(matrix);
    // For a scale of (-1, 1, 1) the determinant is -1 and the cofactors' diagonal is 1, -1, -1;
    // negated it is -1, 1, 1, which is the inverse transpose. Left alone, the normals would point
    // into the surface.
    placement p{matrix, cofactor(linear), determinant(linear) < 0};
    if (p.mirrored)  // the cofactor matrix is det * inverse transpose: keep the direction of the latter
        for (auto& row : p.normal_matrix)
            for (double& value : row) value = -value;
    return p;
}

// The result is rescaled to unit length here, which also removes the determinant's size from the
// cofactors and any stretch the morph targets added to the normal.
vec3d place_normal(const placement& p, const vec3d& n) {
    vec3d r{};
    for (std::size_t row = 0; row < 3; ++row)
        for (std::size_t k = 0; k < 3; ++k) r[row] += p.normal_matrix[row][k] * n[k];
    return normalised(r);
}

// Reads one number at an address that need not be aligned for its type, hence the copies through
// memcpy. Normalised signed values have one step more below zero than above, so they are clamped:
// the byte -128 would give -1.008 and becomes -1. A component type without a case reads as 0.
double component(const unsigned char* at, int type, bool normalised_integer) {
    switch (type) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT: {
        float f;
        std::memcpy(&f, at, 4);
        return f;
    }
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
        auto v = static_cast<signed char>(*at);
        return normalised_integer ? std::max(v / 127.0, -1.0) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return normalised_integer ? *at / 255.0 : *at;
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
        std::int16_t v;
        std::memcpy(&v, at, 2);
        return normalised_integer ? std::max(v / 32767.0, -1.0) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        std::uint16_t v;
        std::memcpy(&v, at, 2);
        return normalised_integer ? v / 65535.0 : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
        std::uint32_t v;
        std::memcpy(&v, at, 4);
        return v;
    }
    }
    return 0;
}

// The elements of an accessor as doubles, `components` per element: integers converted as the accessor's
// `normalized` says (tinygltf hands over the raw bytes), sparse substitutions applied.
struct accessor_values {
    // Zero components marks an accessor that was never read: count() is then 0, and callers'
    // bounds checks treat it as absent.
    std::size_t components = 0;
    std::vector<double> values;
    std::size_t count() const { return components ? values.size() / components : 0; }
    // Points into the vector, so it is valid only while this object lives; neither this nor vec3
    // checks the index or the number of components.
    const double* operator[](std::size_t i) const { return values.data() + i * components; }
    vec3d vec3(std::size_t i) const { return {(*this)[i][0], (*this)[i][1], (*this)[i][2]}; }
};

accessor_values read_accessor(const tinygltf::Model& model, int index) {
    const tinygltf::Accessor& accessor = model.accessors.at(static_cast<std::size_t>(index));
    accessor_values result;
    result.components =
        static_cast<std::size_t>(tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(accessor.type)));
    const auto size = static_cast<std::size_t>(
        tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(accessor.componentType)));
    // Zeros stand wherever no bytes are given: glTF lets an accessor have no buffer view, and then
    // only its sparse entries differ from zero.
    result.values.assign(accessor.count * result.components, 0.0);
    const auto read_into = [&](std::size_t element, const unsigned char* at) {
        for (std::size_t c = 0; c < result.components; ++c)
            result.values[element * result.components + c] =
                component(at + c * size, accessor.componentType, accessor.normalized);
    };
    if (accessor.bufferView >= 0) {
        const tinygltf::BufferView& view =
            model.bufferViews.at(static_cast<std::size_t>(accessor.bufferView));
        const unsigned char* base = model.buffers.at(static_cast<std::size_t>(view.buffer)).data.data() +
                                    view.byteOffset + accessor.byteOffset;
        // A matrix of bytes or shorts pads each column to four bytes; no attribute used here is one.
        const auto stride = static_cast<std::size_t>(accessor.ByteStride(view));
        // The stride is the buffer view's own when attributes are interleaved, otherwise the size
        // of one element. A tightly packed float VEC3 steps 12 bytes; with a stride of 24, element
        // 2 starts at byte 48.
        for (std::size_t i = 0; i < accessor.count; ++i) read_into(i, base + i * stride);
    }
    // This must follow the plain read, since the substitutes overwrite elements already filled in.
    if (accessor.sparse.isSparse) {
        const auto& sparse = accessor.sparse;
        const tinygltf::BufferView& index_view =
            model.bufferViews.at(static_cast<std::size_t>(sparse.indices.bufferView));
        const tinygltf::BufferView& value_view =
            model.bufferViews.at(static_cast<std::size_t>(sparse.values.bufferView));
        const unsigned char* indices =
            model.buffers.at(static_cast<std::size_t>(index_view.buffer)).data.data() +
            index_view.byteOffset + static_cast<std::size_t>(sparse.indices.byteOffset);
        const unsigned char* sparse_values =
            model.buffers.at(static_cast<std::size_t>(value_view.buffer)).data.data() +
            value_view.byteOffset + static_cast<std::size_t>(sparse.values.byteOffset);
        const auto index_size = static_cast<std::size_t>(
            tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(sparse.indices.componentType)));
        // Sparse indices and values are tightly packed, so their steps come from the element sizes
        // and no stride is asked for. An index beyond the accessor's count is skipped and does not
        // write past the values.
        for (std::size_t i = 0; i < static_cast<std::size_t>(sparse.count); ++i) {
            const auto target = static_cast<std::size_t>(
                component(indices + i * index_size, sparse.indices.componentType, false));
            if (target < accessor.count) read_into(target, sparse_values + i * result.components * size);
        }
    }
    return result;
}

// The corner indices of each triangle of a primitive, in the glTF's winding.
std::vector<std::array<std::size_t, 3>> triangle_indices(const tinygltf::Model& model,
                                                         const tinygltf::Primitive& primitive,
                                                         std::size_t vertex_count) {
    std::vector<std::size_t> order;
    if (primitive.indices >= 0) {
        const accessor_values indices = read_accessor(model, primitive.indices);
        // A double holds every 32-bit integer exactly, so the way through accessor_values does not
        // change an index.
        for (double v : indices.values) order.push_back(static_cast<std::size_t>(v));
    } else {
        for (std::size_t i = 0; i < vertex_count; ++i) order.push_back(i);
    }
    std::vector<std::array<std::size_t, 3>> triangles;
    // A negative mode is read as triangles, glTF's default. Modes that draw points or lines match
    // none of the branches below and give an empty list.
    const int mode = primitive.mode < 0 ? TINYGLTF_MODE_TRIANGLES : primitive.mode;
    // One or two indices left over after the last full triple are ignored.
    if (mode == TINYGLTF_MODE_TRIANGLES)
        for (std::size_t i = 0; i + 2 < order.size(); i += 3)
            triangles.push_back({order[i], order[i + 1], order[i + 2]});
    // Each further vertex makes a triangle with the two before it, and the winding alternates, so
    // odd ones swap their first two corners: the strip 0 1 2 3 gives 0 1 2 and 2 1 3, both facing
    // the same side.
    if (mode == TINYGLTF_MODE_TRIANGLE_STRIP)
        for (std::size_t i = 0; i + 2 < order.size(); ++i)
            triangles.push_back(i % 2 == 0
                                    ? std::array<std::size_t, 3>{order[i], order[i + 1], order[i + 2]}
                                    : std::array<std::size_t, 3>{order[i + 1], order[i], order[i + 2]});
    // All triangles share the first vertex: a fan of 0 1 2 3 gives 0 1 2 and 0 2 3.
    if (mode == TINYGLTF_MODE_TRIANGLE_FAN)
        for (std::size_t i = 1; i + 1 < order.size(); ++i)
            triangles.push_back({order[0], order[i], order[i + 1]});
    return triangles;
}

// The -1 for a missing name is what callers test before reading, because read_accessor has no
// meaning for a negative index.
int attribute(const tinygltf::Primitive& primitive, const std::string& name) {
    const auto found = primitive.attributes.find(name);
    return found == primitive.attributes.end() ? -1 : found->second;
}

// The same lookup for a morph target, which is a bare map of attribute names and not a primitive.
int attribute(const std::map<std::string, int>& attributes, const std::string& name) {
    const auto found = attributes.find(name);
    return found == attributes.end() ? -1 : found->second;
}

// Positions and normals in the mesh's own space, with the morph targets' default weights applied.
struct mesh_vertices {
    std::vector<vec3d> positions;
    std::vector<vec3d> normals;  // empty when the primitive has none
};

// The primitive must have POSITION, which add_node_triangles checks before it comes here. The sums
// are not renormalised, as place_normal does that after placing.
mesh_vertices morphed_vertices(const tinygltf::Model& model, const tinygltf::Primitive& primitive,
                               const std::vector<double>& weights) {
    mesh_vertices v;
    const accessor_values positions = read_accessor(model, attribute(primitive, "POSITION"));
    for (std::size_t i = 0; i < positions.count(); ++i) v.positions.push_back(positions.vec3(i));
    if (const int n = attribute(primitive, "NORMAL"); n >= 0) {
        const accessor_values normals = read_accessor(model, n);
        for (std::size_t i = 0; i < normals.count() && i < v.positions.size(); ++i)
            v.normals.push_back(normals.vec3(i));
    }
    const auto add_weighted = [&](std::vector<vec3d>& into, int accessor, double weight) {
        // A target may leave an attribute out, and it may move normals the primitive does not
        // have; neither changes anything.
        if (accessor < 0 || into.empty()) return;
        const accessor_values offsets = read_accessor(model, accessor);
        // Offsets add up over the targets: a coordinate of 1 with an offset of 2 at weight 0.5
        // becomes 2. Offsets beyond the last vertex are ignored.
        for (std::size_t i = 0; i < offsets.count() && i < into.size(); ++i)
            for (std::size_t c = 0; c < 3; ++c) into[i][c] += weight * offsets[i][c];
    };
    // A target without a weight counts as having weight 0, and surplus weights are ignored.
    for (std::size_t t = 0; t < primitive.targets.size() && t < weights.size(); ++t) {
        if (weights[t] == 0) continue;
        add_weighted(v.positions, attribute(primitive.targets[t], "POSITION"), weights[t]);
        add_weighted(v.normals, attribute(primitive.targets[t], "NORMAL"), weights[t]);
    }
    return v;
}

// KHR_texture_transform as offset, rotation and scale.
using uv_transform = std::array<double, 5>;  // offset u, offset v, rotation, scale u, scale v
// Also what a texture reference without the extension yields, so it compares equal to an explicit
// transform that changes nothing.
constexpr uv_transform no_uv_transform{0, 0, 0, 1, 1};

double number_or(const tinygltf::Value& value, double fallback) {
    return value.IsNumber() ? value.GetNumberAsDouble() : fallback;
}

// The coordinate set a texture reference samples and the transform it applies to it.
std::pair<int, uv_transform> texture_sampling(int tex_coord, const tinygltf::Value& transform) {
    if (!transform.IsObject()) return {tex_coord, no_uv_transform};
    const tinygltf::Value &offset = transform.Get("offset"), &scale = transform.Get("scale");
    // The extension may name its own coordinate set, which then replaces the one in the texture
    // reference.
    const int set = transform.Has("texCoord") ? transform.Get("texCoord").GetNumberAsInt() : tex_coord;
    return {
        set,
        {number_or(offset.Get(0), 0), number_or(offset.Get(1), 0), number_or(transform.Get("rotation"), 0),
         number_or(scale.Get(0), 1), number_or(scale.Get(1), 1)}};
}

const tinygltf::Value& transform_in(const tinygltf::ExtensionMap& extensions) {
    // The empty value is static because a reference to it is returned. It is not an object, so
    // texture_sampling takes it as no transform.
    static const tinygltf::Value none;
    const auto found = extensions.find("KHR_texture_transform");
    return found == extensions.end() ? none : found->second;
}

// Texture references inside material extensions (clearcoat, sheen, specular-glossiness, ...): any object
// with an `index`.
void texture_samplings_in(const tinygltf::Value& value, std::vector<std::pair<int, uv_transform>>& out) {
    // Walks the extension's JSON to any depth. Arrays and objects are searched element by element,
    // while numbers, strings and the like end the walk.
    if (value.IsArray())
        for (std::size_t i = 0; i < value.ArrayLen(); ++i)
            texture_samplings_in(value.Get(static_cast<int>(i)), out);
    if (!value.IsObject()) return;
    if (value.Has("index") && value.Get("index").IsNumber()) {
        const tinygltf::Value& extensions = value.Get("extensions");
        out.push_back(texture_sampling(
            value.Has("texCoord") ? value.Get("texCoord").GetNumberAsInt() : 0,
            extensions.IsObject() ? extensions.Get("KHR_texture_transform") : tinygltf::Value()));
        // The search stops at a texture reference: its own extensions have just been read and are
        // not looked through for further references.
        return;
    }
    for (const std::string& key : value.Keys()) texture_samplings_in(value.Get(key), out);
}

// The transform to apply to the first coordinate set: the one every texture sampling that set agrees on.
// When they disagree no single set of coordinates shows them all, and the coordinates are left as stored.
uv_transform transform_of_first_uv_set(const tinygltf::Model& model, int material_index) {
    if (material_index < 0 || static_cast<std::size_t>(material_index) >= model.materials.size())
        return no_uv_transform;
    const tinygltf::Material& material = model.materials[static_cast<std::size_t>(material_index)];
    std::vector<std::pair<int, uv_transform>> samplings;
    const auto add = [&](int index, int tex_coord, const tinygltf::ExtensionMap& extensions) {
        // A negative index means that the material has no such texture, so that slot has no say in
        // the choice of transform.
        if (index >= 0) samplings.push_back(texture_sampling(tex_coord, transform_in(extensions)));
    };
    const auto& pbr = material.pbrMetallicRoughness;
    add(pbr.baseColorTexture.index, pbr.baseColorTexture.texCoord, pbr.baseColorTexture.extensions);
    add(pbr.metallicRoughnessTexture.index, pbr.metallicRoughnessTexture.texCoord,
        pbr.metallicRoughnessTexture.extensions);
    add(material.normalTexture.index, material.normalTexture.texCoord, material.normalTexture.extensions);
    add(material.occlusionTexture.index, material.occlusionTexture.texCoord,
        material.occlusionTexture.extensions);
    add(material.emissiveTexture.index, material.emissiveTexture.texCoord,
        material.emissiveTexture.extensions);
    for (const auto& extension : material.extensions) texture_samplings_in(extension.second, samplings);
    std::optional<uv_transform> agreed;
    for (const auto& [set, transform] : samplings) {
        // Only the first set is written to the triangles, so textures that sample another set do
        // not matter here.
        if (set != 0) continue;
        // The five numbers are compared exactly. A base colour texture offset by 0.5 beside a
        // normal map without a transform already counts as a disagreement.
        if (agreed && *agreed != transform) return no_uv_transform;
        agreed = transform;
    }
    return agreed.value_or(no_uv_transform);
}

// Scale, then rotation, then offset. The rotation is counter-clockwise as seen on the image, whose v axis
// points down: u' = cos u + sin v. That is how Blender's and three.js's readers turn it, and what the
// extension's own example (offset [0, 1], a quarter turn, scale 0.5: the lower left quadrant) needs; its
// GLSL sketch, read column by column as GLSL reads it, would turn the other way.
vec2d transformed_uv(const uv_transform& t, double u, double v) {
    // For that example c is 0 and s is 1: the corner (0, 0) goes to (0, 1) and (1, 1) goes to
    // (0.5, 0.5), which span the lower left quadrant of an image whose v points down.
    const double su = t[3] * u, sv = t[4] * v, c = std::cos(t[2]), s = std::sin(t[2]);
    return {t[0] + c * su + s * sv, t[1] - s * su + c * sv};
}

// World matrices of every node, from its parents (a joint need not lie under the scene's roots).
std::vector<mat4> world_matrices(const tinygltf::Model& model) {
    const std::size_t count = model.nodes.size();
    // -1 marks a node without a parent. glTF stores only children, so the links are turned round
    // once for all nodes; children outside the node list are ignored.
    std::vector<int> parent(count, -1);
    for (std::size_t i = 0; i < count; ++i)
        for (int child : model.nodes[i].children)
            if (child >= 0 && static_cast<std::size_t>(child) < count)
                parent[static_cast<std::size_t>(child)] = static_cast<int>(i);
    std::vector<mat4> world(count);
    std::vector<bool> done(count, false);
    for (std::size_t i = 0; i < count; ++i) {
        // The bound on its length ends the climb even if the links run in a circle. A loop is used
        // in place of recursion, so a very deep hierarchy does not use up the stack.
        std::vector<std::size_t> chain;  // from node i up to the first node already known
        for (auto at = static_cast<int>(i);
             at >= 0 && !done[static_cast<std::size_t>(at)] && chain.size() <= count;
             at = parent[static_cast<std::size_t>(at)])
            chain.push_back(static_cast<std::size_t>(at));
        // Goes from the top down, because each matrix needs its parent's to be finished. With
        // nodes 0, 1 and 2 in a chain and 0 done, starting at 2 collects 2 and 1, then computes 1
        // and after it 2.
        for (auto step = chain.rbegin(); step != chain.rend(); ++step) {
            const int up = parent[*step];
            world[*step] =
                multiply(up >= 0 && done[static_cast<std::size_t>(up)] ? world[static_cast<std::size_t>(up)]
                                                                       : identity(),
                         local_matrix(model.nodes[*step]));
            done[*step] = true;
        }
    }
    return world;
}

// A skinned vertex is placed by the weighted sum of its joints' world matrices times their inverse bind
// matrices (identity where the skin gives none); the skinned node's own transform plays no part. Weights
// are taken relative to their sum, as Blender's armature does.
std::vector<mat4> skinning_matrices(const tinygltf::Model& model, const tinygltf::Primitive& primitive,
                                    const tinygltf::Skin& skin, const std::vector<mat4>& world,
                                    std::size_t vertex_count) {
    std::vector<mat4> joint_matrices;
    accessor_values inverse_binds;
    if (skin.inverseBindMatrices >= 0) inverse_binds = read_accessor(model, skin.inverseBindMatrices);
    for (std::size_t j = 0; j < skin.joints.size(); ++j) {
        mat4 inverse_bind = identity();
        // A skin without matrices leaves inverse_binds empty, so its count is 0 and each joint
        // keeps the identity.
        if (j < inverse_binds.count())
            std::copy(inverse_binds[j], inverse_binds[j] + 16, inverse_bind.begin());
        joint_matrices.push_back(multiply(world.at(static_cast<std::size_t>(skin.joints[j])), inverse_bind));
    }
    // Sums start at the zero matrix and not the identity, since matrices are added into them. A
    // vertex that no joint influences keeps the zero matrix and is placed at the origin.
    std::vector<mat4> sums(vertex_count, mat4{});
    std::vector<double> weight_sums(vertex_count, 0.0);
    // Each set holds four joints and four weights per vertex; further sets add more influences.
    // The numbering has no gaps, so the first missing set ends the loop.
    for (int set = 0;; ++set) {
        const int joints_at = attribute(primitive, "JOINTS_" + std::to_string(set));
        const int weights_at = attribute(primitive, "WEIGHTS_" + std::to_string(set));
        if (joints_at < 0 || weights_at < 0) break;
        const accessor_values joints = read_accessor(model, joints_at),
                              weights = read_accessor(model, weights_at);
        for (std::size_t v = 0; v < vertex_count && v < joints.count() && v < weights.count(); ++v)
            for (std::size_t k = 0; k < 4; ++k) {
                const double weight = weights[v][k];
                const auto joint = static_cast<std::size_t>(joints[v][k]);
                // A skipped entry is left out of the weight sum too, so the remaining weights
                // still share the whole vertex between them.
                if (weight == 0 || joint >= joint_matrices.size()) continue;
                for (std::size_t e = 0; e < 16; ++e) sums[v][e] += weight * joint_matrices[joint][e];
                weight_sums[v] += weight;
            }
    }
    // Weights of 0.5 and 0.3 sum to 0.8 and so act as 0.625 and 0.375. Undivided, the vertex would
    // be drawn towards the origin.
    for (std::size_t v = 0; v < vertex_count; ++v)
        if (weight_sums[v] > 0)
            for (double& e : sums[v]) e /= weight_sums[v];
    return sums;
}

// The matrices that place a node's mesh: its world matrix, times each instance's transform when the node
// is drawn by EXT_mesh_gpu_instancing.
std::vector<mat4> instance_matrices(const tinygltf::Model& model, const tinygltf::Node& node,
                                    const mat4& world) {
    const auto found = node.extensions.find("EXT_mesh_gpu_instancing");
    // An ordinary node is treated as having one instance, so the caller handles both kinds with
    // one loop.
    if (found == node.extensions.end() || !found->second.Get("attributes").IsObject()) return {world};
    const tinygltf::Value& attributes = found->second.Get("attributes");
    const auto values_of = [&](const char* name) {
        const tinygltf::Value& index = attributes.Get(name);
        return index.IsNumber() ? read_accessor(model, index.GetNumberAsInt()) : accessor_values{};
    };
    const accessor_values translations = values_of("TRANSLATION"), rotations = values_of("ROTATION"),
                          scales = values_of("SCALE");
    // The longest attribute sets the number of instances, and the others use their neutral values
    // where they are absent or end early. With no values at all the list is empty and the mesh is
    // not drawn.
    const std::size_t count = std::max({translations.count(), rotations.count(), scales.count()});
    std::vector<mat4> matrices;
    for (std::size_t i = 0; i < count; ++i) {
        vec3d translation{0, 0, 0}, scale{1, 1, 1};
        std::array<double, 4> rotation{0, 0, 0, 1};
        if (i < translations.count()) translation = translations.vec3(i);
        if (i < rotations.count()) std::copy(rotations[i], rotations[i] + 4, rotation.begin());
        if (i < scales.count()) scale = scales.vec3(i);
        // The instance's transform acts first, in the node's own space, and the node's world
        // matrix then places the result.
        matrices.push_back(multiply(world, trs_matrix(translation, rotation, scale)));
    }
    return matrices;
}

// A primitive's vertices in its mesh's space (default morph weights applied), its texture coordinates as
// the material shows them, and its triangles.
struct primitive_geometry {
    mesh_vertices vertices;
    std::vector<vec2d> uvs;  // glTF's convention (v down)
    std::vector<std::array<std::size_t, 3>> triangles;
};

primitive_geometry geometry_of(const tinygltf::Model& model, const tinygltf::Primitive& primitive,
                               const std::vector<double>& weights) {
    primitive_geometry g;
    g.vertices = morphed_vertices(model, primitive, weights);
    if (const int t = attribute(primitive, "TEXCOORD_0"); t >= 0) {
        const accessor_values stored = read_accessor(model, t);
        // The transform belongs to the material, so it is chosen once and then applied to each
        // stored pair.
        const uv_transform transform = transform_of_first_uv_set(model, primitive.material);
        for (std::size_t i = 0; i < stored.count(); ++i)
            g.uvs.push_back(transformed_uv(transform, stored[i][0], stored[i][1]));
    }
    const std::size_t count = g.vertices.positions.size();
    // Triangles that name a vertex beyond the positions are dropped here, which lets
    // add_placed_triangles index its corners without checking.
    for (const auto& indices : triangle_indices(model, primitive, count))
        if (std::all_of(indices.begin(), indices.end(), [&](std::size_t i) { return i < count; }))
            g.triangles.push_back(indices);
    return g;
}

// Appends the triangles of one primitive, each vertex placed by `placement_of_vertex(v)`.
template <typename placement_for_vertex>
void add_placed_triangles(const primitive_geometry& g, const placement_for_vertex& placement_of_vertex,
                          std::vector<triangle>& out) {
    // Every vertex is placed once, even when several triangles share it, and the finished corners
    // are then copied into the triangles.
    const std::size_t count = g.vertices.positions.size();
    std::vector<corner> corners(count);
    std::vector<bool> mirrored(count);
    for (std::size_t v = 0; v < count; ++v) {
        const placement& p = placement_of_vertex(v);
        corners[v].position = transform_point(p.matrix, g.vertices.positions[v]);
        // Where the model gives no normal or texture coordinate the corner's member stays empty,
        // and same_corner then makes no demand on the written one.
        if (v < g.vertices.normals.size()) corners[v].normal = place_normal(p, g.vertices.normals[v]);
        // OBJ's v axis points up and glTF's down, so 0.25 becomes 0.75.
        if (v < g.uvs.size()) corners[v].uv = vec2d{g.uvs[v][0], 1.0 - g.uvs[v][1]};
        mirrored[v] = p.mirrored;
    }
    for (auto indices : g.triangles) {
        // A mirroring matrix reverses the winding, so 0 1 2 is emitted as 0 2 1 to keep the front
        // in front. In a skinned mesh the first corner's matrix decides for the whole triangle.
        // The swap works on a copy, because the same geometry is used again for the next instance.
        if (mirrored[indices[0]]) std::swap(indices[1], indices[2]);
        out.push_back({corners[indices[0]], corners[indices[1]], corners[indices[2]]});
    }
}

void add_node_triangles(const tinygltf::Model& model, const tinygltf::Node& node,
                        const std::vector<mat4>& world, std::size_t node_index, std::vector<triangle>& out) {
    const tinygltf::Mesh& mesh = model.meshes.at(static_cast<std::size_t>(node.mesh));
    // Weights on the node replace the mesh's defaults as a whole, so two nodes can show one mesh
    // in different shapes.
    const std::vector<double>& weights = node.weights.empty() ? mesh.weights : node.weights;
    for (const tinygltf::Primitive& primitive : mesh.primitives) {
        if (attribute(primitive, "POSITION") < 0) continue;
        const primitive_geometry g = geometry_of(model, primitive, weights);
        // The joints' matrices already lead to world space, so neither the node's matrix nor
        // instancing is applied on this path; adding the node's matrix would move the mesh twice.
        if (node.skin >= 0) {
            std::vector<placement> by_vertex;
            for (const mat4& m :
                 skinning_matrices(model, primitive, model.skins.at(static_cast<std::size_t>(node.skin)),
                                   world, g.vertices.positions.size()))
                by_vertex.push_back(placement_of(m));
            add_placed_triangles(
                g, [&](std::size_t v) -> const placement& { return by_vertex[v]; }, out);
            continue;
        }
        for (const mat4& m : instance_matrices(model, node, world[node_index])) {
            const placement p = placement_of(m);
            add_placed_triangles(
                g, [&](std::size_t) -> const placement& { return p; }, out);
        }
    }
}

// The key of the grid cell around a point.
std::array<long long, 3> cell_of(const vec3d& p, double cell) {
    // Rounding down keeps all cells equally wide. A plain cast rounds towards zero and would put
    // -0.5 and 0.5 into one cell of size 1, where floor gives -1 and 0. The size must be above
    // zero.
    return {static_cast<long long>(std::floor(p[0] / cell)), static_cast<long long>(std::floor(p[1] / cell)),
            static_cast<long long>(std::floor(p[2] / cell))};
}

// Apart from rounding, the result does not depend on which corner comes first, so a triangle
// written from another corner is still found in the same cell or beside it.
vec3d centroid(const triangle& t) {
    vec3d c{};
    for (const corner& k : t)
        for (std::size_t i = 0; i < 3; ++i) c[i] += k.position[i] / 3;
    return c;
}

// The largest difference along any one axis, not the straight-line distance: (0, 0, 0) and (3, 4,
// 0) are 4 apart.
template <std::size_t N>
double distance(const std::array<double, N>& a, const std::array<double, N>& b) {
    double d = 0;
    for (std::size_t i = 0; i < N; ++i) d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

bool same_corner(const corner& e, const corner& a, const tolerances& tolerance) {
    if (distance(e.position, a.position) > tolerance.position) return false;
    // Only what the expected corner has is demanded. A written normal or texture coordinate that
    // was not expected is no difference.
    if (e.normal && (!a.normal || distance(*e.normal, *a.normal) > tolerance.normal)) return false;
    if (e.uv && (!a.uv || distance(*e.uv, *a.uv) > tolerance.uv)) return false;
    return true;
}

// The same triangle with the same orientation, starting from any corner.
bool same_triangle(const triangle& e, const triangle& a, const tolerances& tolerance) {
    // Tries the written triangle from corners 0, 1 and 2 in turn, keeping the cyclic order: 0 1 2,
    // 1 2 0 and 2 0 1. A reversed triangle such as 0 2 1 is none of these, so flipped winding
    // shows up as a difference.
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
    reference_model loaded;
    // The loader returns an empty text on success; otherwise its reason is passed on with no
    // triangles.
    if (std::string why = load_reference_model(path, loaded); !why.empty()) return {{}, why};
    const tinygltf::Model& model = loaded.model;
    if (model.scenes.empty()) return {{}, "no scene"};
    // A negative default scene means that the file names none, and the first one is used. Checking
    // the range here turns a bad number into a message before the scene is fetched.
    if (static_cast<std::size_t>(std::max(model.defaultScene, 0)) >= model.scenes.size())
        return {{}, "its scene does not exist"};

    gltf_geometry geometry;
    const std::vector<mat4> world = world_matrices(model);
    const auto& scene = model.scenes.at(static_cast<std::size_t>(std::max(model.defaultScene, 0)));
    // A stack whose next node is at the back, so lists go in reversed to come out in the file's
    // order: roots 0 and 3 are stored as 3, 0, and the children of 0 are handled before 3. Like
    // the loop in world_matrices, it does not recurse into deep hierarchies.
    std::vector<int> pending(scene.nodes.rbegin(), scene.nodes.rend());
    while (!pending.empty()) {
        const auto index = static_cast<std::size_t>(pending.back());
        pending.pop_back();
        const tinygltf::Node& node = model.nodes.at(index);
        if (node.mesh >= 0) add_node_triangles(model, node, world, index, geometry.triangles);
        pending.insert(pending.end(), node.children.rbegin(), node.children.rend());
    }
    return geometry;
}

std::vector<triangle> triangles_of_obj(const std::string& path) {
    tinyobj::ObjReader reader;
    tinyobj::ObjReaderConfig config;
    // Faces are kept as the file has them, so a polygon with more corners is not quietly split
    // into triangles that would then match.
    config.triangulate = false;
    std::vector<triangle> triangles;
    // A file that cannot be parsed gives an empty list and no message; against a model with
    // triangles, compare_triangles then reports the difference in number.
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
                    // The parser gives a negative index where the face names no normal, and
                    // likewise for texture coordinates below; the member then stays empty.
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
            // Has to run for skipped faces as well: the indices of all faces lie in one list, so
            // after a quad the next face begins four entries further on.
            at += corners;
        }
    }
    return triangles;
}

// The diagonal of the box around all corners: for a unit quad in the plane z = 0 it is 1.414.
double extent_of(const std::vector<triangle>& triangles) {
    // The limits start reversed, so the first corner replaces both. With no triangles they stay
    // that way, which is why the result is then set to 0.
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
    // Unequal numbers are reported but do not end the comparison, so missing triangles are still
    // described. Surplus written triangles show up only in this line.
    if (expected.size() != actual.size())
        differences << expected.size() << " triangles expected, " << actual.size() << " written\n";
    // Triangles are looked up by the grid cell of their centroid, and in the cells around it.
    const double cell = std::max(tolerance.position * 4, 1e-9);
    // A sorted list rather than a map of lists: models with millions of instanced triangles stay in memory.
    using cell_entry = std::pair<std::array<long long, 3>, std::size_t>;
    std::vector<cell_entry> by_cell;
    by_cell.reserve(actual.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        by_cell.emplace_back(cell_of(centroid(actual[i]), cell), i);
    std::sort(by_cell.begin(), by_cell.end());
    // Each written triangle can answer for one expected triangle only, so a triangle expected
    // twice must also have been written twice.
    std::vector<bool> used(actual.size(), false);
    int reported = 0;
    for (const triangle& e : expected) {
        // Corners within the tolerance move the centroid by no more than about the tolerance, a
        // quarter of a cell or less. A match therefore lies in this cell or in one that touches
        // it.
        const auto home = cell_of(centroid(e), cell);
        // Entries are sorted by cell and then by index, so the search for the key with index 0
        // lands on the cell's first entry, and the loop runs until the key changes.
        const auto find_in = [&](const std::array<long long, 3>& key) {
            for (auto at = std::lower_bound(by_cell.begin(), by_cell.end(), cell_entry{key, 0});
                 at != by_cell.end() && at->first == key; ++at)
                if (!used[at->second] && same_triangle(e, actual[at->second], tolerance)) {
                    used[at->second] = true;
                    return true;
                }
            return false;
        };
        // The centroid's own cell first: the cells around it matter only near a cell's border.
        bool found = find_in(home);
        // Covers the 26 cells around the home cell, which the inner condition leaves out as
        // already searched; all three loops stop at the first match.
        for (long long dx = -1; dx <= 1 && !found; ++dx)
            for (long long dy = -1; dy <= 1 && !found; ++dy)
                for (long long dz = -1; dz <= 1 && !found; ++dz)
                    if (dx || dy || dz) found = find_in({home[0] + dx, home[1] + dy, home[2] + dz});
        // Only the first three missing triangles are described, which keeps the report short when
        // a whole model is misplaced. An empty report means that both lists agree.
        if (!found && reported++ < 3) differences << "not written: " << describe(e) << "\n";
    }
    return differences.str();
}
