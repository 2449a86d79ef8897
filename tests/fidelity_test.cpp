// The geometry of the OBJ against an independent reading of the glTF: world-space triangles with their
// orientation, unit normals transformed by the inverse transpose, and texture coordinates.
#include "messages.hpp"
#include "named_cases.hpp"
#include "reference_geometry.hpp"
#include "reference_materials.hpp"
#include "run_binary.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace msg = gltf2obj_messages;

namespace {

const char* const texture_keywords[] = {"map_Kd", "map_Ka", "map_Ks", "map_Ns", "map_d", "bump", "map_bump"};

// The file names of the texture lines of an MTL, in order.
std::vector<std::string> texture_files_named(const std::string& mtl) {
    std::vector<std::string> names;
    std::istringstream lines(mtl);
    std::string line;
    while (std::getline(lines, line))
        for (const char* keyword : texture_keywords)
            if (line.rfind(std::string(keyword) + " ", 0) == 0)
                names.push_back(line.substr(std::strlen(keyword) + 1));
    return names;
}

// Converts `model` into `obj` and compares what was written with the source. Returns why the source
// could not be compared, or "".
std::string expect_faithful_conversion(const fs::path& model, const fs::path& obj, const fs::path& cwd) {
    const run_result r = run_gltf2obj({"--ImportFile", model.string(), "--ExportFile", obj.string()}, cwd);
    EXPECT_EQ(r.out, std::string(msg::export_succeeded) + "\n");
    EXPECT_EQ(r.status, 0);
    if (r.status != 0) return {};

    // Every texture the MTL names opens from the OBJ's folder.
    const fs::path obj_folder = (cwd / obj).parent_path();
    fs::path mtl = cwd / obj;
    mtl.replace_extension(".mtl");
    for (const std::string& texture : texture_files_named(read_bytes(mtl)))
        EXPECT_TRUE(fs::is_regular_file(obj_folder / texture))
            << texture << " does not open from " << obj_folder;

    const gltf_geometry source = triangles_of_gltf(model.string());
    if (!source.not_comparable.empty()) return source.not_comparable;
    const std::vector<triangle> written = triangles_of_obj((cwd / obj).string());
    const double extent = std::max(extent_of(source.triangles), 1.0);
    EXPECT_EQ(compare_triangles(source.triangles, written, {extent * 1e-5}), "");
    // Normals the library generates for a mesh that has none are its own; the source's must come out unit.
    const bool source_has_normals = std::all_of(source.triangles.begin(), source.triangles.end(),
                                                [](const triangle& t) { return t[0].normal.has_value(); });
    if (!source_has_normals) return {};
    double worst_length_error = 0;
    for (const triangle& t : written)
        for (const corner& c : t)
            if (c.normal) {
                const auto& n = *c.normal;
                worst_length_error = std::max(
                    worst_length_error, std::fabs(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) - 1));
            }
    EXPECT_LE(worst_length_error, 1e-5) << "normals are not unit length";
    return {};
}

}  // namespace

// Each fixture pins one way the library alone gets the OBJ wrong.
class Fixture : public testing::TestWithParam<const char*> {};

TEST_P(Fixture, KeepsItsGeometry) {
    scratch_folder work;
    EXPECT_EQ(expect_faithful_conversion(source_path("tests/fixtures/" + std::string(GetParam()) + ".gltf"),
                                         "m.obj", work.path()),
              "");
}

std::string fixture_name(const testing::TestParamInfo<const char*>& info) {
    return camel_case(info.param);
}

INSTANTIATE_TEST_SUITE_P(Fidelity, Fixture,
                         testing::Values("scaled_nonuniform", "mirrored", "instanced_twice", "morph_target",
                                         "lone_triangle", "embedded_images", "spaced texture",
                                         "transformed_quad", "quantized_positions", "quantized_normals",
                                         "quantized_texcoords"),
                         fixture_name);

