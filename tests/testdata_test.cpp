// Models written by other people: real-world valid models, and malformed or hostile files.
#include "messages.hpp"
#include "named_cases.hpp"
#include "obj_text.hpp"
#include "run_binary.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace msg = gltf2obj_messages;

namespace {

// Root of the model files, from a build-time macro. The tests rely on its layout: "valid" holds
// one folder per model, and that folder's name is the key into the tables below; "invalid" holds
// .gltf files at any depth, among them the "crashers" and "hostile" folders whose files later
// tests name one by one.
const fs::path testdata = GLTF2OBJ_TESTDATA;

// Collects by exact extension, so "a.gltf" is found at any depth while "a.glb" or "a.GLTF" is
// passed over. A folder without a match gives an empty vector.
std::vector<fs::path> gltf_files_under(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".gltf") files.push_back(entry.path());
    // Directory iteration has no specified order. Sorting makes the runs repeatable and gives
    // copy_of_model a fixed first file to pick.
    std::sort(files.begin(), files.end());
    return files;
}

// Every run ends with one of these lines, its status, and exactly these files in the output folder: none
// after a failure; the OBJ, its MTL and the images written beside them (named after the OBJ) after a success.
void expect_defined_end(const run_result& r, const fs::path& work) {
    static const std::map<int, std::string> line_of_status{
        {0, std::string(msg::export_succeeded) + "\n"},
        {2, std::string(msg::import_failed) + "\n"},
        {3, std::string(msg::export_failed) + "\n"},
    };
    // A run ended by a signal has no meaningful exit status, so this is checked ahead of the
    // status.
    EXPECT_EQ(r.signal, 0);
    // Guards the at() below, which would throw for a status outside the map, such as 1. A failed
    // ASSERT leaves only this function; the calling test carries on.
    ASSERT_EQ(line_of_status.count(r.status), 1u) << "status " << r.status;
    EXPECT_EQ(r.out, line_of_status.at(r.status));
    EXPECT_EQ(r.err, "");
    std::set<std::string> expected;
    if (r.status == 0) {
        expected = {"m.obj", "m.mtl"};
        // The images are taken from the folder itself, because their number depends on the model.
        // Only names that start with "m_" and do not contain ".tmp" are accepted: "m_0.png" joins
        // the expected set, whereas a leftover "m_0.png.tmp" does not and so makes the comparison
        // below fail.
        for (const std::string& file : files_in(work))
            if (file.rfind("m_", 0) == 0 && file.find(".tmp") == std::string::npos) expected.insert(file);
    }
    EXPECT_EQ(files_in(work), expected);
}

}  // namespace

// Models whose OBJ or MTL is deliberately not what the bare library calls write, and why.
const std::map<std::string, std::string> mended_models{
    {"BlenderEmptyLightNodes", "scaled node: unit normals"},
    {"BlenderVolume", "scaled node: unit normals"},
    {"Draco2CylinderEngine", "scaled nodes: unit normals"},
    {"DracoSpheresScaledInstances", "scaled instances: unit normals"},
    {"Duck", "scaled node: unit normals"},
    {"InterpolationTest", "node matrices with a scale off 1 by float rounding: unit normals"},
    {"ManyCubes", "scaled nodes: unit normals"},
    {"PalmTree", "mirrored nodes: winding"},
    {"SketchfabCandle", "scaled node: unit normals"},
    {"SketchfabDangerousBeauty", "scaled node: unit normals"},
    {"SketchfabMibotPlayer", "scaled node: unit normals"},
    {"SketchfabWitchHat", "scaled node: unit normals"},
    {"VertexColorTest", "scaled node: unit normals"},
    {"BlenderAllAnimations", "source normals off unit length: normalised"},
    {"BlenderSuzanne", "source normals off unit length: normalised"},
    {"BlenderVertexCount16bit", "source normals off unit length: normalised"},
    {"BlenderVertexCount32bit", "source normals off unit length: normalised"},
    {"ClearCoatTest", "source normals off unit length: normalised"},
    {"DamagedHelmet", "source normals off unit length: normalised"},
    {"BoxTexturedEmbedded", "embedded image written beside the OBJ"},
    {"SketchfabDuracellBattery", "embedded images written beside the OBJ"},
    {"BoxWithSpaces", "percent-encoded texture names decoded"},
    {"WebpWithFallback", "percent-encoded texture name decoded"},
    {"2CylinderEngine", "materials sharing a name: suffixed"},
    {"AnisotropyBarnLamp", "material names with spaces; normal texture also as norm"},
    {"BlenderAnisotropy", "material names with spaces; normal texture also as norm"},
    {"Cameras",
     "mesh without normals under a scaled node: normals generated before placing; rotation off unit length: "
     "normalised"},
    {"DracoPbrNextSphere", "normal texture also as norm"},
    {"EnvironmentTest", "materials sharing a name: suffixed"},
    {"FlightHelmet", "normal textures also as norm; cut-out base colour as map_d"},
    {"MeshoptFallbackQuantized", "meshopt-compressed, quantized positions and normals: decoded"},
    {"MultiUVTest", "emissive texture as map_Ke"},
    {"PolyHavenApple", "normal texture also as norm"},
    {"SheenCloth", "normal texture also as norm; texture transform applied to the texture coordinates"},
    {"SketchfabKatana", "normal texture also as norm"},
    {"SketchfabLowPolyIsland", "material name with spaces; specular-glossiness material's base colour as Kd"},
    {"SpecGlossVsMetalRough",
     "material names with spaces; emissive and normal textures as map_Ke and norm; specular-glossiness "
     "materials' base colour images as map_Kd"},
    {"BoxTexturedSpecGloss", "specular-glossiness material's base colour image as map_Kd"},
    {"TextureTransformTest",
     "material names with spaces; meshes without normals under scaled nodes; texture transforms applied to "
     "the texture coordinates"},
    {"TwoSidedPlane", "normal texture also as norm"},
    {"BlenderGpuInstancing", "every GPU instance written"},
    {"MorphPrimitivesTest", "morph targets at their default weights"},
    {"BlenderAnimationPointer", "skinned mesh at the rest pose"},
    {"BlenderSkinnedCylinder", "skinned mesh at the rest pose"},
    {"BrainStem", "skinned meshes at the rest pose"},
    {"CesiumMan", "skinned mesh at the rest pose"},
    {"Fox", "skinned mesh at the rest pose"},
    {"SimpleSkinEmbedded", "skinned mesh at the rest pose"},
};

