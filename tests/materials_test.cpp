// Materials and normals as OBJ readers see them: the OBJ and MTL are read with tinyobjloader, and each
// face's material, its textures, and every normal are checked against what the glTF says.
#include "gltf_text.hpp"
#include "messages.hpp"
#include "named_cases.hpp"
#include "run_binary.hpp"

#include <gtest/gtest.h>
#include <tiny_obj_loader.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

namespace msg = gltf2obj_messages;
using json = nlohmann::json;

namespace {

using vec3 = std::array<double, 3>;

// One quad in the plane z = 0, counter-clockwise seen from +z, for each primitive of the one mesh;
// primitive i lies at x = 2i, so that a face tells which primitive it came from.
struct primitive {
    // An index into the glTF's materials array. Without a value the primitive gets no "material"
    // key at all.
    std::optional<int> material;
    // The accessor's count is fixed at 4 whatever this holds, so a list of another length would
    // contradict its own buffer view.
    std::vector<vec3> normals;  // four, or none
};

// Copies the value's bytes in the host's order. glTF buffers are little-endian, so the text is
// right only on a little-endian host.
template <typename T>
void append(std::string& bytes, T value) {
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.append(raw, sizeof(T));
}

// Everything goes into one buffer, embedded as a data URI: the shared indices first, then each
// primitive's positions and, if it has them, its normals. The scene names node 0 alone, so a
// caller's `nodes` must have the root first and reach the mesh from there.
std::string quads_gltf(const std::vector<primitive>& primitives, const json& materials,
                       const json& nodes = json::parse(R"([{"mesh": 0}])")) {
    std::string buffer;
    json views = json::array(), accessors = json::array(), gltf_primitives = json::array();
    // Returns the new view's index. The offset has to be taken before the buffer grows: the
    // indices lie at 0 (12 bytes), the first positions at 12 (48 bytes), the next view at 60. Each
    // block's length is a multiple of 4, which keeps the floats aligned as glTF demands.
    const auto add_view = [&](const std::string& bytes) {
        views.push_back({{"buffer", 0}, {"byteOffset", buffer.size()}, {"byteLength", bytes.size()}});
        buffer += bytes;
        return views.size() - 1;
    };
    std::string indices;
    // Both triangles run counter-clockwise and start at vertex 0. The cast fixes the width at two
    // bytes, to agree with the accessor's component type.
    for (int i : {0, 1, 2, 0, 2, 3}) append(indices, static_cast<std::uint16_t>(i));
    // This must stay the first accessor, since each primitive refers to its indices as accessor 0.
    accessors.push_back(
        {{"bufferView", add_view(indices)}, {"componentType", 5123}, {"count", 6}, {"type", "SCALAR"}});
    for (std::size_t p = 0; p < primitives.size(); ++p) {
        // Quads are one unit wide, so a gap of one unit separates neighbours and no two primitives
        // share a position.
        const float x = 2.0f * static_cast<float>(p);
        std::string positions;
        for (float v : {x, 0.f, 0.f, x + 1, 0.f, 0.f, x + 1, 1.f, 0.f, x, 1.f, 0.f}) append(positions, v);
        // glTF requires min and max on a POSITION accessor; they have to follow x along with the
        // vertices.
        accessors.push_back({{"bufferView", add_view(positions)},
                             {"componentType", 5126},
                             {"count", 4},
                             {"type", "VEC3"},
                             {"min", {x, 0, 0}},
                             {"max", {x + 1, 1, 0}}});
        // The accessor just added is the last one, so this index must be taken before the normals'
        // accessor is pushed.
        json gltf_primitive = {{"attributes", {{"POSITION", accessors.size() - 1}}}, {"indices", 0}};
        if (!primitives[p].normals.empty()) {
            std::string normals;
            for (const vec3& n : primitives[p].normals)
                for (double c : n) append(normals, static_cast<float>(c));
            accessors.push_back(
                {{"bufferView", add_view(normals)}, {"componentType", 5126}, {"count", 4}, {"type", "VEC3"}});
            gltf_primitive["attributes"]["NORMAL"] = accessors.size() - 1;
        }
        if (primitives[p].material) gltf_primitive["material"] = *primitives[p].material;
        gltf_primitives.push_back(gltf_primitive);
    }
    json gltf = {{"asset", {{"version", "2.0"}}},
                 {"scene", 0},
                 {"scenes", {{{"nodes", {0}}}}},
                 {"nodes", nodes},
                 {"meshes", {{{"primitives", gltf_primitives}}}},
                 {"accessors", accessors},
                 {"bufferViews", views},
                 {"buffers", {{{"byteLength", buffer.size()}, {"uri", data_uri(buffer)}}}}};
    // glTF does not allow an empty materials array, so the key is left out when there are none.
    if (!materials.empty()) gltf["materials"] = materials;
    // Texture i shows image i, so a material's texture index 0 means glow.png, 1 leaf.png and 2
    // bumps.png.
    const json images = {{{"uri", "glow.png"}}, {{"uri", "leaf.png"}}, {{"uri", "bumps.png"}}};
    gltf["images"] = images;
    gltf["textures"] = {{{"source", 0}}, {{"source", 1}}, {{"source", 2}}};
    return gltf.dump();
}

// Holds copies, because the reader that owns the originals ends with convert_and_read. The
// material ids inside `shapes` are indices into `materials`, so the three belong to one reading.
struct obj_reading {
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
};

// Converts the glTF text in a scratch folder (where the images it names exist) and reads the result.
obj_reading convert_and_read(const std::string& gltf, const scratch_folder& work) {
    // Only the PNG signature is written, with no pixels after it, so no expectation may depend on
    // what an image shows.
    for (const char* image : {"glow.png", "leaf.png", "bumps.png"})
        write_bytes(work.path() / image, "\x89PNG\r\n\x1a\n");
    write_bytes(work.path() / "model.gltf", gltf);
    const run_result r =
        run_gltf2obj({"--ImportFile", "model.gltf", "--ExportFile", "model.obj"}, work.path());
    // ASSERT_ macros cannot be used in a function that returns a value. After a failure here the
    // reading still goes on, and the caller gets whatever the reader holds.
    EXPECT_EQ(r.out, std::string(msg::export_succeeded) + "\n");
    EXPECT_EQ(r.status, 0);
    tinyobj::ObjReader reader;
    // With no search path configured, tinyobjloader looks for the MTL in the OBJ's own folder.
    EXPECT_TRUE(reader.ParseFromFile((work.path() / "model.obj").string())) << reader.Error();
    return {reader.GetAttrib(), reader.GetShapes(), reader.GetMaterials()};
}

// The coordinates are one flat array, three to a vertex: vertex 2 occupies elements 6 to 8. The
// index must not be negative, as the cast would make it huge.
vec3 position(const obj_reading& obj, const tinyobj::index_t& index) {
    const auto at = 3 * static_cast<std::size_t>(index.vertex_index);
    return {obj.attrib.vertices[at], obj.attrib.vertices[at + 1], obj.attrib.vertices[at + 2]};
}

// Calls `check` with each triangle's three corners and the material tinyobjloader gives it (or nullptr).
template <typename F>
void for_each_face(const obj_reading& obj, F check) {
    for (const tinyobj::shape_t& shape : obj.shapes) {
        // The step of 3 below holds only for triangles, which the reader produces by default. A
        // failure returns from this function alone; the calling test goes on, so a count of faces
        // is what shows that some were skipped.
        ASSERT_EQ(shape.mesh.indices.size(), 3 * shape.mesh.material_ids.size());
        for (std::size_t f = 0; f < shape.mesh.material_ids.size(); ++f) {
            const int id = shape.mesh.material_ids[f];
            // The reader gives -1 to a face without a material. An id past the end is treated the
            // same way instead of being used as an index.
            const tinyobj::material_t* material =
                id >= 0 && static_cast<std::size_t>(id) < obj.materials.size() ? &obj.materials[id] : nullptr;
            check(&shape.mesh.indices[3 * f], material);
        }
    }
}

// Which primitive a face comes from: quads lie at x = 2i.
std::size_t primitive_of(const obj_reading& obj, const tinyobj::index_t* corners) {
    // Works for a corner on either side of the quad: x = 4 gives 2.25 and x = 5 gives 2.75, both
    // primitive 2. The 0.25 also absorbs small rounding errors below 2i. It holds only while the
    // node leaves the mesh where it is.
    return static_cast<std::size_t>(std::lround(std::floor(position(obj, corners[0])[0] / 2 + 0.25)));
}

// Doubles are needed here: edges of 1e-30 have a cross product near 1e-60, which a float would
// turn into zero. A zero vector gives NaN, which fails the comparison in expect_near.
vec3 unit(const vec3& v) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / length, v[1] / length, v[2] / length};
}

