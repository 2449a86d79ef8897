/*
 * Builds matrices from glTF nodes, multiplies them down the parent chain into world matrices, and
 * walks the default scene. A node's JSON becomes a local matrix, taken from its matrix member or
 * composed of translation, rotation and scale. Matrices are column-major throughout: element (row,
 * column) lies at column * 4 + row, and a translation at 12 to 14. No state is kept between calls;
 * the functions that take a non-const document may add members to it.
 */
#include "gltf_input/rewrite/scene_graph.hpp"

#include "gltf_input/json_members.hpp"

#include <cmath>

namespace {

using json = nlohmann::json;

// `node[key]` as `N` numbers, or nothing when it is not an array of N numbers.
template <std::size_t N>
std::optional<std::array<double, N>> numbers_member(const json& node, const char* key) {
    // The length must be exactly N, and one entry that is no number discards the whole array, so
    // no half-read value gets out.
    const json* found = array_member(node, key);
    if (found == nullptr || found->size() != N) return std::nullopt;
    std::array<double, N> values{};
    for (std::size_t i = 0; i < N; ++i) {
        if (!(*found)[i].is_number()) return std::nullopt;
        values[i] = (*found)[i].get<double>();
    }
    return values;
}

double linear(const matrix4& m, int row, int column) {
    return m[static_cast<std::size_t>(column * 4 + row)];
}

}  // namespace

matrix4 matrix_ops::identity_matrix() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

matrix4 matrix_ops::multiplied(const matrix4& a, const matrix4& b) {
    matrix4 r{};
    // Column c of the result is a applied to column c of b, so b acts on a point first. The sums
    // accumulate in r, which must start as zeros.
    for (std::size_t column = 0; column < 4; ++column)
        for (std::size_t row = 0; row < 4; ++row)
            for (std::size_t k = 0; k < 4; ++k) r[column * 4 + row] += a[k * 4 + row] * b[column * 4 + k];
    return r;
}

matrix4 matrix_ops::scaled(const matrix4& m, double factor) {
    matrix4 r = m;
    for (double& value : r) value *= factor;
    return r;
}

matrix4 matrix_ops::sum(const matrix4& a, const matrix4& b) {
    matrix4 r = a;
    for (std::size_t i = 0; i < 16; ++i) r[i] += b[i];
    return r;
}

