#include "gltf_input/import_steps.hpp"

#include "gltf_input/finite_values.hpp"

#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/Importer.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr unsigned int steps_the_obj_shows = aiProcess_Triangulate | aiProcess_SortByPType;
constexpr unsigned int steps_the_obj_does_not_show =
    aiProcess_CalcTangentSpace | aiProcess_JoinIdenticalVertices;

// The join counts two attributes as the same when the squared distance between them is at most
// (1e-5)^2; a wider bound here only makes the check more careful.
constexpr double near_squared = 4e-10;
constexpr double near = 2e-5;
// Cells of the position grid: wide enough that near positions lie in the same or a neighbouring cell.
constexpr double cell_size = 1.0 / 1024;
// Beyond this many comparisons per vertex the check gives up and the full steps run.
constexpr std::size_t comparisons_per_vertex = 64;

template <typename Vector>
double squared_distance(const Vector& a, const Vector& b, unsigned int components) {
    double sum = 0;
    for (unsigned int i = 0; i < components; ++i) {
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        sum += d * d;
    }
    return sum;
}

const float* components_of(const aiVector3D& v) {
    return &v.x;
}
const float* components_of(const aiColor4D& c) {
    return &c.r;
}

bool same_bits(const float* a, const float* b, unsigned int components) {
    return std::memcmp(a, b, components * sizeof(float)) == 0;
}

class near_vertices {
public:
    explicit near_vertices(const aiMesh& mesh) : mesh_(mesh) {}

    // Whether two vertices that the join could merge differ in any bit of what they hold.
    bool could_merge_different(unsigned int a, unsigned int b) const {
        if (!near_attribute(mesh_.mVertices, a, b, 3) || !near_attribute(mesh_.mNormals, a, b, 3))
            return false;
        for (unsigned int c = 0; mesh_.HasTextureCoords(c); ++c)
            if (!near_attribute(mesh_.mTextureCoords[c], a, b, 3)) return false;
        for (unsigned int c = 0; mesh_.HasVertexColors(c); ++c)
            if (!near_attribute(mesh_.mColors[c], a, b, 4)) return false;
        return !same_values(a, b);
    }

private:
    template <typename Vector>
    static bool near_attribute(const Vector* values, unsigned int a, unsigned int b,
                               unsigned int components) {
        return values == nullptr || squared_distance(components_of(values[a]), components_of(values[b]),
                                                     components) <= near_squared;
    }

    bool same_values(unsigned int a, unsigned int b) const {
        auto same = [a, b](const auto* values, unsigned int components) {
            return values == nullptr ||
                   same_bits(components_of(values[a]), components_of(values[b]), components);
        };
        if (!same(mesh_.mVertices, 3) || !same(mesh_.mNormals, 3)) return false;
        for (unsigned int c = 0; mesh_.HasTextureCoords(c); ++c)
            if (!same(mesh_.mTextureCoords[c], 3)) return false;
        for (unsigned int c = 0; mesh_.HasVertexColors(c); ++c)
            if (!same(mesh_.mColors[c], 4)) return false;
        return true;
    }

    const aiMesh& mesh_;
};