TEST(Fidelity, EmbeddedImagesAreWrittenBesideTheObjInTheirRealFormat) {
    scratch_folder work;
    fs::create_directory(work.path() / "out");
    const fs::path model = source_path("tests/fixtures/embedded_images.gltf");
    EXPECT_EQ(expect_faithful_conversion(model, "out/box.obj", work.path()), "");
    // The second image claims to be a PNG; its bytes are a JPEG.
    EXPECT_EQ(files_in(work.path() / "out"),
              (std::set<std::string>{"box.obj", "box.mtl", "box_0.png", "box_1.jpg"}));
    EXPECT_EQ(texture_files_named(read_bytes(work.path() / "out" / "box.mtl")),
              (std::vector<std::string>{"box_0.png", "box_1.jpg"}));
    EXPECT_EQ(read_bytes(work.path() / "out" / "box_0.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(read_bytes(work.path() / "out" / "box_1.jpg").substr(0, 3), "\xFF\xD8\xFF");
}

namespace {

struct obj_place {
    const char* name;
    const char* obj;
    std::string expected;  // the texture's name in the MTL
};

void PrintTo(const obj_place& p, std::ostream* os) {
    *os << p.obj;
}

}  // namespace

class ExternalImage : public testing::TestWithParam<obj_place> {};

TEST_P(ExternalImage, IsNamedDecodedAndRelativeToTheObj) {
    const obj_place& r = GetParam();
    scratch_folder work;
    fs::create_directories(work.path() / "models");
    fs::create_directories(work.path() / "out" / "deeper");
    for (const char* file : {"spaced texture.gltf", "checker tile.png"})
        fs::copy_file(source_path(std::string("tests/fixtures/") + file), work.path() / "models" / file);
    EXPECT_EQ(expect_faithful_conversion(work.path() / "models" / "spaced texture.gltf", r.obj, work.path()),
              "");
    fs::path mtl = work.path() / r.obj;
    EXPECT_EQ(texture_files_named(read_bytes(mtl.replace_extension(".mtl"))),
              std::vector<std::string>{r.expected});
}

INSTANTIATE_TEST_SUITE_P(Fidelity, ExternalImage,
                         testing::Values(obj_place{"BesideTheModel", "models/m.obj", "checker tile.png"},
                                         obj_place{"InTheFolderAbove", "m.obj", "models/checker tile.png"},
                                         obj_place{"TwoFoldersDown", "out/deeper/m.obj",
                                                   "../../models/checker tile.png"}),
                         by_case_name());

#ifdef GLTF2OBJ_TESTDATA
namespace {

std::vector<std::string> valid_models() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(GLTF2OBJ_TESTDATA) / "valid"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

fs::path gltf_file_in(const fs::path& folder) {
    for (const auto& file : fs::directory_iterator(folder))
        if (file.path().extension() == ".gltf") return file.path();
    return {};
}

enum check { geometry, materials, unit_normals };

// The differences the check finds in `obj`, or "".
std::string run_check(check c, const fs::path& model, const fs::path& obj) {
    if (c == materials) return compare_materials(model.string(), obj.string());
    if (c == unit_normals) return non_unit_normals(obj.string());
    const gltf_geometry source = triangles_of_gltf(model.string());
    if (!source.not_comparable.empty()) return "cannot be compared: " + source.not_comparable;
    const double extent = std::max(extent_of(source.triangles), 1.0);
    return compare_triangles(source.triangles, triangles_of_obj(obj.string()), {extent * 1e-5});
}

class ValidModel : public testing::TestWithParam<std::string> {};

// Every valid model converts, and its OBJ holds the reference's triangles, each face the material
// (with its emissive, opacity and normal textures) that the glTF gives it, and unit normals only.
TEST_P(ValidModel, ConvertsAsTheReferenceReadsIt) {
    const std::string name = GetParam();
    if (too_slow_for_this_build(name)) GTEST_SKIP() << "minutes to convert in this build";
    const fs::path model = gltf_file_in(fs::path(GLTF2OBJ_TESTDATA) / "valid" / name);
    scratch_folder work;
    const run_result r = run_gltf2obj({"--ImportFile", model.string(), "--ExportFile", "m.obj"}, work.path());
    ASSERT_EQ(r.status, 0) << r.out;
    for (const auto& [c, label] :
         {std::pair{geometry, "geometry"}, {materials, "materials"}, {unit_normals, "unit normals"}})
        EXPECT_EQ(run_check(c, model, work.path() / "m.obj"), "") << label;
}

INSTANTIATE_TEST_SUITE_P(Testdata, ValidModel, testing::ValuesIn(valid_models()),
                         [](const testing::TestParamInfo<std::string>& model) {
                             std::string name = model.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
#endif
