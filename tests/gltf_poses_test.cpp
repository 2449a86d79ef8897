// The shape a viewer shows before any animation: every GPU instance, skinned meshes at the rest pose, and
// morph targets at their default weights. Each fixture is built here, converted by the real binary, and
// its OBJ read with tinyobjloader against positions and normals worked out from the fixture's numbers.
#include "gltf_text.hpp"
#include "messages.hpp"
#include "named_cases.hpp"
#include "reference_geometry.hpp"
#include "run_binary.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <functional>

namespace msg = gltf2obj_messages;
using json = nlohmann::json;

namespace {

constexpr int unsigned_byte = 5121;
constexpr int unsigned_short = 5123;
constexpr int float_component = 5126;

// A glTF model put together in memory, its one buffer embedded as a data URI.
class model_builder {
public:
    model_builder() {
        document_ = {{"asset", {{"version", "2.0"}}}, {"scene", 0}, {"scenes", {{{"nodes", json::array()}}}}};
    }
    json& operator[](const char* key) { return document_[key]; }

    // Appends `values` (C++ type T, stored as glTF `component_type`) as an accessor of type `type`.
    template <typename T>
    std::size_t accessor(const std::vector<T>& values, int component_type, const char* type,
                         bool normalized = false) {
        json accessor{{"bufferView", view(values)},
                      {"componentType", component_type},
                      {"count", values.size() / components(type)},
                      {"type", type}};
        if (normalized) accessor["normalized"] = true;
        return append("accessors", accessor);
    }
    std::size_t floats(const std::vector<float>& values, const char* type) {
        return accessor(values, float_component, type);
    }
    // An accessor of zeros but for the elements `replaced`, given as sparse substitutions.
    std::size_t sparse_vec3(std::size_t count, const std::vector<std::uint16_t>& replaced,
                            const std::vector<float>& values) {
        return append("accessors",
                      {{"componentType", float_component},
                       {"count", count},
                       {"type", "VEC3"},
                       {"sparse",
                        {{"count", replaced.size()},
                         {"indices", {{"bufferView", view(replaced)}, {"componentType", unsigned_short}}},
                         {"values", {{"bufferView", view(values)}}}}}});
    }
    std::size_t append(const char* list, json element) {
        document_[list].push_back(std::move(element));
        return document_[list].size() - 1;
    }
    std::string text() {
        document_["buffers"] = {{{"byteLength", bytes_.size()}, {"uri", data_uri(bytes_)}}};
        return document_.dump(1);
    }

private:
    static std::size_t components(const std::string& type) {
        return type == "SCALAR" ? 1 : type == "VEC2" ? 2 : type == "VEC3" ? 3 : type == "VEC4" ? 4 : 16;
    }
    template <typename T>
    std::size_t view(const std::vector<T>& values) {
        while (bytes_.size() % 4 != 0) bytes_ += '\0';
        const std::size_t offset = bytes_.size();
        bytes_.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
        return append("bufferViews",
                      {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", values.size() * sizeof(T)}});
    }

    json document_;
    std::string bytes_;
};

// The unit quad in the XY plane, facing +Z: (0,0,0) (1,0,0) (1,1,0) (0,1,0), triangles 0 1 2 and 0 2 3.
const std::vector<vec3d> quad_corners = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
const std::vector<std::array<std::size_t, 3>> quad_faces = {{0, 1, 2}, {0, 2, 3}};

json quad_primitive(model_builder& model) {
    std::vector<float> positions, normals;
    for (const vec3d& p : quad_corners)
        for (double c : p) positions.push_back(static_cast<float>(c));
    for (std::size_t v = 0; v < quad_corners.size(); ++v) normals.insert(normals.end(), {0, 0, 1});
    return {
        {"attributes",
         {{"POSITION", model.floats(positions, "VEC3")}, {"NORMAL", model.floats(normals, "VEC3")}}},
        {"indices", model.accessor(std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3}, unsigned_short, "SCALAR")}};
}

vec3d unit(const vec3d& v) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / length, v[1] / length, v[2] / length};
}

// The triangles `faces` over vertices placed at `positions` with `normals`, turned when `mirrored`.
std::vector<triangle> triangles_of(const std::vector<vec3d>& positions, const std::vector<vec3d>& normals,
                                   const std::vector<std::array<std::size_t, 3>>& faces, bool mirrored) {
    std::vector<triangle> triangles;
    for (auto face : faces) {
        if (mirrored) std::swap(face[1], face[2]);
        triangle t;
        for (std::size_t c = 0; c < 3; ++c) t[c] = {positions[face[c]], unit(normals[face[c]]), std::nullopt};
        triangles.push_back(t);
    }
    return triangles;
}

