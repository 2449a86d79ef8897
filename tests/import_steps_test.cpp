// The converter reads a model without tangents and joins only where they cannot change the OBJ: models
// whose vertices the join would merge with different values, or whose normals the exporter generates
// across joined vertices, come out exactly as the bare library calls with the full 0x800B write them.
#include "gltf_input/import_steps.hpp"
#include "gltf_text.hpp"
#include "named_cases.hpp"
#include "run_binary.hpp"

#include <assimp/mesh.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

struct vertex {
    std::array<float, 3> position;
    std::optional<std::array<float, 3>> normal;
    std::array<float, 2> texcoord;
};

template <typename T>
void append(std::string& bytes, T value) {
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.append(raw, sizeof(T));
}

// Two triangles: the first of vertices 0, 1 and 2, the second of 3, 2 and 4. (The bare library calls
// fail to export a mesh whose source shares no vertex, so the two share vertex 2.)
constexpr std::uint16_t triangle_indices[] = {0, 1, 2, 3, 2, 4};

// A glTF of the two triangles, with its buffer as a data URI.
std::string two_triangles_gltf(const std::vector<vertex>& vertices) {
    const bool normals = vertices.front().normal.has_value();
    std::string positions, normal_bytes, texcoords, indices;
    for (const std::uint16_t index : triangle_indices) append(indices, index);
    std::array<float, 3> low{1e9f, 1e9f, 1e9f}, high{-1e9f, -1e9f, -1e9f};
    for (const vertex& v : vertices) {
        for (int i = 0; i < 3; ++i) {
            append(positions, v.position[i]);
            low[i] = std::min(low[i], v.position[i]);
            high[i] = std::max(high[i], v.position[i]);
        }
        if (normals)
            for (float n : *v.normal) append(normal_bytes, n);
        for (float t : v.texcoord) append(texcoords, t);
    }
    const std::string count = std::to_string(vertices.size());
    auto view = [](std::size_t offset, std::size_t length) {
        return R"({"buffer": 0, "byteOffset": )" + std::to_string(offset) + R"(, "byteLength": )" +
               std::to_string(length) + "}";
    };
    auto number_list = [](const std::array<float, 3>& v) {
        std::string text;
        for (float f : v) text += (text.empty() ? "" : ", ") + std::to_string(f);
        return "[" + text + "]";
    };
    return R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}],
"meshes": [{"primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": 1)" +
           std::string(normals ? R"(, "NORMAL": 2)" : "") + R"(}, "indices": 3}]}],
"accessors": [
 {"bufferView": 0, "componentType": 5126, "count": )" +
           count + R"(, "type": "VEC3", "min": )" + number_list(low) + R"(, "max": )" + number_list(high) +
           R"(},
 {"bufferView": 1, "componentType": 5126, "count": )" +
           count + R"(, "type": "VEC2"},
 {"bufferView": 2, "componentType": 5126, "count": )" +
           count + R"(, "type": "VEC3"},
 {"bufferView": 3, "componentType": 5123, "count": 6, "type": "SCALAR"}],
"bufferViews": [)" +
           view(0, positions.size()) + ", " + view(positions.size(), texcoords.size()) + ", " +
           view(positions.size() + texcoords.size(), normal_bytes.size()) + ", " +
           view(positions.size() + texcoords.size() + normal_bytes.size(), indices.size()) + R"(],
"buffers": [{"byteLength": )" +
           std::to_string(positions.size() + texcoords.size() + normal_bytes.size() + indices.size()) +
           R"(, "uri": ")" + data_uri(positions + texcoords + normal_bytes + indices) + R"("}]}
)";
}

// Two triangles meeting at the vertex `shared` of the first and `twin` of the second. The texture
// coordinates follow the positions, so that the tangents the full read computes do not keep the two
// apart.
std::vector<vertex> two_triangles(const vertex& shared, const vertex& twin) {
    const std::array<float, 3> up{0, 0, 1};
    return {shared, {{1, 0, 0}, up, {1, 0}}, {{0, 1, 0}, up, {0, 1}}, twin, {{-1, 0, 0}, up, {-1, 0}}};
}

std::vector<vertex> without_normals(std::vector<vertex> vertices) {
    for (vertex& v : vertices) v.normal.reset();
    return vertices;
}

// A mesh of these positions, all with the same normal.
std::unique_ptr<aiMesh> mesh_of(const std::vector<aiVector3D>& positions) {
    auto mesh = std::make_unique<aiMesh>();
    mesh->mNumVertices = static_cast<unsigned int>(positions.size());
    mesh->mVertices = new aiVector3D[positions.size()];
    mesh->mNormals = new aiVector3D[positions.size()];
    for (std::size_t i = 0; i < positions.size(); ++i) {
        mesh->mVertices[i] = positions[i];
        mesh->mNormals[i] = aiVector3D(0, 0, 1);
    }
    return mesh;
}

}  // namespace

