// Models that Assimp reads wrongly, or at great cost, unless the glTF is rewritten before the import:
// each is generated here, converted by the real binary, and its OBJ read back with tinyobjloader.
#include "messages.hpp"
#include "named_cases.hpp"
#include "reference_geometry.hpp"
#include "run_binary.hpp"

#include <gtest/gtest.h>
#include <meshoptimizer.h>
#include <tiny_obj_loader.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>

namespace msg = gltf2obj_messages;
using json = nlohmann::json;

namespace {

// These are glTF's componentType codes. size_of_component and packed handle just these five: any
// other code would be sized as two bytes but stored as a four-byte float, so a new code needs a
// branch in both.
constexpr int byte_type = 5120, unsigned_byte_type = 5121, short_type = 5122, unsigned_short_type = 5123,
              float_type = 5126;

// The two shorts share the final branch: one byte for 5120 and 5121, four for 5126, two for the
// rest.
std::size_t size_of_component(int type) {
    return type == byte_type || type == unsigned_byte_type ? 1 : type == float_type ? 4 : 2;
}

// `values` stored as components of `type`, each element of `components` padded to `stride` bytes.
std::string packed(const std::vector<double>& values, int type, std::size_t components, std::size_t stride) {
    // The number of values must be a multiple of `components`, and `stride` at least `components`
    // times this size, or an element would run into the next or past the end of the string.
    const std::size_t size = size_of_component(type);
    // One stride per element, zero-filled, so the padding bytes are zeros. Nine byte values in
    // threes at stride 4 take 3 * 4 = 12 bytes.
    std::string bytes((values.size() / components) * stride, '\0');
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The first term finds the element, the second the component inside it. With byte triples
        // at stride 4, value 4 is component 1 of element 1 and lands at 4 / 3 * 4 + 4 % 3 * 1 = 5.
        char* at = &bytes[i / components * stride + i % components * size];
        // The number of bytes copied comes from the type of the argument, so the cast in each case
        // below decides the storage width. memcpy is used because `at` need not be aligned for
        // that type. The bytes keep the host's order, and glTF buffers are little-endian.
        const auto store = [at](auto value) { std::memcpy(at, &value, sizeof(value)); };
        // The values must fit the chosen type: converting an out-of-range double to an integer is
        // undefined in C++, so the fixtures stay within limits such as -128 to 127.
        switch (type) {
        case byte_type: store(static_cast<std::int8_t>(values[i])); break;
        case unsigned_byte_type: store(static_cast<std::uint8_t>(values[i])); break;
        case short_type: store(static_cast<std::int16_t>(values[i])); break;
        case unsigned_short_type: store(static_cast<std::uint16_t>(values[i])); break;
        default: store(static_cast<float>(values[i]));
        }
    }
    return bytes;
}

// Elements follow each other without padding: a VEC3 has a stride of 12 bytes, a VEC2 of 8.
std::string floats(const std::vector<double>& values, std::size_t components) {
    return packed(values, float_type, components, 4 * components);
}

