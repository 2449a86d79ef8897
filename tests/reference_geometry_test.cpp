// The reference readers on small models made here, where the arithmetic of a feature is easy to get wrong:
// integer attributes, sparse accessors, meshopt decoding, skins, instances, morph weights, texture
// transforms, and the materials a reader of the OBJ sees.
#include "reference_geometry.hpp"
#include "gltf_text.hpp"
#include "named_cases.hpp"
#include "reference_materials.hpp"
#include "run_binary.hpp"

#include <gtest/gtest.h>
#include <meshoptimizer.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <vector>

using json = nlohmann::json;

namespace {

// Copies the elements' in-memory bytes unchanged, so `T` must be trivially copyable and the result
// is in the host's byte order. glTF stores its data little-endian, so the models built from this
// are right on a little-endian machine.
template <typename T>
std::string bytes_of(const std::vector<T>& values) {
    std::string bytes(values.size() * sizeof(T), '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// A glTF written on the spot: its buffer views share one buffer, stored as a data URI.
struct model_builder {
    // Grows with each added view and is put into the document only when the model is written, so
    // every view has to be added before that.
    std::string buffer;
    // The default scene has node 0 as its only root. A test that needs more roots replaces the
    // scene's `nodes` itself.
    json document = {{"asset", {{"version", "2.0"}}},
                     {"scene", 0},
                     {"scenes", {{{"nodes", {0}}}}},
                     {"bufferViews", json::array()},
                     {"accessors", json::array()}};

    // Appends the bytes as a new view and returns its index. A stride of 0 leaves `byteStride`
    // out, which means tightly packed elements.
    int add_view(const std::string& bytes, std::size_t stride = 0) {
        // glTF wants an accessor's data aligned to its component size, at most four bytes, so each
        // view starts on a multiple of four. With 25 bytes already stored, (25 + 3) / 4 * 4 = 28
        // is the next offset. The padding belongs to no view: `byteLength` counts only the bytes
        // given.
        buffer.resize((buffer.size() + 3) / 4 * 4, '\0');
        json view = {{"buffer", 0}, {"byteOffset", buffer.size()}, {"byteLength", bytes.size()}};
        if (stride) view["byteStride"] = stride;
        buffer += bytes;
        document["bufferViews"].push_back(view);
        return static_cast<int>(document["bufferViews"].size() - 1);
    }
    // Returns the new accessor's index, which is what attributes, skins and instancing refer to.
    // Indices follow the order of the calls, and some tests rely on that in JSON they write by
    // hand.
    int add_accessor(json accessor) {
        document["accessors"].push_back(accessor);
        return static_cast<int>(document["accessors"].size() - 1);
    }
    // `count` is in elements, not floats: nine floats of type VEC3 are 3. Nothing here checks it
    // against the number of values.
    int add_floats(const std::vector<float>& values, const char* type, std::size_t count) {
        return add_accessor({{"bufferView", add_view(bytes_of(values))},
                             {"componentType", 5126},
                             {"type", type},
                             {"count", count}});
    }
    // Writes the model into `folder` and returns its path.
    std::string write(const fs::path& folder) {
        // Call this once, and last: it appends a buffer entry each time, while the views all name
        // buffer 0, and views added later would point past the data already embedded.
        document["buffers"].push_back({{"uri", data_uri(buffer)}, {"byteLength", buffer.size()}});
        const fs::path path = folder / "model.gltf";
        write_bytes(path, document.dump());
        return path.string();
    }
};

// A mesh of one triangle from the accessors given, in a model of one node.
json triangle_mesh(const json& attributes, const json& extra = json::object()) {
    json primitive = {{"attributes", attributes}};
    // Keys of `extra`, such as `indices`, `material` or `targets`, land beside `attributes` in the
    // primitive; a key present in both takes the value from `extra`.
    primitive.update(extra);
    return {{"primitives", {primitive}}};
}

// Corners (0, 0, 0), (1, 0, 0) and (0, 1, 0), in that order. The second one lies on the x axis, so
// a lift in y or a turn about z shows up plainly in its coordinates.
std::vector<float> unit_triangle() {
    return {0, 0, 0, 1, 0, 0, 0, 1, 0};
}

// Uses EXPECT rather than ASSERT, so a failure reports all the components that are off and the
// caller goes on to its next corner.
void expect_near(const vec3d& actual, const vec3d& expected, double tolerance = 1e-6) {
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

}  // namespace

namespace {

// Three vertices (r0, 0, 0), (0, r1, 0), (0, 0, r2) of one component type, each padded to a multiple of
// four bytes.
struct integer_positions {
    const char* name;
    // The glTF component type code, 5120 to 5123 here; the test derives the component's size from
    // it.
    int component_type;
    bool normalized;
    // One value per vertex: element v is stored as component v of vertex v, and the other two
    // components stay zero. Each value must fit the component type.
    std::vector<long> raw;
    // The same components after decoding: divided by the type's largest value when normalized,
    // otherwise unchanged.
    std::vector<double> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of a dump of the struct's bytes. It must stay in the namespace of the type.
void PrintTo(const integer_positions& p, std::ostream* os) {
    *os << p.name;
}

}  // namespace

class IntegerPositions : public testing::TestWithParam<integer_positions> {};

// Builds one triangle whose only non-zero components lie on the diagonal, so a reader that ignores
// the stride or takes the wrong component size finds values in the wrong place or none.
TEST_P(IntegerPositions, AreDecodedByTheirTypeWithStridePadding) {
    const integer_positions& r = GetParam();
    // The codes below 5122 are the one-byte types. Three components take 3 or 6 bytes, which round
    // up to strides of 4 and 8.
    const std::size_t size = r.component_type < 5122 ? 1 : 2, stride = (3 * size + 3) / 4 * 4;
    std::string bytes(3 * stride, '\0');
    for (std::size_t v = 0; v < 3; ++v) {
        // Serves unsigned types as well, because only the bit pattern is copied: 65535 becomes -1,
        // still the bytes FF FF, and 255 keeps FF as its low byte.
        const auto value = static_cast<std::int16_t>(r.raw[v]);
        // The offset is vertex v's start plus v components. For shorts, the last value goes to
        // byte 2 * 8 + 2 * 2 = 20.
        std::memcpy(&bytes[v * stride + v * size], &value, size);  // little-endian: the low bytes first
    }
    model_builder m;
    // The padding is visible to the reader only through the view's `byteStride`. Read as tightly
    // packed, the second vertex of a byte case would start at byte 3 instead of 4.
    const int positions = m.add_accessor({{"bufferView", m.add_view(bytes, stride)},
                                          {"componentType", r.component_type},
                                          {"normalized", r.normalized},
                                          {"type", "VEC3"},
                                          {"count", 3}});
    m.document["meshes"] = {triangle_mesh({{"POSITION", positions}})};
    m.document["nodes"] = {{{"mesh", 0}}};
    scratch_folder work;
    const gltf_geometry g = triangles_of_gltf(m.write(work.path()));
    // Both checks stop the test, since the lines below index the first triangle.
    ASSERT_EQ(g.not_comparable, "");
    ASSERT_EQ(g.triangles.size(), 1u);
    expect_near(g.triangles[0][0].position, {r.expected[0], 0, 0});
    expect_near(g.triangles[0][1].position, {0, r.expected[1], 0});
    expect_near(g.triangles[0][2].position, {0, 0, r.expected[2]});
}

// Signed types divide by 127 or 32767, so their lowest value falls just below -1 and needs the
// clamp: -32768 / 32767 is about -1.00003. Unsigned types divide by 255 or 65535, which makes 51
// and 13107 exactly a fifth of the range. Each type also comes without normalization, where the
// integers must arrive unscaled.
INSTANTIATE_TEST_SUITE_P(
    ReferenceGeometry, IntegerPositions,
    testing::Values(
        integer_positions{
            "NormalizedBytes", 5120, true, {127, -128, 64}, {1, -1, 64 / 127.0}},  // -128 is clamped to -1
        integer_positions{"Bytes", 5120, false, {127, -128, 64}, {127, -128, 64}},
        integer_positions{"NormalizedUnsignedBytes", 5121, true, {255, 0, 51}, {1, 0, 0.2}},
        integer_positions{"UnsignedBytes", 5121, false, {255, 0, 51}, {255, 0, 51}},
        integer_positions{"NormalizedShorts", 5122, true, {32767, -32768, -16384}, {1, -1, -16384 / 32767.0}},
        integer_positions{"Shorts", 5122, false, {32767, -32768, -16384}, {32767, -32768, -16384}},
        integer_positions{"NormalizedUnsignedShorts", 5123, true, {65535, 0, 13107}, {1, 0, 0.2}},
        integer_positions{"UnsignedShorts", 5123, false, {65535, 0, 13107}, {65535, 0, 13107}}),
    by_case_name());

TEST(ReferenceGeometry, SparseValuesReplaceQuantizedOnesOrZeros) {
    // Normalised unsigned shorts, stride 8, one vertex replaced; and the same replacement over no buffer
    // view at all, where the other values are zeros.
    for (const bool with_base : {true, false}) {
        SCOPED_TRACE(with_base ? "over a buffer view" : "over zeros");
        model_builder m;
        // Four shorts per vertex, the fourth being padding: (0, 0, 0), (1, 0, 0) and (0, 1, 0)
        // once normalized. The last vertex is the one replaced.
        const std::vector<std::uint16_t> base = {0, 0, 0, 0, 65535, 0, 0, 0, 0, 65535, 0, 0};
        json accessor = {{"componentType", 5123}, {"normalized", true}, {"type", "VEC3"}, {"count", 3}};
        // In the other case the key is absent altogether, which is how glTF says that the accessor
        // starts out as zeros.
        if (with_base) accessor["bufferView"] = m.add_view(bytes_of(base), 8);
        // The replacement values share the accessor's component type and normalization but not its
        // stride: they are packed, six bytes for one vertex. The index view is a single byte, so
        // the values begin after padding, at offset 28 when the base's 24 bytes come first.
        accessor["sparse"] = {
            {"count", 1},
            {"indices",
             {{"bufferView", m.add_view(bytes_of(std::vector<std::uint8_t>{2}))}, {"componentType", 5121}}},
            {"values", {{"bufferView", m.add_view(bytes_of(std::vector<std::uint16_t>{13107, 0, 65535}))}}}};
        m.document["meshes"] = {triangle_mesh({{"POSITION", m.add_accessor(accessor)}})};
        m.document["nodes"] = {{{"mesh", 0}}};
        scratch_folder work;
        const gltf_geometry g = triangles_of_gltf(m.write(work.path()));
        ASSERT_EQ(g.triangles.size(), 1u);
        expect_near(g.triangles[0][0].position, {0, 0, 0});
        // This vertex is not in the sparse list, so it shows which base was used.
        expect_near(g.triangles[0][1].position, with_base ? vec3d{1, 0, 0} : vec3d{0, 0, 0});
        // The base's y of 1 must be gone too: a sparse entry replaces the whole element, including
        // components that become 0.
        expect_near(g.triangles[0][2].position, {0.2, 0, 1});
    }
}

TEST(ReferenceGeometry, MeshoptCompressedViewsDecodeToTheirFallback) {
    // Positions, octahedral-filtered normals and indices compressed with the library's own encoder; the
    // fallback buffer has no file, as a model without fallback data has.
    const std::vector<float> positions = {0, 0, 0, 2, 0, 0, 0, 3, 0, 5, 5, 5};
    // All four have length 1, as the octahedral encoding keeps only a direction. They are repeated
    // below with a fourth float each, which the filter's input layout requires.
    const std::vector<float> normals = {0, 0, 1, 0, 0.6f, 0.8f, 1, 0, 0, 0, -1, 0};
    const std::vector<std::uint32_t> indices = {0, 1, 2, 1, 3, 2};
    std::vector<signed char> octahedral(16);
    // Four normals, four bytes each, eight bits per component. This only quantizes them; the
    // vertex codec then compresses the result like other vertex data.
    meshopt_encodeFilterOct(octahedral.data(), 4, 4, 8,
                            std::vector<float>{0, 0, 1, 0, 0, 0.6f, 0.8f, 0, 1, 0, 0, 0, 0, -1, 0, 0}.data());
    // The bound is the most the codec may need, so the string is allocated at that size and then
    // cut to the length the encoder returns. The index data below is handled the same way.
    const auto encode_vertices = [](const void* data, std::size_t count, std::size_t stride) {
        std::string out(meshopt_encodeVertexBufferBound(count, stride), '\0');
        out.resize(meshopt_encodeVertexBuffer(reinterpret_cast<unsigned char*>(out.data()), out.size(), data,
                                              count, stride));
        return out;
    };
    std::string encoded_indices(meshopt_encodeIndexBufferBound(indices.size(), 4), '\0');
    encoded_indices.resize(meshopt_encodeIndexBuffer(reinterpret_cast<unsigned char*>(encoded_indices.data()),
                                                     encoded_indices.size(), indices.data(), indices.size()));
    model_builder m;
    // Adds two views: one for the compressed bytes in buffer 0, and one in buffer 1 describing the
    // decoded layout, with the extension pointing at the first. The second view's index is
    // returned, because accessors refer to decoded data.
    const auto compressed_view = [&](const std::string& data, std::size_t fallback_offset, std::size_t stride,
                                     std::size_t count, const char* mode, const char* filter) {
        const int at = m.add_view(data);
        json view = {{"buffer", 1}, {"byteOffset", fallback_offset}, {"byteLength", count * stride}};
        // glTF allows `byteStride` on vertex attribute views but not on index views. The
        // extension's own stride is needed for both.
        if (std::string(mode) == "ATTRIBUTES") view["byteStride"] = stride;
        view["extensions"]["EXT_meshopt_compression"] = {
            {"buffer", 0},
            {"byteOffset", m.document["bufferViews"][at]["byteOffset"]},
            {"byteLength", data.size()},
            {"byteStride", stride},
            {"count", count},
            {"mode", mode},
            {"filter", filter}};
        m.document["bufferViews"].push_back(view);
        return static_cast<int>(m.document["bufferViews"].size() - 1);
    };
    // The decoded views lie end to end in the fallback buffer: positions take 4 * 12 = 48 bytes,
    // normals 4 * 4 = 16 from offset 48, and indices 6 * 4 = 24 from offset 64, 88 in all. That
    // total is the fallback buffer's `byteLength` below, so a change to one size moves the rest.
    const int position_view =
        compressed_view(encode_vertices(positions.data(), 4, 12), 0, 12, 4, "ATTRIBUTES", "NONE");
    const int normal_view =
        compressed_view(encode_vertices(octahedral.data(), 4, 4), 48, 4, 4, "ATTRIBUTES", "OCTAHEDRAL");
    const int index_view = compressed_view(encoded_indices, 64, 4, 6, "TRIANGLES", "NONE");
    const int position = m.add_accessor(
        {{"bufferView", position_view}, {"componentType", 5126}, {"type", "VEC3"}, {"count", 4}});
    // Three components are read from elements of four bytes; the view's stride of 4 skips the last
    // one.
    const int normal = m.add_accessor({{"bufferView", normal_view},
                                       {"componentType", 5120},
                                       {"normalized", true},
                                       {"type", "VEC3"},
                                       {"count", 4}});
    const int index = m.add_accessor(
        {{"bufferView", index_view}, {"componentType", 5125}, {"type", "SCALAR"}, {"count", 6}});
    m.document["meshes"] = {
        triangle_mesh({{"POSITION", position}, {"NORMAL", normal}}, {{"indices", index}})};
    m.document["nodes"] = {{{"mesh", 0}}};
    m.document["extensionsUsed"] = {"EXT_meshopt_compression"};
    m.document["extensionsRequired"] = {"EXT_meshopt_compression"};
    // The buffers are set here rather than by `write`, because there are two and their order
    // matters: 0 holds the compressed data, 1 is the fallback. This must follow the last
    // `compressed_view` call, since the bytes are copied into the URI now.
    m.document["buffers"] = {
        {{"uri", data_uri(m.buffer)}, {"byteLength", m.buffer.size()}},
        {{"byteLength", 88}, {"extensions", {{"EXT_meshopt_compression", {{"fallback", true}}}}}}};
    scratch_folder work;
    const fs::path path = work.path() / "model.gltf";
    write_bytes(path, m.document.dump());
    const gltf_geometry g = triangles_of_gltf(path.string());
    ASSERT_EQ(g.not_comparable, "");
    // The index codec may start a triangle from another corner; the orientation stays.
    std::vector<triangle> expected(2);
    // The expected corners come from the uncompressed arrays through the original indices. The
    // second triangle is 1, 3, 2, so vertex 3 at (5, 5, 5) is checked as well.
    for (std::size_t t = 0; t < 2; ++t)
        for (std::size_t c = 0; c < 3; ++c) {
            const std::size_t v = indices[t * 3 + c];
            expected[t][c].position = {positions[v * 3], positions[v * 3 + 1], positions[v * 3 + 2]};
            expected[t][c].normal = vec3d{normals[v * 3], normals[v * 3 + 1], normals[v * 3 + 2]};
        }
    // Float positions survive the codec exactly, but eight-bit normals do not: one step is 1 /
    // 127, about 0.008, hence the much wider second tolerance.
    EXPECT_EQ(compare_triangles(expected, g.triangles, {1e-6, 0.02}), "");
}

TEST(ReferenceGeometry, SkinnedVerticesFollowTheirJointsAtTheRestPose) {
    // Joint 1 is bound one unit up and rests three units up; vertex 1 follows it, vertex 2 is shared half
    // and half. The skinned node's own translation plays no part. Without inverse bind matrices each joint's
    // world matrix applies to the vertices as they are.
    for (const bool with_inverse_binds : {true, false}) {
        SCOPED_TRACE(with_inverse_binds ? "inverse bind matrices" : "identity");
        model_builder m;
        const int positions = m.add_floats(unit_triangle(), "VEC3", 3);
        const int normals = m.add_floats({0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3", 3);
        // These values index the skin's `joints` list, not the nodes: joint 0 is node 1 and joint
        // 1 is node 2. Only the first two of the four slots per vertex are used; the rest have
        // weight 0.
        const int joints = m.add_accessor({{"bufferView", m.add_view(bytes_of(std::vector<std::uint8_t>{
                                                              0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0}))},
                                           {"componentType", 5121},
                                           {"type", "VEC4"},
                                           {"count", 3}});
        const int weights = m.add_floats({1, 0, 0, 0, 1, 0, 0, 0, 0.5f, 0.5f, 0, 0}, "VEC4", 3);
        json skin = {{"joints", {1, 2}}};
        // glTF matrices are column-major, so the translation is in elements 12 to 14 of each
        // sixteen. The first matrix is the identity, the second moves one unit down and so undoes
        // the bind position of joint 1.
        if (with_inverse_binds)
            skin["inverseBindMatrices"] = m.add_floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0,  0, 1,
                                                        1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1},
                                                       "MAT4", 2);
        m.document["skins"] = {skin};
        m.document["meshes"] = {triangle_mesh(
            {{"POSITION", positions}, {"NORMAL", normals}, {"JOINTS_0", joints}, {"WEIGHTS_0", weights}})};
        m.document["nodes"] = json::parse(
            R"([{"mesh": 0, "skin": 0, "translation": [10, 0, 0]}, {"children": [2]}, {"translation": [0, 3, 0]}])");
        // Node 1, the root of the joints, has to be in the scene beside the mesh node; the
        // builder's default lists node 0 only.
        m.document["scenes"][0]["nodes"] = {0, 1};
        scratch_folder work;
        const gltf_geometry g = triangles_of_gltf(m.write(work.path()));
        ASSERT_EQ(g.not_comparable, "");
        ASSERT_EQ(g.triangles.size(), 1u);
        // Joint 0 rests at the origin, so this corner stays put. Applying the skinned node's
        // translation by mistake would give x = 10.
        expect_near(g.triangles[0][0].position, {0, 0, 0});
        // Vertex 1 starts at (1, 0, 0): one down by the inverse bind and three up by the joint
        // give y = 2, or y = 3 without the inverse bind.
        expect_near(g.triangles[0][1].position, with_inverse_binds ? vec3d{1, 2, 0} : vec3d{1, 3, 0});
        // Vertex 2 starts at (0, 1, 0). Joint 0 leaves y at 1; joint 1 gives 1 - 1 + 3 = 3, or 4
        // without the inverse bind. The halves average to 2 and 2.5.
        expect_near(g.triangles[0][2].position, with_inverse_binds ? vec3d{0, 2, 0} : vec3d{0, 2.5, 0});
        expect_near(*g.triangles[0][2].normal, {0, 0, 1});
    }
}

// The second corner of each triangle written, for: instances under a translated node, a rotation that
// is not a unit quaternion (a quarter turn), and morph weights where the node's override the mesh's
// (the mesh's half weight lifts the corner by 2 in the other cases).
namespace {

struct placement {
    const char* name;
    // The only node of the model, as JSON text. Its accessor numbers depend on the order in which
    // the test adds the accessors.
    const char* node;
    // One entry per triangle expected, in the order the reader returns them, so the length also
    // fixes the number of instances.
    std::vector<vec3d> second_corners;
};

void PrintTo(const placement& p, std::ostream* os) {
    *os << p.name;
}

// Every case starts from the corner (1, 0, 0), lifted to (1, 2, 0) by the mesh's weight. The
// instances add 0 and 5 in x, and the node 1 more, giving x = 2 and 7. The quarter turn about z
// takes (1, 2, 0) to (-2, 1, 0); without normalizing the quaternion, the length would come out
// wrong. The node's weight of 1.0 lifts by the full 4.
const placement placements[] = {
    {"instances",
     R"({"mesh": 0, "translation": [1, 0, 0],
             "extensions": {"EXT_mesh_gpu_instancing": {"attributes": {"TRANSLATION": 2, "SCALE": 3}}}})",
     {{2, 2, 0}, {7, 2, 0}}},
    {"rotation of length 2",
     R"({"mesh": 0, "rotation": [0, 0, 1.4142135623730951, 1.4142135623730951]})",
     {{-2, 1, 0}}},
    {"node weights", R"({"mesh": 0, "weights": [1.0]})", {{1, 4, 0}}},
    {"mesh weights", R"({"mesh": 0})", {{1, 2, 0}}},
};

}  // namespace

class NodePlacement : public testing::TestWithParam<placement> {};

TEST_P(NodePlacement, PlacesTheMeshAsViewersShowIt) {
    const placement& r = GetParam();
    model_builder m;
    const int positions = m.add_floats(unit_triangle(), "VEC3", 3);
    // The morph target moves only the second corner, by 4 in y.
    const int offsets = m.add_floats({0, 0, 0, 0, 4, 0, 0, 0, 0}, "VEC3", 3);
    // The results are dropped because the instancing case names these accessors as 2 and 3. They
    // must remain the third and fourth added.
    m.add_floats({0, 0, 0, 5, 0, 0}, "VEC3", 2);  // instance translations
    m.add_floats({1, 1, 1, 1, 1, 1}, "VEC3", 2);  // instance scales
    json mesh = triangle_mesh({{"POSITION", positions}}, {{"targets", {{{"POSITION", offsets}}}}});
    mesh["weights"] = {0.5};
    m.document["meshes"] = {mesh};
    m.document["nodes"] = json::array({json::parse(r.node)});
    scratch_folder work;
    const gltf_geometry g = triangles_of_gltf(m.write(work.path()));
    // Stops the test on a wrong count, which also keeps the loop within `second_corners`.
    ASSERT_EQ(g.triangles.size(), r.second_corners.size());
    for (std::size_t t = 0; t < g.triangles.size(); ++t)
        expect_near(g.triangles[t][1].position, r.second_corners[t]);
}

INSTANTIATE_TEST_SUITE_P(ReferenceGeometry, NodePlacement, testing::ValuesIn(placements), by_case_name());

TEST(ReferenceGeometry, TextureTransformAppliesWhereTheMaterialsTexturesAgree) {
    // Offset (0.5, 0), a quarter turn and scale (2, 1) take (1, 0) to (0.5, -2): v = 3 in the OBJ. The
    // emissive texture samples the second set and does not count. When the occlusion texture samples the
    // first set untransformed, the coordinates are left as stored.
    const json transform = json::parse(
        R"({"KHR_texture_transform": {"offset": [0.5, 0], "rotation": 1.5707963267948966, "scale": [2, 1]}})");
    for (const bool disagreeing : {false, true}) {
        SCOPED_TRACE(disagreeing ? "disagreeing textures" : "one transform");
        model_builder m;
        const int positions = m.add_floats(unit_triangle(), "VEC3", 3);
        const int uvs = m.add_floats({0, 0, 1, 0, 0, 1}, "VEC2", 3);
        // The mesh has no second set of coordinates, so this texture cannot decide how the first
        // set is transformed.
        json material = json::parse(R"({"emissiveTexture": {"index": 0, "texCoord": 1}})");
        // Scaling comes first, then the turn, then the offset: (1, 0) becomes (2, 0), then (0,
        // -2), then (0.5, -2).
        material["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", 0}, {"extensions", transform}};
        if (disagreeing) material["occlusionTexture"] = {{"index", 0}};
        m.document["materials"] = json::array({material});
        m.document["textures"] = json::parse(R"([{"source": 0}])");
        // No such file is written: reading the coordinates must not depend on the image being
        // there.
        m.document["images"] = json::parse(R"([{"uri": "missing.png"}])");
        m.document["meshes"] = {
            triangle_mesh({{"POSITION", positions}, {"TEXCOORD_0", uvs}}, {{"material", 0}})};
        m.document["nodes"] = {{{"mesh", 0}}};
        scratch_folder work;
        const gltf_geometry g = triangles_of_gltf(m.write(work.path()));
        ASSERT_EQ(g.triangles.size(), 1u);
        ASSERT_TRUE(g.triangles[0][1].uv);
        // OBJ counts v from the bottom, glTF from the top, so v is flipped to 1 - v even where no
        // transform applies: the stored (1, 0) is expected as (1, 1), the transformed (0.5, -2) as
        // (0.5, 3).
        EXPECT_NEAR((*g.triangles[0][1].uv)[0], disagreeing ? 1 : 0.5, 1e-9);
        EXPECT_NEAR((*g.triangles[0][1].uv)[1], disagreeing ? 1 : 3, 1e-9);
    }
}

namespace {

// A BLEND material with emissive and normal textures.
model_builder blend_material_model() {
    model_builder m;
    const int positions = m.add_floats(unit_triangle(), "VEC3", 3);
    m.document["materials"] = json::parse(R"([{
        "name": "glTF Material", "alphaMode": "BLEND",
        "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}},
        "emissiveTexture": {"index": 1}, "emissiveFactor": [1, 1, 1],
        "normalTexture": {"index": 2}}])");
    m.document["textures"] = json::parse(R"([{"source": 0}, {"source": 1}, {"source": 2}])");
    m.document["images"] =
        json::parse(R"([{"uri": "base.png"}, {"uri": "glow.png"}, {"uri": "normal.png"}])");
    m.document["meshes"] = {triangle_mesh({{"POSITION", positions}}, {{"material", 0}})};
    m.document["nodes"] = {{{"mesh", 0}}};
    return m;
}