namespace {

struct join_case {
    const char* name;
    std::vector<aiVector3D> positions;
    bool could_change;
};

void PrintTo(const join_case& c, std::ostream* os) {
    *os << c.name;
}

constexpr float cell_edge = 1.0f / 1024;  // where the search divides space into cells

struct vertices_case {
    const char* name;
    std::vector<vertex> vertices;
};

void PrintTo(const vertices_case& c, std::ostream* os) {
    *os << c.name;
}

const std::array<float, 3> up{0, 0, 1};

}  // namespace

class JoinOfPositions : public testing::TestWithParam<join_case> {};

TEST_P(JoinOfPositions, IsFoundToChangeTheMeshOrNot) {
    EXPECT_EQ(join_could_change(*mesh_of(GetParam().positions)), GetParam().could_change);
}

INSTANTIATE_TEST_SUITE_P(
    ImportSteps, JoinOfPositions,
    testing::Values(
        join_case{"SamePositionTwice", {{0.5f, 0.5f, 0.5f}, {1, 2, 3}, {0.5f, 0.5f, 0.5f}}, false},
        join_case{"PositionsOneThousandthApart", {{0.5f, 0.5f, 0.5f}, {0.501f, 0.5f, 0.5f}}, false},
        join_case{"PositionsOneMillionthApart", {{0.5f, 0.5f, 0.5f}, {0.500001f, 0.5f, 0.5f}}, true},
        join_case{"PositionsAcrossACellEdge", {{cell_edge - 1e-6f, 0, 0}, {cell_edge + 1e-6f, 0, 0}}, true},
        join_case{"PositionsAcrossACellCorner",
                  {{cell_edge - 1e-6f, cell_edge - 1e-6f, -1e-6f}, {cell_edge, cell_edge, 0}},
                  true},
        join_case{"ZeroAndNegativeZero", {{0, 0, 0}, {-0.f, 0, 0}}, true},
        join_case{"PositionThatIsNotANumber", {{std::nanf(""), 0, 0}, {5, 5, 5}}, true},
        join_case{"PositionBeyondATrillion", {{2e12f, 0, 0}, {5, 5, 5}}, true}),
    by_case_name());

class VerticesTheJoinMeets : public testing::TestWithParam<vertices_case> {};

TEST_P(VerticesTheJoinMeets, ConvertAsTheBareLibraryCallsWhetherOrNotTheJoinCouldChangeThem) {
    scratch_folder work;
    write_bytes(work.path() / "m.gltf", two_triangles_gltf(GetParam().vertices));
    ASSERT_EQ(run_gltf2obj({"--ImportFile", "m.gltf", "--ExportFile", "ours.obj"}, work.path()).status, 0);
    ASSERT_EQ(run_program(BARE_CALLS_BINARY, {"m.gltf", "bare.obj"}, work.path()).status, 0);
    std::string ours = read_bytes(work.path() / "ours.obj"), bare = read_bytes(work.path() / "bare.obj");
    ours.replace(ours.find("mtllib ours.mtl"), 15, "mtllib");
    bare.replace(bare.find("mtllib bare.mtl"), 15, "mtllib");
    EXPECT_EQ(ours, bare);
}

INSTANTIATE_TEST_SUITE_P(
    ImportSteps, VerticesTheJoinMeets,
    testing::Values(vertices_case{"SameVertexTwice",
                                  two_triangles({{0, 0, 0}, up, {0, 0}}, {{0, 0, 0}, up, {0, 0}})},
                    vertices_case{"SamePositionTextureCoordinatesFarApart",
                                  two_triangles({{0, 0, 0}, up, {0, 0}}, {{0, 0, 0}, up, {0.5f, 0}})},
                    vertices_case{"NormalsOneMillionthApart",
                                  two_triangles({{0, 0, 0}, up, {0, 0}},
                                                {{0, 0, 0}, std::array<float, 3>{1e-6f, 0, 1}, {0, 0}})},
                    vertices_case{"TextureCoordinatesOneMillionthApart",
                                  two_triangles({{0, 0, 0}, up, {0, 0}}, {{0, 0, 0}, up, {1e-6f, 0}})},
                    vertices_case{"ZeroAndNegativeZero",
                                  two_triangles({{0, 0, 0}, up, {0, 0}}, {{-0.f, 0, 0}, up, {0, 0}})},
                    // the exporter smooths the normals across the joined vertex
                    vertices_case{"NoNormals", without_normals(two_triangles({{0, 0, 0}, up, {0, 0}},
                                                                             {{0, 0, 0}, up, {0, 0}}))}),
    by_case_name());