// Prints the whole vector with whichever component fails, since one number alone rarely shows a
// wrong direction.
void expect_near(const vec3& actual, const vec3& expected, double tolerance, const char* what) {
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance)
            << what << " (" << actual[0] << " " << actual[1] << " " << actual[2] << ")";
}

}  // namespace

TEST(Materials, EachFaceGetsItsMaterialWithItsTexturesAndFactors) {
    struct expected_material {
        const char* name;
        vec3 kd, ke;
        double d;
        const char *map_kd, *map_ke, *map_d, *norm, *bump;
    };
    // Material m, primitive m and expected[m] belong together, so a material added or moved here
    // needs its row in the same place below.
    const json materials = json::parse(R"([
      {"name": "glowing", "emissiveTexture": {"index": 0}, "emissiveFactor": [1, 0.5, 0.25]},
      {"name": "leaf", "alphaMode": "MASK", "alphaCutoff": 0.4,
       "pbrMetallicRoughness": {"baseColorTexture": {"index": 1}, "baseColorFactor": [1, 1, 1, 0.5]}},
      {"name": "smoke", "alphaMode": "BLEND",
       "pbrMetallicRoughness": {"baseColorTexture": {"index": 1}, "baseColorFactor": [0.5, 0.5, 0.5, 0.25]}},
      {"name": "card", "pbrMetallicRoughness": {"baseColorTexture": {"index": 1}}},
      {"name": "bumpy", "normalTexture": {"index": 2, "scale": 0.5}},
      {"name": "glTF Material", "pbrMetallicRoughness": {"baseColorFactor": [0, 1, 0, 1]}},
      {"name": "twin", "pbrMetallicRoughness": {"baseColorFactor": [1, 1, 1, 1]}},
      {"name": "twin", "pbrMetallicRoughness": {"baseColorFactor": [0, 0, 0, 1]}},
      {"name": "dark", "emissiveTexture": {"index": 0}}])");
    // Base colour splits into Kd and d: smoke's [0.5, 0.5, 0.5, 0.25] becomes Kd 0.5 and d 0.25. A
    // normal map is expected under both of the reader's names for it; its scale is not compared.
    const expected_material expected[] = {
        {"glowing", {1, 1, 1}, {1, 0.5, 0.25}, 1, "", "glow.png", "", "", ""},
        {"leaf", {1, 1, 1}, {0, 0, 0}, 0.5, "leaf.png", "", "leaf.png", "", ""},  // the cut-out's alpha
        {"smoke", {0.5, 0.5, 0.5}, {0, 0, 0}, 0.25, "leaf.png", "", "leaf.png", "", ""},
        {"card", {1, 1, 1}, {0, 0, 0}, 1, "leaf.png", "", "", "", ""},  // opaque: its alpha is not opacity
        {"bumpy", {1, 1, 1}, {0, 0, 0}, 1, "", "", "", "bumps.png", "bumps.png"},
        {"glTF_Material", {0, 1, 0}, {0, 0, 0}, 1, "", "", "", "", ""},
        {"twin", {1, 1, 1}, {0, 0, 0}, 1, "", "", "", "", ""},
        {"twin_2", {0, 0, 0}, {0, 0, 0}, 1, "", "", "", "", ""},
        {"dark", {1, 1, 1}, {0, 0, 0}, 1, "", "", "", "", ""},  // a black factor: the texture shows nothing
    };
    std::vector<primitive> primitives;
    for (int m = 0; m < static_cast<int>(materials.size()); ++m) primitives.push_back({m, {}});

    scratch_folder work;
    const obj_reading obj = convert_and_read(quads_gltf(primitives, materials), work);
    std::size_t faces = 0;
    for_each_face(obj, [&](const tinyobj::index_t* corners, const tinyobj::material_t* material) {
        ++faces;
        // The row is found by where the face lies, not by its order in the OBJ or its material's
        // name, so a face given its neighbour's material is caught.
        const expected_material& e = expected[primitive_of(obj, corners)];
        SCOPED_TRACE(e.name);
        // Guards the dereferences below. It leaves only this call of the lambda, so the other
        // faces are still checked.
        ASSERT_NE(material, nullptr) << "the face has no material";
        EXPECT_EQ(material->name, e.name);
        expect_near({material->diffuse[0], material->diffuse[1], material->diffuse[2]}, e.kd, 1e-6, "Kd");
        expect_near({material->emission[0], material->emission[1], material->emission[2]}, e.ke, 1e-6, "Ke");
        EXPECT_NEAR(material->dissolve, e.d, 1e-6);
        EXPECT_EQ(material->diffuse_texname, e.map_kd);
        EXPECT_EQ(material->emissive_texname, e.map_ke);
        EXPECT_EQ(material->alpha_texname, e.map_d);
        EXPECT_EQ(material->normal_texname, e.norm);
        EXPECT_EQ(material->bump_texname, e.bump);
    });
    // Nine quads of two triangles make 18 faces. Without this count the test would pass on an OBJ
    // with no faces, as the lambda would never run.
    EXPECT_EQ(faces, 2 * std::size(expected));
}