// One MTL file to compare with the BLEND material, and the verdict expected.
struct material_file {
    const char* name;
    std::string mtl;
    // The name the OBJ's face selects. It matches the file's `newmtl` in each case, so a lookup
    // that fails is not what these cases test.
    std::string usemtl;
    // True when the comparison must find no difference.
    bool holds;
};

void PrintTo(const material_file& f, std::ostream* os) {
    *os << f.name;
}

// Each wrong file departs from an accepted one in a single respect. The second case leaves `bump`
// out and is still right, while `bump` without `norm` is not. A blended material needs its base
// texture as `map_d` too, and a space in the name must have become an underscore even if `newmtl`
// and `usemtl` agree.
std::vector<material_file> material_files() {
    const std::string name = "newmtl glTF_Material\n", colours = "Kd 1 1 1\nKe 1 1 1\n",
                      base = "map_Kd base.png\n", glow = "map_Ke glow.png\n", opacity = "map_d base.png\n",
                      normal = "norm normal.png\n", bump = "bump normal.png\n";
    return {
        material_file{"right", name + colours + base + glow + opacity + normal + bump, "glTF_Material", true},
        material_file{"a copy of a texture elsewhere",
                      name + colours + "map_Kd out/copy.png\n" + glow + opacity + normal, "glTF_Material",
                      true},
        material_file{"no map_Ke", name + colours + base + opacity + normal, "glTF_Material", false},
        material_file{"no map_d", name + colours + base + glow + normal, "glTF_Material", false},
        material_file{"bump only", name + colours + base + glow + opacity + bump, "glTF_Material", false},
        material_file{"another colour", name + "Kd 0 0 0\nKe 1 1 1\n" + base + glow + opacity + normal,
                      "glTF_Material", false},
        material_file{"a name with a space",
                      "newmtl glTF Material\n" + colours + base + glow + opacity + normal, "glTF Material",
                      false},
    };
}

}  // namespace

