// Real conversions of this project's own models, checked for content and against the bare library calls.
#include "messages.hpp"
#include "obj_text.hpp"
#include "run_binary.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace msg = gltf2obj_messages;

namespace {

std::string line(const char* text) {
    return std::string(text) + "\n";
}

run_result convert(const fs::path& model, const std::string& out, const fs::path& cwd) {
    return run_gltf2obj({"--ImportFile", model.string(), "--ExportFile", out}, cwd);
}

void expect_converted(const run_result& r) {
    EXPECT_EQ(r.out, line(msg::export_succeeded));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// The converter writes what the two library calls alone write, byte for byte.
void expect_same_as_bare_calls(const fs::path& model) {
    SCOPED_TRACE(model.string());
    scratch_folder ours, bare;
    expect_converted(convert(model, "model.obj", ours.path()));
    const run_result reference = run_program(BARE_CALLS_BINARY, {model.string(), "model.obj"}, bare.path());
    ASSERT_EQ(reference.status, 0);
    ASSERT_EQ(files_in(ours.path()), files_in(bare.path()));
    for (const std::string& name : files_in(bare.path()))
        EXPECT_TRUE(read_bytes(ours.path() / name) == read_bytes(bare.path() / name)) << name << " differs";
}

}  // namespace

TEST(Conversion, TexturedCubeKeepsGeometryAndTexture) {
    scratch_folder work;
    expect_converted(convert(source_path("examples/cube/cube.gltf"), "cube.obj", work.path()));
    EXPECT_EQ(files_in(work.path()), (std::set<std::string>{"cube.obj", "cube.mtl"}));

    const obj_text obj = read_obj_text(read_bytes(work.path() / "cube.obj"));
    EXPECT_EQ(obj.positions.size(), 8u);  // the exporter shares the cube's corners between faces
    EXPECT_EQ(obj.faces, 12u);
    EXPECT_EQ(obj.normals.size(), 6u);
    EXPECT_EQ(obj.texture_coordinates, 4u);
    EXPECT_EQ(obj.material_libraries, std::vector<std::string>{"cube.mtl"});
    EXPECT_NE(read_bytes(work.path() / "cube.mtl").find("\nmap_Kd checker.png\n"), std::string::npos);
}

TEST(Conversion, WritesWorldSpacePositionsOfATransformedNode) {
    scratch_folder work;
    expect_converted(convert(source_path("tests/fixtures/transformed_quad.gltf"), "quad.obj", work.path()));
    std::vector<vec3> positions = read_obj_text(read_bytes(work.path() / "quad.obj")).positions;
    // The unit square, scaled by 2, turned 90 degrees about Z and moved by (10, 20, 30).
    std::vector<vec3> expected{{10, 20, 30}, {10, 22, 30}, {8, 22, 30}, {8, 20, 30}};
    ASSERT_EQ(positions.size(), expected.size());
    std::sort(positions.begin(), positions.end());
    std::sort(expected.begin(), expected.end());
    for (std::size_t i = 0; i < expected.size(); ++i)
        for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(positions[i][axis], expected[i][axis], 1e-5);
}

TEST(Conversion, OutputIsByteIdenticalToTheBareLibraryCalls) {
    expect_same_as_bare_calls(source_path("examples/cube/cube.gltf"));
    expect_same_as_bare_calls(source_path("tests/fixtures/transformed_quad.gltf"));
}

TEST(Conversion, MultiByteFileNamesAreUsedAsGiven) {
    scratch_folder work;
    const std::string gbk_stem = "\xC4\xA3\xD0\xCD";  // 模型
    fs::copy_file(source_path("tests/fixtures/transformed_quad.gltf"), work.path() / (gbk_stem + ".gltf"));
    expect_converted(convert(gbk_stem + ".gltf", gbk_stem + ".obj", work.path()));
    EXPECT_EQ(files_in(work.path()),
              (std::set<std::string>{gbk_stem + ".gltf", gbk_stem + ".obj", gbk_stem + ".mtl"}));
    EXPECT_EQ(read_obj_text(read_bytes(work.path() / (gbk_stem + ".obj"))).material_libraries,
              std::vector<std::string>{gbk_stem + ".mtl"});
}

TEST(Conversion, FailuresWriteTheirLineStatusAndNoFile) {
    struct row {
        const char* name;
        std::string in, out;
        std::string stdout_line;
        int status;
    };
    const std::string cube = source_path("examples/cube/cube.gltf").string();
    const row rows[] = {
        {"RejectedInputName", "model.glb", "model.obj", line(msg::input_not_gltf), 1},
        {"RejectedOutputName", cube, "model.OBJ", line(msg::output_not_obj), 1},
        {"ShortOutputName", cube, ".obj", line(msg::output_name_malformed), 1},
        {"MissingModel", "missing.gltf", "model.obj", line(msg::import_failed), 2},
        {"NotJson", "not_json.gltf", "model.obj", line(msg::import_failed), 2},
        {"OutputFolderMissing", cube, "no/such/folder/model.obj", line(msg::export_failed), 3},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        scratch_folder work;
        write_bytes(work.path() / "not_json.gltf", "this is not a glTF file\n");
        const run_result result = convert(r.in, r.out, work.path());
        EXPECT_EQ(result.out, r.stdout_line);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, r.status);
        EXPECT_EQ(files_in(work.path()), std::set<std::string>{"not_json.gltf"});
    }
}