// The quad moved by `place`, every normal `normal`.
std::vector<triangle> placed_quad(const std::function<vec3d(const vec3d&)>& place, const vec3d& normal,
                                  bool mirrored) {
    std::vector<vec3d> positions;
    for (const vec3d& p : quad_corners) positions.push_back(place(p));
    return triangles_of(positions, std::vector<vec3d>(4, normal), quad_faces, mirrored);
}

std::vector<triangle> joined(std::vector<std::vector<triangle>> parts) {
    std::vector<triangle> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

run_result convert(const std::string& gltf, const fs::path& folder) {
    write_bytes(folder / "model.gltf", gltf);
    return run_gltf2obj({"--ImportFile", "model.gltf", "--ExportFile", "model.obj"}, folder);
}

void expect_written_as(const std::string& gltf, const std::vector<triangle>& expected) {
    scratch_folder work;
    const run_result r = convert(gltf, work.path());
    EXPECT_EQ(r.out, std::string(msg::export_succeeded) + "\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(
        compare_triangles(expected, triangles_of_obj((work.path() / "model.obj").string()), {1e-5, 1e-5}),
        "");
}

const double half_turn_sine = std::sqrt(0.5);  // sine and cosine of 45 degrees: quaternions of quarter turns

// ---------------------------------------------------------------------------------------------------------
// EXT_mesh_gpu_instancing

std::string instanced_quads() {
    model_builder model;
    model["meshes"] = {{{"primitives", {quad_primitive(model)}}}};
    // A quarter turn about X with scale 2; a mirror in X.
    const std::size_t translations = model.floats({0, 0, 0, 0, 0, 5, 0, 3, 0}, "VEC3");
    const std::size_t rotations =
        model.floats({0, 0, 0, 1, float(half_turn_sine), 0, 0, float(half_turn_sine), 0, 0, 0, 1}, "VEC4");
    const std::size_t scales = model.floats({1, 1, 1, 2, 2, 2, -1, 1, 1}, "VEC3");
    model["nodes"] = {
        // At (10,0,0), a quarter turn about Z: (x,y,z) -> (10-y, x, z).
        {{"mesh", 0},
         {"translation", {10, 0, 0}},
         {"rotation", {0, 0, half_turn_sine, half_turn_sine}},
         {"children", {1}},
         {"extensions",
          {{"EXT_mesh_gpu_instancing",
            {{"attributes", {{"TRANSLATION", translations}, {"ROTATION", rotations}, {"SCALE", scales}}}}}}}},
        // A child of the instanced node is drawn once, not per instance.
        {{"mesh", 0}, {"translation", {0, 0, -1}}}};
    model["scenes"][0]["nodes"] = {0};
    model["extensionsUsed"] = {"EXT_mesh_gpu_instancing"};
    model["extensionsRequired"] = {"EXT_mesh_gpu_instancing"};
    return model.text();
}

TEST(GpuInstancing, EveryInstanceIsPlacedByTheNodeTimesTheInstance) {
    expect_written_as(
        instanced_quads(),
        joined({placed_quad(
                    [](const vec3d& p) {
                        return vec3d{10 - p[1], p[0], p[2]};
                    },
                    {0, 0, 1}, false),
                // (x,y,0) -> scale 2, turn about X: (2x, 0, 2y) -> +(0,0,5) -> turn about Z, +(10,0,0)
                placed_quad(
                    [](const vec3d& p) {
                        return vec3d{10, 2 * p[0], 2 * p[1] + 5};
                    },
                    {1, 0, 0}, false),
                // (x,y,0) -> (-x, y+3, 0) -> (7-y, -x, 0): mirrored, so each triangle is turned
                placed_quad(
                    [](const vec3d& p) {
                        return vec3d{7 - p[1], -p[0], 0};
                    },
                    {0, 0, 1}, true),
                placed_quad(
                    [](const vec3d& p) {
                        return vec3d{10 - p[1], p[0], -1};
                    },
                    {0, 0, 1}, false)}));
}

// ---------------------------------------------------------------------------------------------------------
// Skins

// A strip of two quads along X, skinned to two joints under an armature at (0,3,0): joint 1 sits at
// x = 1 and is turned a quarter about Y at rest, which takes (x,y,z) to (z,y,-x) about it. The vertices
// at x = 0 follow joint 0, those at x = 2 joint 1, those at x = 1 both, by `middle_weights`.
const std::vector<vec3d> strip_corners = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}};
const std::vector<std::array<std::size_t, 3>> strip_faces = {{0, 1, 4}, {0, 4, 3}, {1, 2, 5}, {1, 5, 4}};

enum class weight_storage { floats, normalized_bytes };

struct skin_case {
    const char* name;
    bool inverse_bind_matrices;  // those of the unturned joints; else none, that is identity
    bool mirrored_armature;      // joint 0 scaled by -1 in X
    weight_storage weights;
    std::vector<vec3d> positions;  // expected, per strip vertex
    std::vector<vec3d> normals;
};