// The BLEND material against MTL files that get it right or not.
class EachFaceCarriesItsMaterialsTextures : public testing::TestWithParam<material_file> {};

TEST_P(EachFaceCarriesItsMaterialsTextures, AsTheObjReaderSeesThem) {
    const material_file& r = GetParam();
    scratch_folder work;
    model_builder m = blend_material_model();
    const std::string gltf = m.write(work.path());
    fs::create_directory(work.path() / "out");
    // Each image holds its own name as its contents, so the three differ from one another.
    // `copy.png` below gets the bytes of `base.png`, which makes it the same texture under another
    // path.
    for (const char* image : {"base.png", "glow.png", "normal.png"}) write_bytes(work.path() / image, image);
    write_bytes(work.path() / "out" / "copy.png", "base.png");
    write_bytes(work.path() / "m.mtl", r.mtl);
    // The face has the same corners as the glTF's triangle, so the two models differ only in their
    // materials.
    write_bytes(work.path() / "m.obj",
                "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl " + r.usemtl + "\nf 1 2 3\n");
    const std::string differences = compare_materials(gltf, (work.path() / "m.obj").string());
    // The text is attached so that an unexpected difference is shown in the failure.
    EXPECT_EQ(differences.empty(), r.holds) << differences;
}

INSTANTIATE_TEST_SUITE_P(ReferenceMaterials, EachFaceCarriesItsMaterialsTextures,
                         testing::ValuesIn(material_files()), by_case_name());

// The first file's slanted normal is unit length, as 0.36 + 0.64 = 1. In the second, the zero
// normal counts as wrong along with the short one, and the message names the first in file order.
// Neither file has faces, so normals must be found even when nothing uses them.
TEST(ReferenceMaterials, NormalsOfOtherLengthsAreFound) {
    scratch_folder work;
    write_bytes(work.path() / "unit.obj", "v 0 0 0\nvn 0 0.6 0.8\nvn 1 0 0\n");
    write_bytes(work.path() / "short.obj", "v 0 0 0\nvn 0 0 0.8\nvn 1 0 0\nvn 0 0 0\n");
    EXPECT_EQ(non_unit_normals((work.path() / "unit.obj").string()), "");
    EXPECT_EQ(non_unit_normals((work.path() / "short.obj").string()),
              "2 of 3 normals are not unit length, the first: vn 0 0 0.8 (length 0.8)");
}