bool all_finite(const float* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

// NaN compares as near to anything in the join's test, so a mesh holding one is left to the join.
bool has_only_finite_values(const aiMesh& mesh) {
    const std::size_t n = mesh.mNumVertices;
    if (!all_finite(&mesh.mVertices[0].x, 3 * n) || !all_finite(&mesh.mNormals[0].x, 3 * n)) return false;
    for (unsigned int c = 0; mesh.HasTextureCoords(c); ++c)
        if (!all_finite(&mesh.mTextureCoords[c][0].x, 3 * n)) return false;
    for (unsigned int c = 0; mesh.HasVertexColors(c); ++c)
        if (!all_finite(&mesh.mColors[c][0].r, 4 * n)) return false;
    return true;
}

// Beyond this size a float's neighbours are far more than the join's 1e-5 apart, and the grid's cell
// numbers would not fit; such a mesh is left to the join.
constexpr float largest_gridded_coordinate = 1e12f;

struct cell {
    std::int64_t x, y, z;
    bool operator<(const cell& other) const {
        return x != other.x ? x < other.x : y != other.y ? y < other.y : z < other.z;
    }
    bool operator==(const cell& other) const { return x == other.x && y == other.y && z == other.z; }
};

std::int64_t cell_coordinate(float position) {
    return static_cast<std::int64_t>(std::floor(static_cast<double>(position) / cell_size));
}

cell cell_of(const aiVector3D& position) {
    return {cell_coordinate(position.x), cell_coordinate(position.y), cell_coordinate(position.z)};
}

// -1, 0 or 1: the neighbouring cells along one axis that may hold a position near this one.
int neighbour_side(float position) {
    const double offset =
        static_cast<double>(position) / cell_size - std::floor(static_cast<double>(position) / cell_size);
    if (offset * cell_size <= near) return -1;
    if ((1 - offset) * cell_size <= near) return 1;
    return 0;
}

bool fits_the_grid(const aiMesh& mesh) {
    for (unsigned int v = 0; v < mesh.mNumVertices; ++v)
        for (const float coordinate : {mesh.mVertices[v].x, mesh.mVertices[v].y, mesh.mVertices[v].z})
            if (std::fabs(coordinate) > largest_gridded_coordinate) return false;
    return true;
}

struct placed_vertex {
    cell where;
    unsigned int vertex;
    bool operator<(const placed_vertex& other) const { return where < other.where; }
};

// The mesh's vertices sorted by the cell of their position, so that each cell's vertices lie together.
std::vector<placed_vertex> vertices_by_cell(const aiMesh& mesh) {
    std::vector<placed_vertex> placed(mesh.mNumVertices);
    for (unsigned int v = 0; v < mesh.mNumVertices; ++v) placed[v] = {cell_of(mesh.mVertices[v]), v};
    std::sort(placed.begin(), placed.end());
    return placed;
}

}  // namespace

bool join_could_change(const aiMesh& mesh) {
    if (!mesh.HasPositions() || !has_only_finite_values(mesh) || !fits_the_grid(mesh)) return true;
    const std::vector<placed_vertex> placed = vertices_by_cell(mesh);
    const near_vertices vertices(mesh);
    std::size_t budget = comparisons_per_vertex * (std::size_t{mesh.mNumVertices} + 16);
    using iterator = std::vector<placed_vertex>::const_iterator;
    auto compare_with = [&](unsigned int v, iterator first, iterator last) {
        for (; first != last; ++first)
            if (budget-- == 0 || vertices.could_merge_different(v, first->vertex)) return true;
        return false;
    };
    for (auto member = placed.begin(); member != placed.end(); ++member) {
        const cell& here = member->where;
        const auto cell_end =
            std::find_if(member, placed.end(), [&](const placed_vertex& p) { return !(p.where == here); });
        // the vertices after it in its own cell
        if (compare_with(member->vertex, member + 1, cell_end)) return true;
        // every neighbouring cell across the near faces, edges and corner
        const aiVector3D& p = mesh.mVertices[member->vertex];
        const int sides[3] = {neighbour_side(p.x), neighbour_side(p.y), neighbour_side(p.z)};
        if (sides[0] == 0 && sides[1] == 0 && sides[2] == 0) continue;
        for (int dx = std::min(0, sides[0]); dx <= std::max(0, sides[0]); ++dx)
            for (int dy = std::min(0, sides[1]); dy <= std::max(0, sides[1]); ++dy)
                for (int dz = std::min(0, sides[2]); dz <= std::max(0, sides[2]); ++dz) {
                    if (dx == 0 && dy == 0 && dz == 0) continue;
                    const placed_vertex neighbour{{here.x + dx, here.y + dy, here.z + dz}, 0};
                    const auto [first, last] = std::equal_range(placed.begin(), placed.end(), neighbour);
                    if (compare_with(member->vertex, first, last)) return true;
                }
    }
    return false;
}

namespace {

// Whether the steps the OBJ does not show could still change a byte of it.
bool later_steps_could_change_the_obj(const aiScene& scene) {
    for (unsigned int m = 0; m < scene.mNumMeshes; ++m) {
        const aiMesh& mesh = *scene.mMeshes[m];
        if (!mesh.HasNormals() || join_could_change(mesh)) return true;
    }
    return false;
}

}  // namespace

const aiScene* read_model(Assimp::Importer& importer, const std::string& path) {
    const aiScene* scene = importer.ReadFile(path, steps_the_obj_shows);
    // Refused before the join, which would fold finite vertices into a NaN one and hide it.
    if (scene == nullptr || has_non_finite_written_values(*scene)) return nullptr;
    if (!later_steps_could_change_the_obj(*scene)) return scene;
    return importer.ApplyPostProcessing(steps_the_obj_does_not_show);
}