// Built from the iterator range, so zero bytes inside an encoded stream are kept; view() takes its
// bytes as a string.
std::string as_text(const std::vector<unsigned char>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A glTF of one mesh of one primitive on one node, its arrays packed into `model.bin` beside it.
struct generated_model {
    // A skeleton that is complete but for its data: scene 0 shows node 0, which shows mesh 0,
    // whose one primitive has no attributes yet. view() and accessor() fill the empty arrays, and
    // view() keeps the buffer's byteLength in step with `bin`.
    json document = {{"asset", {{"version", "2.0"}}},
                     {"scene", 0},
                     {"scenes", {{{"nodes", {0}}}}},
                     {"nodes", {{{"mesh", 0}}}},
                     {"meshes", {{{"primitives", {{{"attributes", json::object()}}}}}}},
                     {"accessors", json::array()},
                     {"bufferViews", json::array()},
                     {"buffers", {{{"uri", "model.bin"}, {"byteLength", 0}}}}};
    // The contents of buffer 0. It only grows, so the byte offsets already written into buffer
    // views stay right.
    std::string bin;

    // The reference points into the document's mesh array. It survives adding accessors and buffer
    // views, which live in other arrays, but adding a primitive to the mesh may move it, so fetch
    // it again after that.
    json& primitive() { return document["meshes"][0]["primitives"][0]; }

    // Appends `bytes` to buffer 0 and returns the index of the new buffer view. A stride of 0
    // writes no byteStride, which glTF reads as tightly packed elements.
    std::size_t view(const std::string& bytes, std::size_t stride = 0) {
        // Each view starts at a multiple of four, as glTF needs for float data: after 10 bytes the
        // next view begins at (10 + 3) / 4 * 4 = 12. The padding belongs to no view, because
        // byteLength below counts just `bytes`.
        bin.resize((bin.size() + 3) / 4 * 4, '\0');
        json view{{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}};
        if (stride != 0) view["byteStride"] = stride;
        bin += bytes;
        document["buffers"][0]["byteLength"] = bin.size();
        document["bufferViews"].push_back(view);
        return document["bufferViews"].size() - 1;
    }

    // Returns the index of the new accessor. Nothing is checked against the view, which lets a
    // test declare more elements than the view holds.
    std::size_t accessor(std::size_t view, int type, std::size_t count, const char* kind,
                         bool normalized = false) {
        json accessor{{"bufferView", view}, {"componentType", type}, {"count", count}, {"type", kind}};
        if (normalized) accessor["normalized"] = true;
        document["accessors"].push_back(accessor);
        return document["accessors"].size() - 1;
    }

    // `components` must agree with `kind`, 3 for VEC3 for instance, as the element count is worked
    // out from it. No min or max is written; triangle_model adds them for its positions.
    std::size_t float_accessor(const std::vector<double>& values, const char* kind, std::size_t components) {
        return accessor(view(floats(values, components)), float_type, values.size() / components, kind);
    }

    // glTF wants a required extension listed as used too, so both lists get it. The first call
    // creates the lists, since nlohmann::json turns a null member into an array on push_back.
    void require(const char* extension) {
        document["extensionsUsed"].push_back(extension);
        document["extensionsRequired"].push_back(extension);
    }

    // Writes FOLDER/model.gltf and FOLDER/model.bin; `nested` replaces the string "@nested@" in the JSON.
    fs::path write(const fs::path& folder, const std::string& nested = "") const {
        // The nested text is spliced in after the dump, so an object 10000 levels deep never has
        // to exist as a json value in this process.
        std::string text = document.dump(1);
        // The search includes the quotes, which makes the match ten characters long and replaces
        // the whole JSON string by raw JSON. Only the first placeholder is replaced, and a
        // document without one is written unchanged.
        if (const std::size_t at = text.find("\"@nested@\""); at != std::string::npos)
            text.replace(at, 10, nested);
        // The name must match the uri of buffer 0 in `document`.
        write_bytes(folder / "model.bin", bin);
        write_bytes(folder / "model.gltf", text);
        return folder / "model.gltf";
    }
};

// Counter-clockwise seen from +Z, in agreement with the (0,0,1) normals that triangle_model gives
// it.
const std::vector<double> triangle_positions{0, 0, 0, 1, 0, 0, 0, 1, 0};

// A triangle with float positions and normals, and `uv` as its first texture coordinates when given.
generated_model triangle_model(const std::vector<double>& uv = {}) {
    // The order of the calls fixes the indices: accessor 0 holds positions, 1 normals, and 2 the
    // texture coordinates if there are any. Tests that add an accessor to the plain triangle and
    // refer to it as 2 depend on this.
    generated_model model;
    json& attributes = model.primitive()["attributes"];
    attributes["POSITION"] = model.float_accessor(triangle_positions, "VEC3", 3);
    // glTF requires min and max on a POSITION accessor. They describe triangle_positions, so they
    // must change together with it.
    model.document["accessors"][0]["min"] = {0, 0, 0};
    model.document["accessors"][0]["max"] = {1, 1, 0};
    attributes["NORMAL"] = model.float_accessor({0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3", 3);
    if (!uv.empty()) attributes["TEXCOORD_0"] = model.float_accessor(uv, "VEC2", 2);
    return model;
}

// The export name is relative, and callers look for out.obj in `work`, wherever the model itself
// lies.
run_result convert(const fs::path& model, const fs::path& work) {
    return run_gltf2obj({"--ImportFile", model.string(), "--ExportFile", "out.obj"}, work);
}

// Converts and insists on a clean run: the success message, nothing on the error stream, status 0.
// These are EXPECT checks because ASSERT cannot be used in a function that returns a value, so
// after a failure the OBJ is still looked for.
std::vector<triangle> converted_triangles(const fs::path& model, const fs::path& work) {
    const run_result r = convert(model, work);
    EXPECT_EQ(r.out, std::string(msg::export_succeeded) + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    return triangles_of_obj((work / "out.obj").string());
}

// A refused model must leave the folder as it was, with no partial OBJ or MTL. `work` may
// therefore hold nothing but the two files of write(); a test that adds a texture or reuses a
// folder cannot use this check.
void expect_not_read(const run_result& r, const fs::path& work) {
    EXPECT_EQ(r.out, std::string(msg::import_failed) + "\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(files_in(work), (std::set<std::string>{"model.gltf", "model.bin"}));
}

// The triangle of three corners, each with the given position, and normal and uv when given.
triangle triangle_of(const std::vector<double>& positions, const std::vector<double>& normals = {},
                     const std::vector<double>& uv = {}) {
    // Takes nine numbers for positions, nine for normals and six for uv. An empty list leaves that
    // member of each corner unset.
    triangle t;
    for (std::size_t c = 0; c < 3; ++c) {
        t[c].position = {positions[3 * c], positions[3 * c + 1], positions[3 * c + 2]};
        if (!normals.empty()) t[c].normal = vec3d{normals[3 * c], normals[3 * c + 1], normals[3 * c + 2]};
        if (!uv.empty()) t[c].uv = vec2d{uv[2 * c], uv[2 * c + 1]};
    }
    return t;
}

// The distinct vertex colours of an OBJ, as tinyobjloader reads them.
std::set<std::vector<double>> colours_of_obj(const fs::path& obj) {
    // An OBJ that cannot be parsed gives an empty set, which then fails the comparison with the
    // expected colours.
    tinyobj::ObjReader reader;
    std::set<std::vector<double>> colours;
    if (!reader.ParseFromFile(obj.string())) return colours;
    const auto& c = reader.GetAttrib().colors;
    // The colours are a flat list of r, g, b. Rounding to four decimals lets them be compared
    // exactly and merges values that differ by storage error alone: 0.20001 becomes round(2000.1)
    // / 1e4 = 0.2.
    for (std::size_t i = 0; i + 2 < c.size(); i += 3)
        colours.insert({std::round(c[i] * 1e4) / 1e4, std::round(c[i + 1] * 1e4) / 1e4,
                        std::round(c[i + 2] * 1e4) / 1e4});
    // Being a set, the result drops order and repeats: it tells which colours occur, not which
    // vertex has which.
    return colours;
}

}  // namespace

namespace {

// One row of the table below: `stored` replaces the named attribute of the float triangle, and
// `expected` is the triangle the OBJ must then hold.
struct integer_attribute {
    const char* name;
    const char* attribute;
    int type;
    // When true, the stored integer stands for a fraction of its type's largest value: unsigned
    // byte 51 means 51 / 255 = 0.2.
    bool normalized;
    // Bytes from one corner to the next. glTF keeps vertex strides at multiples of four, so three
    // bytes take 4 and three shorts take 8, while two shorts fill 4 exactly.
    std::size_t stride;
    std::vector<double> stored;  // per corner: 3 components (2 for texture coordinates)
    triangle expected;
};

// GoogleTest finds this overload by the parameter's type and prints the name in messages instead
// of the raw bytes of the struct. It has to stay in the same namespace as the type.
void PrintTo(const integer_attribute& a, std::ostream* os) {
    *os << a.name;
}

// The numbers are chosen to come out as short fractions: 13107 / 65535 and 51 / 255 are both 0.2.
// For texture coordinates the flip follows the decoding: stored byte -127 is -1 and is written as
// 1 - (-1) = 2, and the unnormalised short -3 is written as 4.
std::vector<integer_attribute> integer_attributes() {
    // The normals of triangle_model, which the texture coordinate rows leave untouched and expect
    // back.
    const std::vector<double> up{0, 0, 1, 0, 0, 1, 0, 0, 1};
    return {
        {"byte positions, padded",
         "POSITION",
         byte_type,
         false,
         4,
         {0, 0, 0, -5, 0, 0, 0, -5, 0},
         triangle_of({0, 0, 0, -5, 0, 0, 0, -5, 0})},
        {"normalised unsigned byte positions",
         "POSITION",
         unsigned_byte_type,
         true,
         4,
         {0, 0, 0, 255, 0, 0, 0, 51, 0},
         triangle_of({0, 0, 0, 1, 0, 0, 0, 0.2, 0})},
        {"short positions, padded",
         "POSITION",
         short_type,
         false,
         8,
         {0, 0, 0, -300, 0, 0, 0, 300, 0},
         triangle_of({0, 0, 0, -300, 0, 0, 0, 300, 0})},
        {"normalised unsigned short positions",
         "POSITION",
         unsigned_short_type,
         true,
         8,
         {0, 0, 0, 65535, 0, 0, 0, 13107, 0},
         triangle_of({0, 0, 0, 1, 0, 0, 0, 0.2, 0})},
        {"unsigned byte positions",
         "POSITION",
         unsigned_byte_type,
         false,
         4,
         {0, 0, 0, 200, 0, 0, 0, 7, 0},
         triangle_of({0, 0, 0, 200, 0, 0, 0, 7, 0})},
        // -128 and -32768 lie below -1 once divided: they are clamped to -1.
        {"normalised byte normals",
         "NORMAL",
         byte_type,
         true,
         4,
         {0, 0, 127, 0, -128, 0, -127, 0, 0},
         triangle_of(triangle_positions, {0, 0, 1, 0, -1, 0, -1, 0, 0})},
        {"normalised short normals",
         "NORMAL",
         short_type,
         true,
         8,
         {0, 0, 32767, 0, -32768, 0, 32767, 0, 0},
         triangle_of(triangle_positions, {0, 0, 1, 0, -1, 0, 1, 0, 0})},
        // The OBJ stores v upwards: 1 - v.
        {"normalised unsigned byte texture coordinates",
         "TEXCOORD_0",
         unsigned_byte_type,
         true,
         4,
         {0, 0, 255, 0, 0, 51},
         triangle_of(triangle_positions, up, {0, 1, 1, 1, 0, 0.8})},
        {"normalised unsigned short texture coordinates",
         "TEXCOORD_0",
         unsigned_short_type,
         true,
         4,
         {0, 0, 65535, 13107, 0, 65535},
         triangle_of(triangle_positions, up, {0, 1, 1, 0.8, 0, 0})},
        {"normalised byte texture coordinates",
         "TEXCOORD_0",
         byte_type,
         true,
         4,
         {-128, 0, 127, 0, 0, -127},
         triangle_of(triangle_positions, up, {-1, 1, 1, 1, 0, 2})},
        {"short texture coordinates",
         "TEXCOORD_0",
         short_type,
         false,
         4,
         {0, 0, 2, 0, 0, -3},
         triangle_of(triangle_positions, up, {0, 1, 2, 1, 0, 4})},
    };
}

}  // namespace

class IntegerAttribute : public testing::TestWithParam<integer_attribute> {};

// Starts from the all-float triangle and repoints a single attribute at the integer data, so a
// mismatch can only come from decoding that attribute. The float accessor it replaces stays in the
// file, unreferenced.
TEST_P(IntegerAttribute, IsDecodedAsGltfDefinesIt) {
    const integer_attribute& r = GetParam();
    generated_model model = triangle_model();
    // Texture coordinates are pairs; the other attributes in the table are triples. The same
    // number drives the packing and the accessor's type, which have to agree.
    const std::size_t components = r.attribute == std::string("TEXCOORD_0") ? 2 : 3;
    const std::size_t view = model.view(packed(r.stored, r.type, components, r.stride), r.stride);
    model.primitive()["attributes"][r.attribute] =
        model.accessor(view, r.type, 3, components == 2 ? "VEC2" : "VEC3", r.normalized);
    // Core glTF allows integer texture coordinates only as normalised unsigned bytes or shorts.
    // The other combinations in the table, such as signed or unnormalised coordinates and integer
    // positions or normals, are valid only with KHR_mesh_quantization.
    const bool core = components == 2 && r.normalized && r.type != byte_type && r.type != short_type;
    if (!core) model.require("KHR_mesh_quantization");
    scratch_folder work;
    EXPECT_EQ(compare_triangles({r.expected}, converted_triangles(model.write(work.path()), work.path()),
                                {1e-6, 1e-6, 1e-6}),
              "");
}

INSTANTIATE_TEST_SUITE_P(IntegerAttributes, IntegerAttribute, testing::ValuesIn(integer_attributes()),
                         by_case_name());

// The third corner is stored as (0,9,0) and replaced by (0,2,0), so a 9 in the OBJ would mean that
// the substitution was lost. The substitutes are unsigned shorts like the base and must be decoded
// in the same way.
TEST(IntegerAttributes, SparseSubstitutionsApplyToTheDecodedValues) {
    generated_model model = triangle_model();
    // The base is padded to 8 bytes per element, while the substitutes below are packed at 6, as
    // sparse data has no stride. Using the base's stride for both would read the wrong bytes.
    const std::size_t base = model.view(packed({0, 0, 0, 2, 0, 0, 0, 9, 0}, unsigned_short_type, 3, 8), 8);
    const std::size_t positions = model.accessor(base, unsigned_short_type, 3, "VEC3");
    model.document["accessors"][positions]["sparse"] = {
        {"count", 1},
        {"indices",
         {{"bufferView", model.view(packed({2}, unsigned_byte_type, 1, 1))}, {"componentType", 5121}}},
        {"values", {{"bufferView", model.view(packed({0, 2, 0}, unsigned_short_type, 3, 6))}}}};
    model.primitive()["attributes"]["POSITION"] = positions;
    model.require("KHR_mesh_quantization");
    scratch_folder work;
    EXPECT_EQ(compare_triangles({triangle_of({0, 0, 0, 2, 0, 0, 0, 2, 0})},
                                converted_triangles(model.write(work.path()), work.path()), {1e-6}),
              "");
}

// Three RGBA colours at four bytes each. The first, (255,0,51,255), becomes (1,0,0.2); alpha is
// not compared. No extension is required, since core glTF allows normalised unsigned byte colours.
TEST(IntegerAttributes, NormalisedColoursAreWrittenAsFractions) {
    generated_model model = triangle_model();
    model.primitive()["attributes"]["COLOR_0"] = model.accessor(
        model.view(packed({255, 0, 51, 255, 0, 255, 0, 255, 0, 0, 255, 255}, unsigned_byte_type, 4, 4)),
        unsigned_byte_type, 3, "VEC4", true);
    scratch_folder work;
    // Called for its checks and for the OBJ it leaves behind; the triangles are not needed here.
    converted_triangles(model.write(work.path()), work.path());
    EXPECT_EQ(colours_of_obj(work.path() / "out.obj"),
              (std::set<std::vector<double>>{{1, 0, 0.2}, {0, 1, 0}, {0, 0, 1}}));
}

// Three elements of three bytes at stride 4 need 2 * 4 + 3 = 11 bytes. The view has 10, so the
// last component of the last corner is missing, and the whole model must be refused.
TEST(IntegerAttributes, AnUnreadableQuantizedAttributeIsNotRead) {
    generated_model model = triangle_model();
    // The view is shorter than three padded elements.
    model.primitive()["attributes"]["POSITION"] =
        model.accessor(model.view(std::string(10, '\0'), 4), byte_type, 3, "VEC3");
    model.require("KHR_mesh_quantization");
    scratch_folder work;
    expect_not_read(convert(model.write(work.path()), work.path()), work.path());
}

// Each array is filtered where needed, encoded and stored in model.bin, while its buffer view
// describes the uncompressed layout in a second, fallback buffer. The right geometry can then come
// only from decoding. Three rows vary the extension's name, whether the fallback has a file, and
// the index codec.
TEST(MeshoptCompression, DecodedViewsGiveTheEncodedGeometry) {
    // A quad: float positions unfiltered, normals through the octahedral filter (normalised bytes),
    // texture coordinates through the exponential filter, colours through the quaternion filter (unit
    // quaternions, whose x, y, z are the colour), indices through the index codec.
    const std::vector<float> positions{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    // Four floats per vertex, because the octahedral filter reads vectors of four; the last is
    // unused here and zero. Each normal has unit length: 0.36 + 0.64 = 1.
    const std::vector<float> normals{0.6f, 0,     0.8f, 0, 0.6f,  0, 0.8f, 0,
                                     0,    -0.6f, 0.8f, 0, -0.6f, 0, 0.8f, 0};
    const std::vector<float> uv{0.25f, 0.5f, 0.75f, 0.5f, 0.75f, 1.5f, 0.25f, 1.5f};
    const std::vector<unsigned int> indices{0, 1, 2, 0, 2, 3};

    // Each quaternion has a single component of 1, so the x, y, z parts give black, red, green and
    // blue.
    const std::vector<float> colours{0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    // Four vertices each, at the size of the filtered element: 4 bytes for an octahedral normal, 8
    // for two exponential values of 32 bits, 8 for a quaternion of four 16-bit values. The strides
    // passed below and in the buffer views must match.
    std::vector<unsigned char> octahedral(4 * 4), exponential(4 * 8), quaternion(4 * 8);
    meshopt_encodeFilterOct(octahedral.data(), 4, 4, 8, normals.data());
    meshopt_encodeFilterExp(exponential.data(), 4, 8, 20, uv.data());
    meshopt_encodeFilterQuat(quaternion.data(), 4, 8, 12, colours.data());
    std::vector<unsigned short> short_indices(indices.begin(), indices.end());
    // The buffer is first made as large as the codec can need, then cut to the length the encoder
    // returns. The vertex count is fixed at the quad's four.
    const auto encode_vertices = [](const void* data, std::size_t stride) {
        std::vector<unsigned char> out(meshopt_encodeVertexBufferBound(4, stride));
        out.resize(meshopt_encodeVertexBuffer(out.data(), out.size(), data, 4, stride));
        return as_text(out);
    };
    // Both codecs read the same six indices over four vertices. The TRIANGLES mode needs the index
    // buffer encoder and the INDICES mode the sequence encoder, so the flag must match the mode
    // given to compressed_view.
    const auto encode_indices = [&](bool triangles) {
        std::vector<unsigned char> out(triangles ? meshopt_encodeIndexBufferBound(6, 4)
                                                 : meshopt_encodeIndexSequenceBound(6, 4));
        out.resize(triangles ? meshopt_encodeIndexBuffer(out.data(), out.size(), indices.data(), 6)
                             : meshopt_encodeIndexSequence(out.data(), out.size(), indices.data(), 6));
        return as_text(out);
    };

    struct row {
        const char* extension;
        bool fallback_file;  // a fallback buffer with the uncompressed size, all zeros; else one without URI
        bool index_sequence;
    };
    // The rows are not every combination: each extension name, each index codec, and a fallback
    // with and without a file occur at least once.
    for (const row& r :
         {row{"EXT_meshopt_compression", true, false}, row{"EXT_meshopt_compression", false, true},
          row{"KHR_meshopt_compression", false, false}}) {
        SCOPED_TRACE(std::string(r.extension) + (r.fallback_file ? ", fallback file" : ", no fallback"));
        generated_model model;
        // The uncompressed sizes: positions 4 * 12, normals 4 * 4, texture coordinates 4 * 8,
        // colours 4 * 8 and indices 6 * 2, 140 bytes in all. The lengths passed to compressed_view
        // must add up to this, and the fallback file below has the same size.
        model.document["buffers"].push_back(
            {{"byteLength", 48 + 16 + 32 + 32 + 12}, {"extensions", {{r.extension, {{"fallback", true}}}}}});
        if (r.fallback_file) model.document["buffers"][1]["uri"] = "fallback.bin";
        std::size_t fallback_offset = 0;
        // Stores an encoded stream and turns its buffer view into a compressed one. `length` and
        // `stride` describe the decoded data; the encoded length is taken from the view.
        const auto compressed_view = [&](const std::string& encoded, std::size_t length, std::size_t stride,
                                         const char* mode, const char* filter, bool attribute) {
            // view() first records where the encoded bytes lie in buffer 0. That offset and length
            // are copied into the extension object before the view is overwritten to point at
            // buffer 1, so the two steps cannot change places.
            const std::size_t view = model.view(encoded);
            json& v = model.document["bufferViews"][view];
            json compression{{"buffer", 0},
                             {"byteOffset", v["byteOffset"]},
                             {"byteLength", v["byteLength"]},
                             {"byteStride", stride},
                             {"count", 4},
                             {"mode", mode}};
            // The count is in elements of the stream: four vertices for an attribute, six indices
            // otherwise.
            if (!attribute) compression["count"] = 6;
            if (filter != nullptr) compression["filter"] = filter;
            v = {{"buffer", 1},
                 {"byteOffset", fallback_offset},
                 {"byteLength", length},
                 {"extensions", {{r.extension, compression}}}};
            // glTF allows byteStride on vertex attribute views only, so index views give their
            // element size just inside the extension.
            if (attribute) v["byteStride"] = stride;
            // Views follow each other in the fallback buffer in the order of the calls: 0, 48, 64,
            // 96 and 128. All are multiples of four, so no padding is needed.
            fallback_offset += length;
            return view;
        };
        json& attributes = model.primitive()["attributes"];
        attributes["POSITION"] = model.accessor(
            compressed_view(encode_vertices(positions.data(), 12), 48, 12, "ATTRIBUTES", nullptr, true),
            float_type, 4, "VEC3");
        // Positions were added first, so they are accessor 0. The limits are those of the quad.
        model.document["accessors"][0]["min"] = {0, 0, 0};
        model.document["accessors"][0]["max"] = {1, 1, 0};
        // The octahedral filter decodes to signed bytes, four per vertex. The accessor reads the
        // first three as a normalised VEC3 and skips the fourth as padding.
        attributes["NORMAL"] = model.accessor(
            compressed_view(encode_vertices(octahedral.data(), 4), 16, 4, "ATTRIBUTES", "OCTAHEDRAL", true),
            byte_type, 4, "VEC3", true);
        attributes["TEXCOORD_0"] = model.accessor(
            compressed_view(encode_vertices(exponential.data(), 8), 32, 8, "ATTRIBUTES", "EXPONENTIAL", true),
            float_type, 4, "VEC2");
        // The quaternion filter decodes to normalised shorts, with w in the place of alpha.
        attributes["COLOR_0"] = model.accessor(
            compressed_view(encode_vertices(quaternion.data(), 8), 32, 8, "ATTRIBUTES", "QUATERNION", true),
            short_type, 4, "VEC4", true);
        // A stride of 2 asks for unsigned short indices, although the encoder was given 32-bit
        // ones; the accessor's type must agree with that stride.
        model.primitive()["indices"] =
            model.accessor(compressed_view(encode_indices(!r.index_sequence), 12, 2,
                                           r.index_sequence ? "INDICES" : "TRIANGLES", nullptr, false),
                           unsigned_short_type, 6, "SCALAR");
        model.require(r.extension);
        model.require("KHR_mesh_quantization");

        scratch_folder work;
        const fs::path gltf = model.write(work.path());
        // Zeros of the full uncompressed size. A converter that read the fallback in place of the
        // compressed data would put every vertex at the origin and fail the comparison.
        if (r.fallback_file) write_bytes(work.path() / "fallback.bin", std::string(140, '\0'));
        std::vector<triangle> expected;
        // Expands the indexed quad into two separate triangles. Normals lie four floats apart but
        // give three, and v is flipped as the OBJ stores it: 1.5 becomes -0.5.
        for (std::size_t t = 0; t < 2; ++t) {
            std::vector<double> p, n, t_uv;
            for (std::size_t c = 0; c < 3; ++c) {
                const unsigned int i = indices[3 * t + c];
                p.insert(p.end(), positions.begin() + 3 * i, positions.begin() + 3 * i + 3);
                n.insert(n.end(), normals.begin() + 4 * i, normals.begin() + 4 * i + 3);
                t_uv.insert(t_uv.end(), {uv[2 * i], 1 - uv[2 * i + 1]});
            }
            expected.push_back(triangle_of(p, n, t_uv));
        }
        // Eight-bit octahedral normals are good to about a hundredth.
        EXPECT_EQ(compare_triangles(expected, converted_triangles(gltf, work.path()), {1e-6, 0.02, 1e-5}),
                  "");
        EXPECT_EQ(colours_of_obj(work.path() / "out.obj"),
                  (std::set<std::vector<double>>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
    }
}

// Sixteen bytes of 0x7f take the place of an encoded stream of three 12-byte vertices. A decoding
// failure has to end the import with its message and status, not give a model with missing or zero
// positions.
TEST(MeshoptCompression, DataTheCodecRejectsIsNotRead) {
    generated_model model = triangle_model();
    const std::size_t view = model.view(std::string(16, '\x7f'));
    model.document["bufferViews"][view]["extensions"] = {
        {"EXT_meshopt_compression",
         {{"buffer", 0}, {"byteLength", 16}, {"byteStride", 12}, {"count", 3}, {"mode", "ATTRIBUTES"}}}};
    model.primitive()["attributes"]["POSITION"] = model.accessor(view, float_type, 3, "VEC3");
    model.require("EXT_meshopt_compression");
    scratch_folder work;
    expect_not_read(convert(model.write(work.path()), work.path()), work.path());
}

namespace {

// One material whose base colour texture has a transform. The emissive texture has the same one or
// none, and `expected_uv` is what the OBJ must hold in each case.
struct transform_agreement {
    const char* name;
    bool emissive_agrees;
    std::vector<double> expected_uv;
};

void PrintTo(const transform_agreement& t, std::ostream* os) {
    *os << t.name;
}

// Scaled, turned a quarter as viewers turn it, then moved: u' = 3v + 0.5, v' = -2u + 0.25; the OBJ stores
// 1 - v'.
const std::vector<double> transformed_uv{0.5, 0.75, 0.5, 2.75, 3.5, 0.75};
// The input coordinates (0,0), (1,0), (0,1) with only the OBJ's flip of v applied.
const std::vector<double> untouched_uv{0, 1, 1, 1, 0, 0};

}  // namespace

class TextureTransform : public testing::TestWithParam<transform_agreement> {};

// An OBJ corner has a single texture coordinate, so a transform can be worked into it only if it
// suits both textures. Corner (1,0) becomes (0.5, -2 + 0.25 = -1.75) and is written as (0.5,
// 2.75); when the textures differ, the coordinates stay as they were.
TEST_P(TextureTransform, IsAppliedWhenTheMaterialsTexturesAgree) {
    const transform_agreement& r = GetParam();
    // Half of pi, in radians, as KHR_texture_transform measures its rotation.
    const double quarter_turn = std::acos(-1.0) / 2;
    const json transform{
        {"KHR_texture_transform", {{"offset", {0.5, 0.25}}, {"rotation", quarter_turn}, {"scale", {2, 3}}}}};
    generated_model model = triangle_model({0, 0, 1, 0, 0, 1});
    json emissive{{"index", 0}};
    if (r.emissive_agrees) emissive["extensions"] = transform;
    model.document["materials"] = {
        {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}, {"extensions", transform}}}}},
         {"emissiveTexture", emissive}}};
    model.document["textures"] = {{{"source", 0}}};
    model.document["images"] = {{{"uri", "texture.png"}}};
    model.primitive()["material"] = 0;
    model.require("KHR_texture_transform");
    scratch_folder work;
    // The image exists under the name the model gives but holds no bytes; the test compares
    // geometry and never looks at the picture.
    write_bytes(work.path() / "texture.png", "");
    EXPECT_EQ(compare_triangles({triangle_of(triangle_positions, {}, r.expected_uv)},
                                converted_triangles(model.write(work.path()), work.path()), {1e-6}),
              "");
}

INSTANTIATE_TEST_SUITE_P(Materials, TextureTransform,
                         testing::Values(transform_agreement{"Agreeing", true, transformed_uv},
                                         transform_agreement{"Disagreeing", false, untouched_uv}),
                         by_case_name());

// The quaternion must be normalised before it is made into a matrix. The usual formula applied to
// (0,0,0.5,0.5) would take the x axis to (1 - 2 * 0.25, 2 * 0.25, 0) = (0.5,0.5,0), where a true
// quarter turn gives (0,1,0).
TEST(Rotations, NonUnitQuaternionsTurnWithoutScaling) {
    generated_model model = triangle_model();
    model.document["nodes"][0]["rotation"] = {0, 0, 0.5, 0.5};  // a quarter turn about z, length 0.71
    scratch_folder work;
    EXPECT_EQ(compare_triangles({triangle_of({0, 0, 0, 0, 1, 0, -1, 0, 0}, {0, 0, 1, 0, 0, 1, 0, 0, 1})},
                                converted_triangles(model.write(work.path()), work.path()), {1e-6}),
              "");
}

// The first model loses only its default scene index and converts as scene 0. The second still has
// its node and mesh, but no scene that shows them, and must be refused.
TEST(Scenes, AMissingSceneIsSceneZeroAndNoSceneAtAllIsNotRead) {
    generated_model without_scene_index = triangle_model();
    without_scene_index.document.erase("scene");
    scratch_folder first;
    EXPECT_EQ(
        compare_triangles({triangle_of(triangle_positions)},
                          converted_triangles(without_scene_index.write(first.path()), first.path()), {1e-6}),
        "");

    generated_model without_scenes = triangle_model();
    without_scenes.document.erase("scene");
    without_scenes.document.erase("scenes");
    // A second folder is needed because expect_not_read checks everything the folder holds, and
    // the first one already contains an out.obj.
    scratch_folder second;
    expect_not_read(convert(without_scenes.write(second.path()), second.path()), second.path());
}

namespace {

// One row: a deep object is put at `pointer`, and the model must either convert as if it were
// absent or be refused.
struct nesting {
    const char* name;
    // A JSON pointer into the glTF document. Members missing along the path are created when the
    // placeholder is assigned.
    const char* pointer;  // where the nested object goes
    int depth;
    bool converts;
};

void PrintTo(const nesting& n, std::ostream* os) {
    *os << n.name;
}

// An object nested `depth` levels deep.
std::string nested(int depth) {
    // Built by a loop as plain text, so depth costs no recursion. Depth 1 gives {"a": {}}, and
    // depth 0 gives just {}.
    std::string text;
    for (int i = 0; i < depth; ++i) text += "{\"a\": ";
    text += "{}";
    return text + std::string(static_cast<std::size_t>(depth), '}');
}

}  // namespace

class DeepNesting : public testing::TestWithParam<nesting> {};

// Node payloads are left out, so the model converts as without them; other deep documents are not read.
TEST_P(DeepNesting, IsLeftOutOfNodesOrNotRead) {
    const nesting& r = GetParam();
    // The same triangle without a payload gives the reference OBJ. ASSERT stops the test if this
    // fails, as there would be nothing to compare with.
    generated_model plain = triangle_model();
    scratch_folder plain_work;
    ASSERT_EQ(convert(plain.write(plain_work.path()), plain_work.path()).status, 0);
    generated_model model = triangle_model();
    // Puts in the placeholder string that write() replaces by the nested text.
    model.document[json::json_pointer(r.pointer)] = "@nested@";
    scratch_folder work;
    const run_result result = convert(model.write(work.path(), nested(r.depth)), work.path());
    if (!r.converts) {
        expect_not_read(result, work.path());
        return;
    }
    EXPECT_EQ(result.status, 0);
    // Compared inside EXPECT_TRUE, so a mismatch reports false and does not print both files.
    EXPECT_TRUE(read_bytes(work.path() / "out.obj") == read_bytes(plain_work.path() / "out.obj"));
}

INSTANTIATE_TEST_SUITE_P(
    Documents, DeepNesting,
    testing::Values(nesting{"node extras, 40 deep", "/nodes/0/extras", 40, true},
                    nesting{"node extras, 10000 deep", "/nodes/0/extras", 10000, true},
                    nesting{"node extension, 40 deep", "/nodes/0/extensions/EXT_unknown", 40, true},
                    // Outside extras a document may nest 64 levels: past them it is not read, payload or not.
                    nesting{"node extension, 10000 deep", "/nodes/0/extensions/EXT_unknown", 10000, false},
                    nesting{"mesh extras, 10000 deep", "/meshes/0/extras", 10000, true},
                    nesting{"asset member, 70 deep", "/asset/generatorData", 70, false}),
    by_case_name());

namespace {

// The files a conversion of `model` writes (out.obj, out.mtl and any image), by name, with their bytes; the
// model's texture references name the checker tile as tile.png beside it.
std::map<std::string, std::string> conversion_files(const generated_model& model) {
    scratch_folder work;
    // The fixture's own file name contains a space; the copy gets the plain name that the models
    // refer to.
    write_bytes(work.path() / "tile.png", read_bytes(source_path("tests/fixtures/checker tile.png")));
    const run_result r = convert(model.write(work.path()), work.path());
    EXPECT_EQ(r.status, 0) << r.out;
    std::map<std::string, std::string> files;
    // Keeps the files whose names begin with "out", which leaves out the inputs model.gltf,
    // model.bin and tile.png. Comparing two of these maps therefore compares both the set of files
    // written and their bytes.
    for (const std::string& name : files_in(work.path()))
        if (name.rfind("out", 0) == 0) files[name] = read_bytes(work.path() / name);
    return files;
}

// Takes `object` by value, so the caller's json stays as it was. Where both have a key, the one in
// `members` wins.
json merged(json object, const json& members) {
    object.update(members);
    return object;
}

// The triangle with `material`, which may name texture 0 (tile.png), and the extensions it uses required.
generated_model triangle_with_material(const json& material, const std::vector<const char*>& extensions) {
    // The texture coordinates are given so that a material with a texture has something to map it
    // by. Texture 0 is declared even when the material does not use it.
    generated_model model = triangle_model({0, 0, 1, 0, 0, 1});
    model.document["materials"] = {material};
    model.document["textures"] = {{{"source", 0}}};
    model.document["images"] = {{{"uri", "tile.png"}}};
    model.primitive()["material"] = 0;
    for (const char* extension : extensions) model.require(extension);
    return model;
}

}  // namespace

namespace {

// Two materials that must convert to identical files: `beyond` has factors outside their ranges,
// `within` the values they should be clamped to. Both are converted with the same required
// extensions.
struct factors_case {
    const char* name;
    json beyond, within;
    std::vector<const char*> extensions;
};

void PrintTo(const factors_case& f, std::ostream* os) {
    *os << f.name;
}

// Values below 0 should act as 0 and those above 1 as 1, so (2, -1, 0.5, 3e38) pairs with (1, 0,
// 0.5, 1). 3e38 still fits a float, while 1e39 lies above its largest value, about 3.4e38. The
// index of refraction has no upper end at 1 and pairs with the largest float. In the emissive row
// (-1, 0.25, 2) clamps to (0, 0.25, 1), doubles to (0, 0.5, 2) and ends as (0, 0.5, 1).
std::vector<factors_case> factors_beyond_their_ranges() {
    // Shared by both sides of the textured row, so only the factors differ between them.
    const json specular_textures{{"diffuseTexture", {{"index", 0}}}, {"specularGlossinessTexture", {{"index", 0}}}};
    return {
        {"metallic-roughness",
         {{"pbrMetallicRoughness",
           {{"baseColorFactor", {2, -1, 0.5, 3e38}}, {"metallicFactor", -5}, {"roughnessFactor", 1e39}}},
          {"emissiveFactor", {1e39, -1, 0.5}},
          {"alphaMode", "MASK"},
          {"alphaCutoff", -1}},
         {{"pbrMetallicRoughness",
           {{"baseColorFactor", {1, 0, 0.5, 1}}, {"metallicFactor", 0}, {"roughnessFactor", 1}}},
          {"emissiveFactor", {1, 0, 0.5}},
          {"alphaMode", "MASK"},
          {"alphaCutoff", 0}},
         {}},
        {"metallic-roughness textures",
         {{"pbrMetallicRoughness",
           {{"metallicRoughnessTexture", {{"index", 0}}},
            {"metallicFactor", 1e20},
            {"roughnessFactor", -1e20}}}},
         {{"pbrMetallicRoughness",
           {{"metallicRoughnessTexture", {{"index", 0}}}, {"metallicFactor", 1}, {"roughnessFactor", 0}}}},
         {}},
        {"specular-glossiness",
         {{"extensions",
           {{"KHR_materials_pbrSpecularGlossiness",
             {{"diffuseFactor", {3e38, 0.5, -2, 7}},
              {"specularFactor", {1e20, -1, 0.5}},
              {"glossinessFactor", -3e38}}}}}},
         {{"extensions",
           {{"KHR_materials_pbrSpecularGlossiness",
             {{"diffuseFactor", {1, 0.5, 0, 1}},
              {"specularFactor", {1, 0, 0.5}},
              {"glossinessFactor", 0}}}}}},
         {"KHR_materials_pbrSpecularGlossiness"}},
        {"specular-glossiness textures",
         {{"extensions",
           {{"KHR_materials_pbrSpecularGlossiness",
             merged(specular_textures, {{"specularFactor", {1e20, 1e20, 1e20}}, {"glossinessFactor", 2}})}}}},
         {{"extensions",
           {{"KHR_materials_pbrSpecularGlossiness",
             merged(specular_textures, {{"specularFactor", {1, 1, 1}}, {"glossinessFactor", 1}})}}}},
         {"KHR_materials_pbrSpecularGlossiness"}},
        {"emissive strength",  // the factor is clamped before the strength multiplies it
         {{"emissiveFactor", {-1, 0.25, 2}},
          {"extensions", {{"KHR_materials_emissive_strength", {{"emissiveStrength", 2}}}}}},
         {{"emissiveFactor", {0, 0.5, 1}}},
         {"KHR_materials_emissive_strength"}},
        {"sheen, clearcoat, transmission, refraction",
         {{"extensions",
           {{"KHR_materials_sheen", {{"sheenColorFactor", {2, -2, 1e39}}}},
            {"KHR_materials_clearcoat", {{"clearcoatFactor", 5}, {"clearcoatRoughnessFactor", -1}}},
            {"KHR_materials_transmission", {{"transmissionFactor", 9}}},
            {"KHR_materials_ior", {{"ior", 1e39}}}}}},
         {{"extensions",
           {{"KHR_materials_sheen", {{"sheenColorFactor", {1, 0, 1}}}},
            {"KHR_materials_clearcoat", {{"clearcoatFactor", 1}, {"clearcoatRoughnessFactor", 0}}},
            {"KHR_materials_transmission", {{"transmissionFactor", 1}}},
            {"KHR_materials_ior", {{"ior", double{std::numeric_limits<float>::max()}}}}}}},
         {"KHR_materials_sheen", "KHR_materials_clearcoat", "KHR_materials_transmission",
          "KHR_materials_ior"}},
        // A reference without an index names no texture: it goes, with its transform.
        {"texture references without an index",
         {{"pbrMetallicRoughness",
           {{"baseColorTexture",
             {{"extensions", {{"KHR_texture_transform", {{"offset", json::array()}}}}}}}}},
          {"normalTexture", {{"scale", 2}}},
          {"emissiveTexture", {{"index", 0}}},
          {"emissiveFactor", {1, 1, 1}}},
         {{"pbrMetallicRoughness", json::object()},
          {"emissiveTexture", {{"index", 0}}},
          {"emissiveFactor", {1, 1, 1}}},
         {"KHR_texture_transform"}},
    };
}

}  // namespace

// A factor beyond its range converts as the end of the range it passed: the OBJ, the MTL and the images
// made from the factors are the same bytes.
class MaterialFactors : public testing::TestWithParam<factors_case> {};

// Two conversions are compared with each other, not with fixed text, so the test holds however the
// factors are mapped to the MTL and images.
TEST_P(MaterialFactors, BeyondTheirRangesConvertAsTheEndsOfTheirRanges) {
    const factors_case& r = GetParam();
    const auto beyond = conversion_files(triangle_with_material(r.beyond, r.extensions));
    const auto within = conversion_files(triangle_with_material(r.within, r.extensions));
    EXPECT_EQ(beyond, within);
}

INSTANTIATE_TEST_SUITE_P(Materials, MaterialFactors, testing::ValuesIn(factors_beyond_their_ranges()),
                         by_case_name());

// A primitive whose every accessor holds zeros only (no buffer view, no sparse substitutes) is dropped;
// one that a morph target moves is geometry.
TEST(PrimitivesWithoutData, AreDroppedUnlessATargetMovesThem) {
    generated_model plain = triangle_model();
    scratch_folder plain_work;
    ASSERT_EQ(convert(plain.write(plain_work.path()), plain_work.path()).status, 0);

    generated_model with_zeros = triangle_model();
    // This becomes accessor 2, after the triangle's positions and normals. Without a buffer view
    // glTF defines its elements as zeros.
    with_zeros.document["accessors"].push_back({{"componentType", float_type}, {"count", 3}, {"type", "VEC3"}});
    with_zeros.document["meshes"][0]["primitives"].push_back({{"attributes", {{"POSITION", 2}, {"NORMAL", 2}}}});
    scratch_folder zeros_work;
    ASSERT_EQ(convert(with_zeros.write(zeros_work.path()), zeros_work.path()).status, 0);
    // The files must match byte for byte, so the dropped primitive may not leave even an empty
    // group or unused vertices.
    EXPECT_EQ(read_bytes(zeros_work.path() / "out.obj"), read_bytes(plain_work.path() / "out.obj"));

    // Starts from the bare model, not the triangle, so the accessor of zeros is number 0 and the
    // only base geometry.
    generated_model morphed;
    morphed.document["accessors"].push_back({{"componentType", float_type}, {"count", 3}, {"type", "VEC3"}});
    morphed.primitive()["attributes"]["POSITION"] = 0;
    morphed.primitive()["targets"] = {{{"POSITION", morphed.float_accessor(triangle_positions, "VEC3", 3)}}};
    // With a weight of 1 each corner is 0 + 1 * target, which is the plain triangle. The primitive
    // looks empty by its attributes alone, so the targets must be considered before it is dropped.
    morphed.document["meshes"][0]["weights"] = {1};
    scratch_folder morphed_work;
    EXPECT_EQ(compare_triangles({triangle_of(triangle_positions)},
                                converted_triangles(morphed.write(morphed_work.path()), morphed_work.path()), {1e-6}),
              "");
}

// An accessor of zeros may declare any count: inverse bind matrices are read as far as the skin's joints
// (a hundred million took 2 min and 12.5 GB), and the zero matrices pose every vertex at the origin.
TEST(Skins, InverseBindMatricesOfZerosAreReadAsFarAsTheJoints) {
    generated_model model = triangle_model();
    // Node 0 parents the skinned mesh (1) and the only joint (2), so the scene's existing
    // reference to node 0 reaches both.
    model.document["nodes"] = {{{"children", {1, 2}}}, {{"mesh", 0}, {"skin", 0}}, json::object()};
    // Accessor 2, after the triangle's positions and normals. At 64 bytes a matrix the declared
    // count would fill 6.4 GB, yet the skin has one joint and needs one matrix.
    model.document["accessors"].push_back({{"componentType", float_type}, {"count", 100000000}, {"type", "MAT4"}});
    model.document["skins"] = {{{"joints", {2}}, {"inverseBindMatrices", 2}}};
    json& attributes = model.primitive()["attributes"];
    // Four joint indices for each of three vertices, all zero: they choose the first entry of the
    // skin's joint list, not node 0.
    attributes["JOINTS_0"] = model.accessor(model.view(std::string(12, '\0')), unsigned_byte_type, 3, "VEC4");
    // Each vertex follows its first joint with full weight, so the zero matrix alone decides where
    // it goes.
    attributes["WEIGHTS_0"] = model.float_accessor({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4", 4);
    scratch_folder work;
    const run_result r = convert(model.write(work.path()), work.path());
    EXPECT_EQ(r.status, 0) << r.out;
    std::istringstream obj(read_bytes(work.path() / "out.obj"));
    for (std::string line; std::getline(obj, line);) {
        // The space after the v keeps vn and vt lines out of the check.
        if (line.rfind("v ", 0) == 0) {
            EXPECT_EQ(line, "v 0 0 0");
        }
    }
}