// Models refused on purpose, and why.
const std::map<std::string, std::string> refused_models{};

// A copy of the model's folder, so that the output is written beside the model as a user would.
fs::path copy_of_model(const fs::path& model_folder, const fs::path& into) {
    // Creates the folder `into` itself, but its parent must already exist. The whole folder is
    // copied because a .gltf may refer to buffers and images beside it.
    fs::copy(model_folder, into, fs::copy_options::recursive);
    // Only the file name is kept and joined to `into`, so the first .gltf in path order must lie
    // directly in the model's folder. There must be at least one, since front() needs a non-empty
    // vector.
    return into / gltf_files_under(into).front().filename();
}

// Converts each model twice, once with the converter and once with the program that makes the bare
// library calls, then compares the OBJ and MTL files. A model missing from mended_models must come
// out the same, and a listed one must differ, so a change in the converter's output in either
// direction calls for a matching change in that table.
TEST(ThirdPartyModels, EveryValidModelConvertsAndExactlyTheMendedOnesDifferFromTheBareLibraryCalls) {
    for (const auto& entry : fs::directory_iterator(testdata / "valid")) {
        const std::string name = entry.path().filename().string();
        if (too_slow_for_this_build(name)) continue;
        // The checks in this loop don't stop it, so one run can report several models; the trace
        // tells which model a failure belongs to.
        SCOPED_TRACE(name);
        // Separate folders keep the two conversions from overwriting each other. Both write to the
        // same relative name, model/out.obj, so file names mentioned inside the outputs give no
        // difference of their own.
        scratch_folder ours, bare;
        const fs::path our_model = copy_of_model(entry.path(), ours.path() / "model");
        const fs::path bare_model = copy_of_model(entry.path(), bare.path() / "model");
        const run_result r =
            run_gltf2obj({"--ImportFile", our_model.string(), "--ExportFile", "model/out.obj"}, ours.path());
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.err, "");
        if (refused_models.count(name) != 0) {
            EXPECT_EQ(r.out, std::string(msg::import_failed) + "\n");
            EXPECT_EQ(r.status, 2);
            continue;
        }
        EXPECT_EQ(r.out, std::string(msg::export_succeeded) + "\n");
        EXPECT_EQ(r.status, 0);
        const bool bare_converted =
            run_program(BARE_CALLS_BINARY, {bare_model.string(), "model/out.obj"}, bare.path()).status == 0;
        // With nothing to compare against, such a model is only held to converting successfully,
        // even if it is listed in mended_models.
        if (!bare_converted) continue;
        // The PBR statements are added to every material; the rest of the MTL is the library's.
        const bool same_as_bare =
            read_bytes(our_model.parent_path() / "out.obj") ==
                read_bytes(bare_model.parent_path() / "out.obj") &&
            without_pbr_statements(read_bytes(our_model.parent_path() / "out.mtl")) ==
                without_pbr_statements(read_bytes(bare_model.parent_path() / "out.mtl"));
        // The lookup is by exact folder name, so renaming a model's folder means renaming its
        // entry too.
        const auto mended = mended_models.find(name);
        if (mended == mended_models.end()) {
            EXPECT_TRUE(same_as_bare) << "out.obj or out.mtl differs";
        } else {
            // A mended model that the bare calls now write alike shows a library quirk gone: its answer would
            // mend what is already right (library_quirks_test names it).
            EXPECT_FALSE(same_as_bare)
                << "the bare library calls now write what the converter writes (" << mended->second << ")";
        }
    }
}