namespace {

// The lists run in parallel: obj_names[i] is what gltf_names[i] must become, so both need the same
// length.
struct material_names {
    const char* name;
    std::vector<const char*> gltf_names;  // nullptr: a material without a name
    std::vector<const char*> obj_names;
};

// GoogleTest finds this by the argument's type and prints the case's name in place of the object's
// raw bytes.
void PrintTo(const material_names& n, std::ostream* os) {
    *os << n.name;
}

// In the fourth row the second twin passes over twin_2, which a later material already has, and
// becomes twin_3. In the fifth the two names are equal once the space is replaced, and the first
// in order keeps the plain form. The UTF-8 literal is split before its last "e" because a hex
// escape takes in every hex digit that follows.
const material_names material_name_cases[] = {
    {"SpaceInTheName", {"glTF Material"}, {"glTF_Material"}},
    {"ControlCharactersAndUtf8",
     {"tab\there", "new\nline", "bell\a", "del\x7f",
      "Gr\xc3\xb6\xc3\x9f"
      "e"},
     {"tab_here", "new_line", "bell_", "del_",
      "Gr\xc3\xb6\xc3\x9f"
      "e"}},
    {"ThreeOfOneName", {"twin", "twin", "twin"}, {"twin", "twin_2", "twin_3"}},
    {"ASuffixNeverTakesAName", {"twin", "twin", "twin_2"}, {"twin", "twin_3", "twin_2"}},
    {"SpaceAndUnderscoreMeet", {"a b", "a_b"}, {"a_b", "a_b_2"}},
    {"UnnamedAndTheWritersOwnName",
     {nullptr, "$Material_0"},
     {"$Material_0", "$Material_0_2"}},  // as the writer names it
};

}  // namespace