std::string skinned_strip(const skin_case& c) {
    model_builder model;
    std::vector<float> positions, normals;
    for (const vec3d& p : strip_corners) {
        for (double v : p) positions.push_back(static_cast<float>(v));
        normals.insert(normals.end(), {0, 0, 1});
    }
    std::vector<std::uint16_t> indices;
    for (const auto& face : strip_faces)
        for (std::size_t v : face) indices.push_back(static_cast<std::uint16_t>(v));
    const std::vector<int> joint_of_corner = {0, 0, 1, 0, 0, 1};  // the middle vertices: joints 0 and 1
    std::vector<std::uint8_t> joints;
    std::vector<float> weights;
    std::vector<std::uint8_t> byte_weights;
    for (std::size_t v = 0; v < strip_corners.size(); ++v) {
        const bool middle = strip_corners[v][0] == 1;
        joints.insert(joints.end(), {static_cast<std::uint8_t>(joint_of_corner[v]), 1, 0, 0});
        weights.insert(weights.end(), {1.0f - (middle ? 0.5f : 0.0f), middle ? 0.5f : 0.0f, 0, 0});
        byte_weights.insert(byte_weights.end(), {static_cast<std::uint8_t>(middle ? 128 : 255),
                                                 static_cast<std::uint8_t>(middle ? 127 : 0), 0, 0});
    }
    json attributes{{"POSITION", model.floats(positions, "VEC3")},
                    {"NORMAL", model.floats(normals, "VEC3")},
                    {"JOINTS_0", model.accessor(joints, unsigned_byte, "VEC4")},
                    {"WEIGHTS_0", c.weights == weight_storage::floats
                                      ? model.floats(weights, "VEC4")
                                      : model.accessor(byte_weights, unsigned_byte, "VEC4", true)}};
    model["meshes"] = {
        {{"primitives",
          {{{"attributes", attributes}, {"indices", model.accessor(indices, unsigned_short, "SCALAR")}}}}}};
    json skin{{"joints", {1, 2}}};
    if (c.inverse_bind_matrices)  // the inverses of T(0,3,0) and T(1,3,0)
        skin["inverseBindMatrices"] = model.floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0,  -3, 0, 1,  //
                                                    1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -3, 0, 1},
                                                   "MAT4");
    model["skins"] = {skin};
    json joint0{{"children", {2}}};
    if (c.mirrored_armature) joint0["scale"] = {-1, 1, 1};
    model["nodes"] = {{{"name", "armature"}, {"translation", {0, 3, 0}}, {"children", {1}}},
                      joint0,
                      {{"translation", {1, 0, 0}}, {"rotation", {0, half_turn_sine, 0, half_turn_sine}}},
                      // The skinned node's own transform does not move a skinned mesh.
                      {{"name", "skinned"}, {"mesh", 0}, {"skin", 0}, {"translation", {100, 0, 0}}},
                      // The same mesh drawn unskinned keeps its own shape and place.
                      {{"name", "plain"}, {"mesh", 0}, {"translation", {0, -10, 0}}}};
    model["scenes"][0]["nodes"] = {0, 3, 4};
    return model.text();
}

std::vector<skin_case> skin_cases() {
    const double w1 = 127.0 / 255, w0 = 128.0 / 255;  // normalised bytes 128 and 127, summing to one
    const double s = half_turn_sine;
    return {
        // With inverse bind matrices, the strip bends where joint 1 is turned: the far vertices are
        // turned about (1,3,0), and the armature's offset cancels out.
        {"inverse bind matrices",
         true,
         false,
         weight_storage::floats,
         {{0, 0, 0}, {1, 0, 0}, {1, 0, -1}, {0, 1, 0}, {1, 1, 0}, {1, 1, -1}},
         {{0, 0, 1}, {s, 0, s}, {1, 0, 0}, {0, 0, 1}, {s, 0, s}, {1, 0, 0}}},
        // Without them each joint's world matrix alone moves the vertices: joint 0 by (0,3,0), joint 1
        // turns them about its own origin (1,3,0).
        {"no inverse bind matrices",
         false,
         false,
         weight_storage::normalized_bytes,
         {{0, 3, 0}, {1, 3, -w1}, {1, 3, -2}, {0, 4, 0}, {1, 4, -w1}, {1, 4, -2}},
         {{0, 0, 1}, {w1, 0, w0}, {1, 0, 0}, {0, 0, 1}, {w1, 0, w0}, {1, 0, 0}}},
        // A mirroring armature mirrors every vertex: the triangles are turned to face their normals.
        {"mirroring joint",
         false,
         true,
         weight_storage::floats,
         {{0, 3, 0}, {-1, 3, -0.5}, {-1, 3, -2}, {0, 4, 0}, {-1, 4, -0.5}, {-1, 4, -2}},
         {{0, 0, 1}, {-s, 0, s}, {-1, 0, 0}, {0, 0, 1}, {-s, 0, s}, {-1, 0, 0}}},
    };
}