// Walks the whole "invalid" tree, so the files named in the parameterised tests below run here as
// well. Any of the three defined endings passes; those tests then pin the exact status for their
// files.
TEST(ThirdPartyModels, EveryMalformedOrHostileFileEndsWithADefinedResult) {
    for (const fs::path& model : gltf_files_under(testdata / "invalid")) {
        SCOPED_TRACE(model.string());
        // A new folder for each model, because expect_defined_end compares the complete list of
        // files and output from an earlier model would count as unexpected. The model is read
        // where it lies and is not copied in.
        scratch_folder work;
        expect_defined_end(
            run_gltf2obj({"--ImportFile", model.string(), "--ExportFile", "m.obj"}, work.path()),
            work.path());
    }
}

namespace {

struct crashing_input {
    // Kept to letters and digits and unique among the rows, as GoogleTest requires of
    // parameterised test names.
    const char* name;
    // Relative to the "invalid" folder.
    const char* file;
    int status;  // 2: the model could not be read; 0: it converts
};

// GoogleTest finds this through the namespace of crashing_input, so it must stay in the same one.
// Without it a failure would show the struct as raw bytes, pointers included.
void PrintTo(const crashing_input& c, std::ostream* os) {
    *os << c.file;
}

}  // namespace

class InputThatCrashesTheLibrary : public testing::TestWithParam<crashing_input> {};

TEST_P(InputThatCrashesTheLibrary, EndsAsADefinedFailure) {
    scratch_folder work;
    const fs::path model = testdata / "invalid" / GetParam().file;
    const run_result result =
        run_gltf2obj({"--ImportFile", model.string(), "--ExportFile", "m.obj"}, work.path());
    EXPECT_EQ(result.status, GetParam().status);
    expect_defined_end(result, work.path());
}

INSTANTIATE_TEST_SUITE_P(
    ThirdPartyModels, InputThatCrashesTheLibrary,
    testing::Values(crashing_input{"Gltf1NoScene", "crashers/gltf1_no_scene.gltf",
                                   2},  // a scene without a root node
                    crashing_input{"Gltf1Version", "glTF-Validator/base/data/asset/1_0_version.gltf", 2},
                    crashing_input{"DeepNodes30000", "crashers/deep_nodes_30000.gltf",
                                   0},  // deep, but legitimate: it converts
                    crashing_input{"SparseIndicesOffset", "crashers/sparse_indices_offset.gltf", 2},
                    crashing_input{"SparseValuesOffset", "crashers/sparse_values_offset.gltf", 2},
                    crashing_input{"ImageDataUriMediaTypeWithoutSlash",
                                   "crashers/image_datauri_mimetype_noslash.gltf", 2},
                    crashing_input{"ImageMediaTypeWithoutSlashInABufferView",
                                   "crashers/image_mimetype_noslash_bv.gltf", 2}),
    by_case_name());

// The parameter is a file name within "invalid/hostile".
class HostileReference : public testing::TestWithParam<const char*> {};

// Refusal is the evidence that the reference was not followed: the run must report a failed import
// with status 2. That no output is left behind is checked by the walk over all the "invalid"
// files, which includes this folder.
TEST_P(HostileReference, IsNotRead) {
    scratch_folder work;
    const fs::path model = testdata / "invalid" / "hostile" / GetParam();
    const run_result r = run_gltf2obj({"--ImportFile", model.string(), "--ExportFile", "m.obj"}, work.path());
    EXPECT_EQ(r.out, std::string(msg::import_failed) + "\n");
    EXPECT_EQ(r.status, 2);
}

// Test names may not contain a dot, so the extension is dropped first: "file_uri.gltf" becomes
// "file_uri" before camel_case gets it. Two files differing only in extension would clash.
std::string model_file_name(const testing::TestParamInfo<const char*>& info) {
    return camel_case(fs::path(info.param).stem().string());
}

INSTANTIATE_TEST_SUITE_P(ThirdPartyModels, HostileReference,
                         testing::Values("traversal_parent_dirs.gltf", "absolute_path.gltf", "file_uri.gltf"),
                         model_file_name);