class MaterialNames : public testing::TestWithParam<material_names> {};

TEST_P(MaterialNames, HoldNoWhitespaceAndAreUnique) {
    const material_names& r = GetParam();
    json materials = json::array();
    std::vector<primitive> primitives;
    for (std::size_t m = 0; m < r.gltf_names.size(); ++m) {
        // The grey level marks each material independently of its name: material 2 has 0.2. Names
        // swapped between two materials therefore show up. More than eleven names would take the
        // factor above 1.
        const double grey = static_cast<double>(m) / 10;
        json material = {{"pbrMetallicRoughness", {{"baseColorFactor", {grey, grey, grey, 1}}}}};
        // A null pointer leaves the key out, which is not the same as giving an empty name.
        if (r.gltf_names[m] != nullptr) material["name"] = r.gltf_names[m];
        materials.push_back(material);
        primitives.push_back({static_cast<int>(m), {}});
    }
    scratch_folder work;
    const obj_reading obj = convert_and_read(quads_gltf(primitives, materials), work);
    for_each_face(obj, [&](const tinyobj::index_t* corners, const tinyobj::material_t* material) {
        const std::size_t p = primitive_of(obj, corners);
        ASSERT_NE(material, nullptr) << "a face of material " << p << " has no material";
        EXPECT_EQ(material->name, r.obj_names[p]);
        EXPECT_NEAR(material->diffuse[0], static_cast<double>(p) / 10, 1e-6);
    });
}

INSTANTIATE_TEST_SUITE_P(Materials, MaterialNames, testing::ValuesIn(material_name_cases), by_case_name());

