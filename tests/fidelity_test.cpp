// The geometry of the OBJ against an independent reading of the glTF: world-space triangles with their
// orientation, unit normals transformed by the inverse transpose, and texture coordinates.
#include "messages.hpp"
#include "reference_geometry.hpp"
#include "run_binary.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace msg = gltf2obj_messages;

namespace {

// Converts `model` into `obj` and compares what was written with the source. Returns why the source
// could not be compared, or "".
std::string expect_faithful_conversion(const fs::path& model, const fs::path& obj, const fs::path& cwd) {
    const run_result r = run_gltf2obj({"--ImportFile", model.string(), "--ExportFile", obj.string()}, cwd);
    EXPECT_EQ(r.out, std::string(msg::export_succeeded) + "\n");
    EXPECT_EQ(r.status, 0);
    if (r.status != 0) return {};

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
                worst_length_error = std::max(worst_length_error, std::fabs(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) - 1));
            }
    EXPECT_LE(worst_length_error, 1e-5) << "normals are not unit length";
    return {};
}

}  // namespace

TEST(Fidelity, FixturesKeepTheirGeometry) {
    // Each fixture pins one way the library alone gets the OBJ wrong.
    for (const char* name : {"scaled_nonuniform", "mirrored", "instanced_twice", "morph_target", "lone_triangle",
                             "embedded_images", "spaced texture", "transformed_quad"}) {
        SCOPED_TRACE(name);
        scratch_folder work;
        EXPECT_EQ(expect_faithful_conversion(source_path("tests/fixtures/" + std::string(name) + ".gltf"), "m.obj",
                                             work.path()),
                  "");
    }
}

#ifdef GLTF2OBJ_TESTDATA
TEST(Fidelity, ValidModelsKeepTheirGeometry) {
    for (const auto& entry : fs::directory_iterator(fs::path(GLTF2OBJ_TESTDATA) / "valid")) {
        const std::string name = entry.path().filename().string();
        if (name == "MeshoptFallbackQuantized") continue;  // refused: see the third-party model tests
        SCOPED_TRACE(name);
        fs::path model;
        for (const auto& file : fs::directory_iterator(entry.path()))
            if (file.path().extension() == ".gltf") model = file.path();
        scratch_folder work;
        const std::string not_compared = expect_faithful_conversion(model, "m.obj", work.path());
        if (!not_compared.empty()) std::cout << "[ not compared ] " << name << ": " << not_compared << "\n";
    }
}
#endif
