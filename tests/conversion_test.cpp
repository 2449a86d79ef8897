// Real conversions of this project's own models, checked for content and against the bare library calls.
#include "messages.hpp"
#include "named_cases.hpp"
#include "obj_text.hpp"
#include "run_binary.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace msg = gltf2obj_messages;

namespace {

// These checks are non-fatal, so a failed conversion is reported and the calling test still goes
// on to its own file checks.
void expect_converted(const run_result& r) {
    EXPECT_EQ(r.out, line(msg::export_succeeded));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// The converter writes what the two library calls alone write, byte for byte, besides the PBR statements of
// the MTL. Both are written into the model's folder, one after the other.
void expect_same_as_bare_calls(const fs::path& model) {
    // Adds the model's path to each failure below, including those raised inside expect_converted.
    SCOPED_TRACE(model.string());
    const fs::path folder = model.parent_path();
    expect_converted(convert(model, "ours.obj", folder));
    // Fatal, because without bare.obj there is nothing to compare; it leaves only this function,
    // not the calling test.
    ASSERT_EQ(run_program(BARE_CALLS_BINARY, {model.string(), "bare.obj"}, folder).status, 0);
    // The two runs use different stems, so their mtllib lines must differ. "mtllib ours" is 7 + 4
    // characters and becomes "mtllib", which leaves "mtllib.mtl" in both texts. A text without
    // that line makes replace throw std::out_of_range, which fails the test.
    const auto without_names = [](std::string text, const std::string& stem) {
        return text.replace(text.find("mtllib " + stem), 7 + stem.size(), "mtllib");
    };
    // Comparing with == inside EXPECT_TRUE keeps a mismatch from printing both files in full.
    EXPECT_TRUE(without_names(read_bytes(folder / "ours.obj"), "ours") ==
                without_names(read_bytes(folder / "bare.obj"), "bare"));
    EXPECT_TRUE(without_pbr_statements(read_bytes(folder / "ours.mtl")) ==
                without_pbr_statements(read_bytes(folder / "bare.mtl")));
}

}  // namespace

// The value of the first "KEYWORD value" line of `text`.
std::string first_value(const std::string& text, const std::string& keyword) {
    // The leading newline and trailing space match only a whole keyword at the start of a line, so
    // a keyword on the very first line of the text is not found. No match gives an empty string.
    const std::size_t at = text.find("\n" + keyword + " ");
    if (at == std::string::npos) return {};
    // Skips the newline, the keyword and the space: for "map_Kd" the value starts 8 characters
    // after the newline.
    const std::size_t start = at + keyword.size() + 2;
    // On a last line without a newline, find returns npos and substr stops at the end of the text.
    return text.substr(start, text.find('\n', start) - start);
}

// Tests write beside the model, so they work on a copy and leave the source tree alone. The
// recursive copy creates the last folder of the path itself, but its parents must exist first.
fs::path copy_of_example_cube(const fs::path& into) {
    fs::create_directories(into.parent_path());
    fs::copy(source_path("examples/cube"), into, fs::copy_options::recursive);
    return into / "cube.gltf";
}

TEST(Conversion, TexturedCubeKeepsGeometryAndTexture) {
    scratch_folder work;
    const fs::path model = copy_of_example_cube(work.path() / "cube");
    expect_converted(convert(model, "cube/cube.obj", work.path()));
    EXPECT_EQ(files_in(work.path() / "cube"),
              (std::set<std::string>{"cube.gltf", "cube.bin", "checker.png", "cube.obj", "cube.mtl"}));

    const obj_text obj = read_obj_text(read_bytes(work.path() / "cube" / "cube.obj"));
    EXPECT_EQ(obj.positions.size(), 8u);  // the exporter shares the cube's corners between faces
    // Six sides of two triangles each; the sides have one normal apiece and share the same four
    // texture coordinates.
    EXPECT_EQ(obj.faces, 12u);
    EXPECT_EQ(obj.normals.size(), 6u);
    EXPECT_EQ(obj.texture_coordinates, 4u);
    EXPECT_EQ(obj.material_libraries, std::vector<std::string>{"cube.mtl"});
    EXPECT_EQ(first_value(read_bytes(work.path() / "cube" / "cube.mtl"), "map_Kd"), "checker.png");
}

TEST(Conversion, TextureIsNamedRelativeToTheObjWrittenElsewhere) {
    scratch_folder work;
    const fs::path model = copy_of_example_cube(work.path() / "models" / "cube");
    // The converter does not create missing output folders: the OutputFolderMissing case below
    // expects export_failed.
    fs::create_directories(work.path() / "out" / "deeper");
    expect_converted(convert(model, "out/deeper/cube.obj", work.path()));
    EXPECT_EQ(first_value(read_bytes(work.path() / "out" / "deeper" / "cube.mtl"), "map_Kd"),
              "../../models/cube/checker.png");
}

TEST(Conversion, WritesWorldSpacePositionsOfATransformedNode) {
    scratch_folder work;
    expect_converted(convert(source_path("tests/fixtures/transformed_quad.gltf"), "quad.obj", work.path()));
    // For example, corner (1, 0, 0) is scaled to (2, 0, 0), turned to (0, 2, 0) and moved to (10,
    // 22, 30).
    std::vector<vec3> positions = read_obj_text(read_bytes(work.path() / "quad.obj")).positions;
    // The unit square, scaled by 2, turned 90 degrees about Z and moved by (10, 20, 30).
    std::vector<vec3> expected{{10, 20, 30}, {10, 22, 30}, {8, 22, 30}, {8, 20, 30}};
    ASSERT_EQ(positions.size(), expected.size());
    // The order of the vertices in the file is not under test, so both lists are sorted before
    // they are paired.
    std::sort(positions.begin(), positions.end());
    std::sort(expected.begin(), expected.end());
    for (std::size_t i = 0; i < expected.size(); ++i)
        for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(positions[i][axis], expected[i][axis], 1e-5);
}

TEST(Conversion, OutputIsByteIdenticalToTheBareLibraryCalls) {
    // A model without scaled or mirrored nodes, quantized data or images to place, converted beside itself.
    scratch_folder models;
    expect_same_as_bare_calls(copy_of_example_cube(models.path() / "cube"));
}

TEST(Conversion, MultiByteFileNamesAreUsedAsGiven) {
    scratch_folder work;
    // These bytes are not valid UTF-8, since 0xD0 would need a continuation byte after it and 0xCD
    // is none. Names must therefore pass through as raw bytes, into the mtllib line too.
    const std::string gbk_stem = "\xC4\xA3\xD0\xCD";  // 模型
    fs::copy_file(source_path("tests/fixtures/transformed_quad.gltf"), work.path() / (gbk_stem + ".gltf"));
    expect_converted(convert(gbk_stem + ".gltf", gbk_stem + ".obj", work.path()));
    EXPECT_EQ(files_in(work.path()),
              (std::set<std::string>{gbk_stem + ".gltf", gbk_stem + ".obj", gbk_stem + ".mtl"}));
    EXPECT_EQ(read_obj_text(read_bytes(work.path() / (gbk_stem + ".obj"))).material_libraries,
              std::vector<std::string>{gbk_stem + ".mtl"});
}

namespace {

struct failing_run {
    const char* name;
    std::string in, out;
    const char* line;
    int status;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// failing_run.
void PrintTo(const failing_run& r, std::ostream* os) {
    *os << r.name;
}

const std::string cube = source_path("examples/cube/cube.gltf").string();

}  // namespace

class FailingRun : public testing::TestWithParam<failing_run> {};

// Every case starts in a fresh folder holding both bad inputs, whether it uses them or not.
TEST_P(FailingRun, WritesItsLineAndStatusAndNoFile) {
    const failing_run& r = GetParam();
    scratch_folder work;
    write_bytes(work.path() / "not_json.gltf", "this is not a glTF file\n");
    // Well-formed glTF with one empty node: it gets past the import and fails at the export.
    write_bytes(work.path() / "no_mesh.gltf",
                R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{}]})");
    const run_result result = convert(r.in, r.out, work.path());
    EXPECT_EQ(result.out, line(r.line));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, r.status);
    // An exact match, so a partly written OBJ or MTL left behind by a failed run is caught.
    EXPECT_EQ(files_in(work.path()), (std::set<std::string>{"not_json.gltf", "no_mesh.gltf"}));
}

// The status tells the stage that failed: 1 for a rejected name, 2 for the import, 3 for the
// export. Cases for a later stage need names that pass the earlier checks. "model.OBJ" is rejected
// because the extension's case counts.
INSTANTIATE_TEST_SUITE_P(
    Conversion, FailingRun,
    testing::Values(failing_run{"RejectedInputName", "model.glb", "model.obj", msg::input_not_gltf, 1},
                    failing_run{"RejectedOutputName", cube, "model.OBJ", msg::output_not_obj, 1},
                    failing_run{"ShortOutputName", cube, ".obj", msg::output_name_malformed, 1},
                    failing_run{"MissingModel", "missing.gltf", "model.obj", msg::import_failed, 2},
                    failing_run{"NotJson", "not_json.gltf", "model.obj", msg::import_failed, 2},
                    failing_run{"OutputFolderMissing", cube, "no/such/folder/model.obj", msg::export_failed,
                                3},
                    // an empty OBJ is no conversion
                    failing_run{"NoMeshAtAll", "no_mesh.gltf", "model.obj", msg::export_failed, 3}),
    by_case_name());