namespace {

struct placed_normals {
    const char* name;
    // Replaces the default node list of quads_gltf, so node 0 must be the root.
    std::string nodes;  // JSON
    std::vector<vec3> normals;
    // One value serves for both the winding and the stored normals.
    vec3 front;  // the world-space normal of the quad's front
};

void PrintTo(const placed_normals& n, std::ostream* os) {
    *os << n.name;
}

// A mirroring node reverses the winding, so the triangles' corners must be reordered to stay
// counter-clockwise from the front. Mirrored in x, the front is still +z; mirrored in z, the quad
// stays in its plane but its front becomes -z.
std::vector<placed_normals> placed_normals_cases() {
    // The sine and cosine of 45 degrees: the tilt alone turns +z into (0, -s, s). Normals
    // transform by the inverse transpose, so stretching y by 3 divides that component by 3, giving
    // about (0, -0.316, 0.949).
    const double s = std::sqrt(0.5);
    char tilted_45_degrees_about_x[64];  // a quaternion
    // glTF orders a quaternion x, y, z, w and uses half the angle, hence pi/8 for 45 degrees.
    // Seventeen digits carry a double through text unchanged.
    std::snprintf(tilted_45_degrees_about_x, sizeof tilted_45_degrees_about_x, "[%.17g, 0, 0, %.17g]",
                  std::sin(M_PI / 8), std::cos(M_PI / 8));
    // Used with the extreme scales, whose three factors multiply to -1e-90 and -1e60. Both lie
    // outside a float's range, though the scales themselves fit.
    const std::vector<vec3> up(4, vec3{0, 0, 1});
    return {
        {"no normals under a scaled node", R"([{"mesh": 0, "scale": [2, 3, 0.5]}])", {}, {0, 0, 1}},
        // A quad tilted 45 degrees about x, then stretched along y: the normal is not the tilt's.
        {"no normals under a skewing node",
         R"([{"children": [1], "scale": [1, 3, 1]}, {"mesh": 0, "rotation": )" +
             std::string(tilted_45_degrees_about_x) + "}]",
         {},
         unit({0, -s / 3, s})},
        {"no normals under a mirroring node", R"([{"mesh": 0, "scale": [-1, 1, 1]}])", {}, {0, 0, 1}},
        {"zero-length normals", R"([{"mesh": 0}])", {{0, 0, 1}, {0, 0, 0}, {0, 0, 1}, {0, 0, 0}}, {0, 0, 1}},
        {"normals far from unit length",
         R"([{"mesh": 0}])",
         {{0, 0, 1e-30}, {0, 0, 3e30}, {0, 0, 2}, {0, 0, 0.1}},
         {0, 0, 1}},
        {"a mirroring scale of 1e-30", R"([{"mesh": 0, "scale": [-1e-30, 1e-30, 1e-30]}])", up, {0, 0, 1}},
        {"a mirroring scale of 1e20", R"([{"mesh": 0, "scale": [1e20, 1e20, -1e20]}])", up, {0, 0, -1}},
        {"no normals under a mirroring scale of 1e-30",
         R"([{"mesh": 0, "scale": [1e-30, -1e-30, 1e-30]}])",
         {},
         {0, 0, 1}},
    };
}

}  // namespace

class Normals : public testing::TestWithParam<placed_normals> {};

// Winding and normals are each compared with the expected front, not with each other, so a result
// with both reversed still fails.
TEST_P(Normals, EveryNormalIsUnitAndFacesTheFrontAsPlaced) {
    const placed_normals& r = GetParam();
    scratch_folder work;
    // No material index and an empty array: the glTF has neither key.
    const obj_reading obj =
        convert_and_read(quads_gltf({{std::nullopt, r.normals}}, json::array(), json::parse(r.nodes)), work);
    std::size_t faces = 0;
    for_each_face(obj, [&](const tinyobj::index_t* corners, const tinyobj::material_t*) {
        ++faces;
        // The winding: counter-clockwise seen from the front.
        const vec3 a = position(obj, corners[0]), b = position(obj, corners[1]),
                   c = position(obj, corners[2]);
        const vec3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        // The cross product of two edges. For an unscaled quad's first triangle, (1, 0, 0) and (1,
        // 1, 0) give (0, 0, 1).
        expect_near(unit({u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]}),
                    r.front, 1e-5, "winding");
        for (int i = 0; i < 3; ++i) {
            // The reader stores -1 for a corner without a normal, which the cast below would turn
            // into a huge index.
            ASSERT_GE(corners[i].normal_index, 0) << "a corner without a normal";
            const auto at = 3 * static_cast<std::size_t>(corners[i].normal_index);
            const vec3 n{obj.attrib.normals[at], obj.attrib.normals[at + 1], obj.attrib.normals[at + 2]};
            // Length is checked apart from direction and more tightly, as the looser comparison
            // below would let a slightly wrong length through.
            EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1, 1e-6);
            expect_near(n, r.front, 1e-5, "normal");
        }
    });
    EXPECT_EQ(faces, 2u);
}

INSTANTIATE_TEST_SUITE_P(Materials, Normals, testing::ValuesIn(placed_normals_cases()), by_case_name());