void PrintTo(const skin_case& c, std::ostream* os) {
    *os << c.name;
}

class Skins : public testing::TestWithParam<skin_case> {};

TEST_P(Skins, SkinnedMeshIsWrittenAtTheRestPose) {
    const skin_case& c = GetParam();
    std::vector<vec3d> plain_positions;
    for (const vec3d& p : strip_corners) plain_positions.push_back({p[0], p[1] - 10, p[2]});
    const auto plain = triangles_of(plain_positions, std::vector<vec3d>(6, {0, 0, 1}), strip_faces, false);
    expect_written_as(
        skinned_strip(c),
        joined({triangles_of(c.positions, c.normals, strip_faces, c.mirrored_armature), plain}));
}

INSTANTIATE_TEST_SUITE_P(Poses, Skins, testing::ValuesIn(skin_cases()), by_case_name());

// ---------------------------------------------------------------------------------------------------------
// Morph targets

// The quad with two targets: the first lifts corner 2 by 2 and tilts its normal by (2,0,0); the second,
// stored sparse, lifts corner 3 by 4. The mesh's default weights are 0.5 and 0.25; three nodes show it.
std::string morphed_quads() {
    model_builder model;
    json primitive = quad_primitive(model);
    primitive["targets"] = {{{"POSITION", model.floats({0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0}, "VEC3")},
                             {"NORMAL", model.floats({0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0}, "VEC3")}},
                            {{"POSITION", model.sparse_vec3(4, {3}, {0, 0, 4})}}};
    model["meshes"] = {{{"primitives", {primitive}}, {"weights", {0.5, 0.25}}}};
    model["nodes"] = {{{"children", {1, 2, 3}}},
                      {{"mesh", 0}},                                                     // the mesh's weights
                      {{"mesh", 0}, {"translation", {5, 0, 0}}, {"weights", {1, 0}}},    // its own
                      {{"mesh", 0}, {"translation", {10, 0, 0}}, {"weights", {0, 0}}}};  // the base shape
    model["scenes"][0]["nodes"] = {0};
    return model.text();
}

TEST(MorphTargets, DefaultWeightsShapePositionsAndNormalsPerNode) {
    const auto quad_with = [](double x, double lift2, double lift3, const vec3d& normal2) {
        const std::vector<vec3d> positions = {{x, 0, 0}, {x + 1, 0, 0}, {x + 1, 1, lift2}, {x, 1, lift3}};
        return triangles_of(positions, {{0, 0, 1}, {0, 0, 1}, normal2, {0, 0, 1}}, quad_faces, false);
    };
    expect_written_as(morphed_quads(),
                      joined({quad_with(0, 0.5 * 2, 0.25 * 4, {0.5 * 2, 0, 1}), quad_with(5, 2, 0, {2, 0, 1}),
                              quad_with(10, 0, 0, {0, 0, 1})}));
}

// ---------------------------------------------------------------------------------------------------------
// Unreadable pose data

struct unreadable_pose {
    const char* name;
    std::function<std::string()> model;
};

void PrintTo(const unreadable_pose& p, std::ostream* os) {
    *os << p.name;
}

const unreadable_pose unreadable_poses[] = {
    {"fewer inverse bind matrices than joints",
     [] {
         json model = json::parse(skinned_strip({"", true, false, weight_storage::floats, {}, {}}));
         model["accessors"][model["skins"][0]["inverseBindMatrices"].get<std::size_t>()]["count"] = 1;
         return model.dump();
     }},
    {"instance attributes of different counts",
     [] {
         json model = json::parse(instanced_quads());
         model["accessors"][model["nodes"][0]["extensions"]["EXT_mesh_gpu_instancing"]["attributes"]["SCALE"]
                                .get<std::size_t>()]["count"] = 2;
         return model.dump();
     }},
    {"a morph target of another length than its base",
     [] {
         json model = json::parse(morphed_quads());
         model["accessors"][model["meshes"][0]["primitives"][0]["targets"][0]["POSITION"].get<std::size_t>()]
              ["count"] = 3;
         return model.dump();
     }},
};

class UnreadablePoseData : public testing::TestWithParam<unreadable_pose> {};

TEST_P(UnreadablePoseData, IsNotConverted) {
    scratch_folder work;
    const run_result result = convert(GetParam().model(), work.path());
    EXPECT_EQ(result.out, std::string(msg::import_failed) + "\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(files_in(work.path()), std::set<std::string>{"model.gltf"});
}

INSTANTIATE_TEST_SUITE_P(Poses, UnreadablePoseData, testing::ValuesIn(unreadable_poses), by_case_name());

}  // namespace