matrix4 trs_matrix(const vector3& translation, std::array<double, 4> rotation, const vector3& scale) {
    const double length = std::sqrt(rotation[0] * rotation[0] + rotation[1] * rotation[1] +
                                    rotation[2] * rotation[2] + rotation[3] * rotation[3]);
    // A zero or non-finite quaternion has no direction; it counts as no rotation instead of
    // spreading NaN through the matrix.
    if (length > 0 && std::isfinite(length))
        for (double& component : rotation) component /= length;
    else
        rotation = {0, 0, 0, 1};
    const auto [x, y, z, w] = rotation;
    // Each group of four is one column, the image of one axis. A quarter turn about z, (0, 0,
    // 0.7071, 0.7071), gives the first column 0, 1, 0: x turns to y.
    const matrix4 turn = {1 - 2 * (y * y + z * z),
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
    matrix4 m{};
    // Multiplying whole columns applies the scale along the node's own axes, before the turn;
    // multiplying rows would stretch along the parent's axes.
    for (std::size_t column = 0; column < 3; ++column)
        for (std::size_t row = 0; row < 3; ++row)
            m[column * 4 + row] = turn[column * 4 + row] * scale[column];
    m[12] = translation[0];
    m[13] = translation[1];
    m[14] = translation[2];
    m[15] = 1;
    return m;
}

matrix4 local_matrix(const json& node) {
    if (!node.is_object()) return matrix_ops::identity_matrix();
    // A readable matrix wins over the other three. Without one, each of them that is missing or
    // malformed falls back on its own to a neutral value.
    if (const auto matrix = numbers_member<16>(node, "matrix")) return *matrix;
    return trs_matrix(numbers_member<3>(node, "translation").value_or(vector3{0, 0, 0}),
                      numbers_member<4>(node, "rotation").value_or(std::array<double, 4>{0, 0, 0, 1}),
                      numbers_member<3>(node, "scale").value_or(vector3{1, 1, 1}));
}

std::vector<matrix4> world_matrices(const json& document) {
    const json* nodes = array_member(document, "nodes");
    if (nodes == nullptr) return {};
    const std::size_t count = nodes->size();
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::vector<std::size_t> parent(count, none);
    for (std::size_t i = 0; i < count; ++i) {
        const json* children = (*nodes)[i].is_object() ? array_member((*nodes)[i], "children") : nullptr;
        if (children == nullptr) continue;
        // The first node to list a child keeps it, and a node listing itself is ignored, so there
        // is at most one parent to climb to. If nodes 0 and 1 both list 2, it hangs under 0.
        for (const json& child : *children)
            if (const auto c = checked_index(child, count); c && parent[*c] == none && *c != i) parent[*c] = i;
    }
    std::vector<matrix4> world(count);
    std::vector<bool> known(count, false);
    for (std::size_t i = 0; i < count; ++i) {
        // Climb to the first ancestor already placed (or the root), then place the chain downwards. A
        // malformed file's cycle is cut where the climb would come round again.
        std::vector<std::size_t> chain;
        for (std::size_t at = i; at != none && !known[at] && chain.size() <= count; at = parent[at])
            chain.push_back(at);
        // A parent must be placed before its child, hence the reverse order. With 2 above 1 above
        // 0, the climb from 0 gathers 0, 1, 2 and places 2, 1, 0; the later turns of 1 and 2 find
        // them known.
        for (auto step = chain.rbegin(); step != chain.rend(); ++step) {
            const std::size_t up = parent[*step];
            // A root, or the top of a cut cycle, has no placed parent and starts from the
            // identity.
            const matrix4 above = up != none && known[up] ? world[up] : matrix_ops::identity_matrix();
            world[*step] = matrix_ops::multiplied(above, local_matrix((*nodes)[*step]));
            known[*step] = true;
        }
    }
    return world;
}

vector3 transformed_point(const matrix4& m, const vector3& p) {
    vector3 r{};
    for (std::size_t row = 0; row < 3; ++row)
        r[row] = m[row] * p[0] + m[4 + row] * p[1] + m[8 + row] * p[2] + m[12 + row];
    return r;
}

double linear_determinant(const matrix4& m) {
    return linear(m, 0, 0) * (linear(m, 1, 1) * linear(m, 2, 2) - linear(m, 1, 2) * linear(m, 2, 1)) -
           linear(m, 0, 1) * (linear(m, 1, 0) * linear(m, 2, 2) - linear(m, 1, 2) * linear(m, 2, 0)) +
           linear(m, 0, 2) * (linear(m, 1, 0) * linear(m, 2, 1) - linear(m, 1, 1) * linear(m, 2, 0));
}

vector3 transformed_normal(const matrix4& m, const vector3& n) {
    // The cofactor matrix is the inverse transpose times the determinant: its sign is taken out again.
    const double sign = linear_determinant(m) < 0 ? -1.0 : 1.0;
    vector3 r{};
    for (int row = 0; row < 3; ++row)
        for (int k = 0; k < 3; ++k) {
            // Wrapping the indices gives each cofactor its sign without a separate factor. Under a
            // scale of (2, 1, 1) the diagonal cofactors are 1, 2, 2, so a normal along (1, 1, 0)
            // turns to (1, 2, 0), still square to the stretched surface.
            const int r1 = (row + 1) % 3, r2 = (row + 2) % 3, k1 = (k + 1) % 3, k2 = (k + 2) % 3;
            const double cofactor =
                linear(m, r1, k1) * linear(m, r2, k2) - linear(m, r1, k2) * linear(m, r2, k1);
            r[static_cast<std::size_t>(row)] += sign * cofactor * n[static_cast<std::size_t>(k)];
        }
    const double length = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    // Written so that a NaN length is caught along with zero.
    if (!(length > 0) || !std::isfinite(length)) return n;
    return {r[0] / length, r[1] / length, r[2] / length};
}

json matrix_json(const matrix4& m) {
    return json(std::vector<double>(m.begin(), m.end()));
}

json* default_scene_roots(json& document) {
    json* scenes = array_member(document, "scenes");
    if (scenes == nullptr) return nullptr;
    const std::size_t scene = index_member(document, "scene").value_or(0);
    if (scene >= scenes->size() || !(*scenes)[scene].is_object()) return nullptr;
    // The subscript creates a missing list, so that the caller can append to it. The returned
    // pointer leads into the document and does not survive growth of the scenes array.
    json& roots = (*scenes)[scene]["nodes"];
    if (!roots.is_array()) roots = json::array();
    return &roots;
}

std::vector<std::size_t> nodes_of_default_scene(const json& document) {
    std::vector<std::size_t> found;
    const json* nodes = array_member(document, "nodes");
    const json* scenes = array_member(document, "scenes");
    if (nodes == nullptr || scenes == nullptr) return found;
    const std::size_t scene = index_member(document, "scene").value_or(0);
    if (scene >= scenes->size()) return found;
    const json* roots = array_member((*scenes)[scene], "nodes");
    if (roots == nullptr) return found;
    std::vector<bool> seen(nodes->size(), false);
    std::vector<std::size_t> pending;
    // The stack hands out its last entry first, so lists are pushed backwards. Roots [0, 3] with
    // children [1, 2] under node 0 give 0, 1, 2, 3.
    for (auto root = roots->rbegin(); root != roots->rend(); ++root)
        if (const auto node = checked_index(*root, nodes->size())) pending.push_back(*node);
    while (!pending.empty()) {
        const std::size_t at = pending.back();
        pending.pop_back();
        // Passing over a node already seen keeps each index once and ends the walk on a cycle.
        if (at >= nodes->size() || seen[at]) continue;
        seen[at] = true;
        found.push_back(at);
        const json* children = (*nodes)[at].is_object() ? array_member((*nodes)[at], "children") : nullptr;
        if (children == nullptr) continue;
        for (auto child = children->rbegin(); child != children->rend(); ++child)
            if (const auto node = checked_index(*child, nodes->size())) pending.push_back(*node);
    }
    return found;
}

std::size_t json_lists::appended(json& document, const char* list, json element) {
    // A missing list is created here. Growing the array can move its elements, so references into
    // it from before the call must not be used afterwards.
    json& array = document[list];
    if (!array.is_array()) array = json::array();
    array.push_back(std::move(element));
    return array.size() - 1;
}
