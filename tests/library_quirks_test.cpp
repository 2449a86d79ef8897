// The converter answers several behaviours of Assimp and of libstdc++ as the versions it was made for
// have them. Each test here shows that such a behaviour is still there: it runs the bare library calls
// (bare_calls, or the same calls in this process where the OBJ cannot show it) on a small model named
// after the behaviour, in tests/fixtures/quirks/. A library that no longer behaves so would have the
// answer correct what is already right (a winding turned back, a normal scaled twice), so the failure
// names the answer to retire. doc/library-quirks.md lists them.
#include "gltf_input/import_steps.hpp"
#include "gltf_text.hpp"
#include "library_overrides/exporter_scene.hpp"
#include "named_cases.hpp"
#include "run_binary.hpp"
#include "scene_mending/smooth_normals.hpp"

#if defined(GLTF2OBJ_FAST_NUMBER_TEXT) || defined(GLTF2OBJ_EXPORT_WITHOUT_SCENE_COPY)
#include "library_overrides/interposed_call_counts.hpp"
#endif

#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/version.h>
#include <gtest/gtest.h>
#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The bits are aiProcess_CalcTangentSpace (0x1), JoinIdenticalVertices (0x2), Triangulate (0x8)
// and SortByPType (0x8000). The test of the two-part reading below asks for the same four as
// 0x8008 and then 0x3, so a step added here has to be added to one of its parts as well.
constexpr unsigned int bare_import_steps = 0x800B;  // as bare_calls reads

std::string library_version() {
    // Asked of the linked library at run time, so a failure names the version that really ran and
    // not the one the headers came from.
    return std::to_string(aiGetVersionMajor()) + "." + std::to_string(aiGetVersionMinor()) + "." +
           std::to_string(aiGetVersionPatch());
}

// What a failing test says: the behaviour is gone, so its answer goes too.
std::string retire(const std::string& answer, const std::string& behaviour) {
    // `behaviour` is read after "no longer" and `answer` after "retire", so the tables below word
    // the first as a verb phrase and the second as a noun. GLTF2OBJ_MADE_FOR_ASSIMP has to be a
    // string literal, as it is joined to its neighbours at compile time.
    return "Assimp " + library_version() +
           " (the converter was made for " GLTF2OBJ_MADE_FOR_ASSIMP ", which reports 5.2.4) no longer " +
           behaviour + ": retire " + answer;
}

fs::path quirk_fixture(const std::string& name) {
    return source_path("tests/fixtures/quirks/" + name + ".gltf");
}

using vec3 = std::array<double, 3>;

struct corner {
    // The OBJ counts from 1 and these count from 0, so they index written_model's vectors
    // directly.
    std::size_t position;  // indices from 0
    // The largest value stands for a corner written without a normal. Looking it up with at()
    // throws instead of reading some other normal.
    std::size_t normal = std::numeric_limits<std::size_t>::max();
};

// The OBJ and MTL as far as these tests read them.
struct written_model {
    // The raw text is kept beside the parsed numbers, for the checks on names, on whole lines and
    // on "nan", which the number reading below cannot represent.
    std::string obj, mtl;
    std::vector<vec3> positions, normals, texture_coordinates;
    std::vector<std::vector<corner>> faces;
};

vec3 three_numbers(std::istringstream& fields) {
    // Starts at zero, so a field the line lacks stays 0. A field such as "nan" cannot be read by
    // libstdc++'s stream either: it gives 0 and stops the reading of the rest. A check for NaN
    // therefore has to look at the text or at the indices, not at these numbers.
    vec3 v{};
    for (double& c : v) fields >> c;
    return v;
}

written_model read_written_model(std::string obj, std::string mtl) {
    written_model model{std::move(obj), std::move(mtl), {}, {}, {}, {}};
    // Reads model.obj and not the parameter, whose text was moved into the model on the line
    // before.
    std::istringstream lines(model.obj);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "v") model.positions.push_back(three_numbers(fields));
        if (kind == "vn") model.normals.push_back(three_numbers(fields));
        if (kind == "vt") model.texture_coordinates.push_back(three_numbers(fields));
        // A face is the one kind of line whose number of fields varies. Comments, names and blank
        // lines, which leave `kind` empty, are skipped here too.
        if (kind != "f") continue;
        std::vector<corner>& face = model.faces.emplace_back();
        for (std::string text; fields >> text;) {
            // stoul stops at the first slash, so "3//5" gives 3, position index 2. The part after
            // the last slash is taken as the normal: 5, index 4. A corner with no slash, or with
            // nothing behind the last one, keeps the value for no normal.
            corner c{std::stoul(text) - 1};
            const auto last_slash = text.rfind('/');
            if (last_slash != std::string::npos && last_slash + 1 < text.size())
                c.normal = std::stoul(text.substr(last_slash + 1)) - 1;
            face.push_back(c);
        }
    }
    return model;
}

struct bare_run {
    run_result result;
    written_model written;
};

// bare_calls on the fixture, writing out.obj and out.mtl into a scratch folder.
bare_run bare_calls_on(const std::string& fixture) {
    scratch_folder work;
    // The initialiser runs the program, so the two files have been written, or not, before
    // bytes_of looks for them.
    bare_run run{run_program(BARE_CALLS_BINARY, {quirk_fixture(fixture).string(), "out.obj"}, work.path()),
                 {}};
    const auto bytes_of = [&](const char* name) {
        // A run that crashes or refuses its input may leave no file. That is an expected result
        // for several rows below, so it becomes an empty text and an empty model, and the row
        // judges by status or signal.
        return fs::exists(work.path() / name) ? read_bytes(work.path() / name) : std::string();
    };
    run.written = read_written_model(bytes_of("out.obj"), bytes_of("out.mtl"));
    return run;
}

std::size_t lines_equal_to(const std::string& text, const std::string& line) {
    std::size_t count = 0;
    std::istringstream lines(text);
    // Whole lines are compared, so "newmtl twin" does not count a line "newmtl twin_1". A carriage
    // return or a trailing space would make a line differ as well.
    for (std::string each; std::getline(lines, each);) count += each == line ? 1 : 0;
    return count;
}

bool has_line(const std::string& text, const std::string& line) {
    return lines_equal_to(text, line) > 0;
}

double length(const vec3& v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

bool near(const vec3& a, const vec3& b, double tolerance = 1e-6) {
    // The tolerance holds for each axis and not for the distance. A NaN on either side makes its
    // comparison false, so such a point is near nothing, not even itself.
    return std::fabs(a[0] - b[0]) <= tolerance && std::fabs(a[1] - b[1]) <= tolerance &&
           std::fabs(a[2] - b[2]) <= tolerance;
}

bool has_position(const written_model& m, const vec3& p) {
    return std::any_of(m.positions.begin(), m.positions.end(), [&](const vec3& q) { return near(p, q); });
}

// The normal of a triangle's plane as its corners' order makes it.
vec3 winding_normal(const written_model& m, const std::vector<corner>& face) {
    // The plane is taken from the first three corners, whatever follows them. A face with fewer
    // corners, or an index past the positions read, makes at() throw, which googletest reports as
    // a failure of the test.
    const vec3& a = m.positions.at(face.at(0).position);
    const vec3& b = m.positions.at(face.at(1).position);
    const vec3& c = m.positions.at(face.at(2).position);
    const vec3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    // The cross product of two edges, not brought to unit length, as the caller needs just its
    // direction. Corners (0,0,0), (1,0,0), (0,1,0) give u = (1,0,0), v = (0,1,0) and the result
    // (0,0,1); with the last two swapped it is (0,0,-1).
    return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

double dot(const vec3& a, const vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The normal index written at the first corner that lies at `position`.
std::size_t normal_at(const written_model& m, const vec3& position) {
    for (const auto& face : m.faces)
        for (const corner& c : face)
            if (near(m.positions.at(c.position), position)) return c.normal;
    // One less than the value of a corner without a normal, so that "no corner lies there" and
    // "the corner there has no normal" do not compare equal.
    return std::numeric_limits<std::size_t>::max() - 1;
}

// Ended by a signal, or by a sanitizer's report, which ends the process with status 1 (bare_calls itself
// never returns 1).
bool crashed(const bare_run& r) {
    // Other statuses are no crash: the rows below take 2 for a file that was refused and 3 for an
    // export that failed, and they test for those themselves.
    return r.result.signal != 0 || r.result.status == 1;
}

// One behaviour seen in what bare_calls leaves behind. A fixture may serve several rows, but the
// behaviour also becomes the name of the test case, so its wording has to differ from row to row.
struct quirk {
    const char* fixture;
    const char* behaviour;  // what the bare library calls still do with it
    const char* answer;     // what answers it
    // True while the behaviour is still there. It gets the failed runs as well, so it must cope
    // with an empty model.
    std::function<bool(const bare_run&)> shows;
};

// all_of and none_of are true for an empty list, so a row built on them first asks that something
// was written. Without that, a run that wrote nothing would pass as proof of the behaviour.
const quirk quirks_the_obj_shows[] = {
    {"normals_multiplied_by_node_matrix",
     "writes a normal multiplied by its node's matrix (length 2 under a scale of 2)",
     "correct_normals_and_winding_of_placed_meshes (scene_mending/node_placement.cpp), its normals",
     [](const bare_run& r) {
         // A unit normal multiplied by a scale of 2 has length 2; one that was normalised after
         // the placement would have length 1 and fail the row.
         return !r.written.normals.empty() &&
                std::all_of(r.written.normals.begin(), r.written.normals.end(),
                            [](const vec3& n) { return std::fabs(length(n) - 2) < 1e-6; });
     }},
    {"mirrored_winding_kept", "keeps the order of a triangle's corners under a mirroring node",
     "correct_normals_and_winding_of_placed_meshes (scene_mending/node_placement.cpp), its winding",
     [](const bare_run& r) {
         return !r.written.faces.empty() &&
                std::all_of(
                    r.written.faces.begin(), r.written.faces.end(), [&](const std::vector<corner>& f) {
                        // Negative means that the order of the corners faces against the written
                        // normal. Mirrored in x, the triangle (0,0,0), (1,0,0), (0,1,0) becomes
                        // (0,0,0), (-1,0,0), (0,1,0), whose winding normal is (0,0,-1), while the
                        // normal (0,0,1) is left as it was: the dot product is -1.
                        return dot(winding_normal(r.written, f), r.written.normals.at(f.at(0).normal)) < 0;
                    });
     }},
    {"normals_generated_in_mesh_space",
     "generates a missing normal in the mesh's space and then multiplies it by the node's matrix",
     "correct_normals_and_winding_of_placed_meshes (scene_mending/node_placement.cpp), "
     "normals generated first",
     [](const bare_run& r) {
         // A normal generated after the placement would have length 1. A length off by more than
         // 0.1, far more than rounding explains, shows that the node's matrix was applied to it
         // afterwards.
         return r.written.normals.size() == 1 && std::fabs(length(r.written.normals[0]) - 1) > 0.1;
     }},
    {"material_names_copied_as_written", "writes a material name with a space as it is",
     "give_materials_unique_plain_names (scene_mending/material_names.cpp)",
     [](const bare_run& r) { return has_line(r.written.mtl, "newmtl glTF Material"); }},
    {"material_names_copied_as_written", "writes two materials of one name under that name",
     "give_materials_unique_plain_names (scene_mending/material_names.cpp)",
     [](const bare_run& r) { return lines_equal_to(r.written.mtl, "newmtl twin") == 2; }},
    {"material_names_copied_as_written", "names a material without a name $Material_INDEX",
     "the $Material_N names in scene_mending/material_names.cpp",
     [](const bare_run& r) { return has_line(r.written.mtl, "newmtl $Material_3"); }},
    {"control_characters_in_names", "copies a newline in a mesh's name into the OBJ",
     "replace_control_characters_in_names (scene_mending/control_characters.cpp)",
     [](const bare_run& r) { return has_line(r.written.obj, "mtllib injected.mtl"); }},
    {"unusable_normals_kept", "writes a normal without direction as it is",
     "replace_unusable_normals (scene_mending/unusable_normals.cpp)",
     [](const bare_run& r) { return has_line(r.written.obj, "vn 0 0 0"); }},
    {"normals_overflow_at_huge_positions",
     "generates normals in single precision, NaN for positions around 1e20",
     "give_normals_where_the_library_would_overflow (scene_mending/overflowing_normals.cpp)",
     [](const bare_run& r) { return r.written.obj.find("nan") != std::string::npos; }},
    {"unshared_vertices_flagged_indexed",
     "fails to export a mesh without normals whose vertices are flagged as shared while no face shares one",
     "skip_needless_vertex_expansion (scene_mending/vertex_expansion.cpp), meshes sharing no vertex",
     [](const bare_run& r) { return r.result.status == 3; }},
    {"near_attributes_joined", "joins vertices whose normals differ by less than 1e-5, and only those",
     "the join's 1e-5 in gltf_input/import_steps.cpp",
     [](const bare_run& r) { return r.written.normals.size() == 2; }},
    {"near_attributes_joined", "numbers positions by value (five vertices at four places give four v lines)",
     "read_model (gltf_input/import_steps.cpp) and skip_needless_vertex_expansion "
     "(scene_mending/vertex_expansion.cpp), which leave the joining to the writer",
     [](const bare_run& r) { return r.written.positions.size() == 4 && r.written.faces.size() == 2; }},
    {"embedded_image_named_by_index", "names an embedded image *0 in the MTL",
     "write_embedded_images (materials/embedded_images.cpp)",
     [](const bare_run& r) { return has_line(r.written.mtl, "map_Kd *0"); }},
    {"image_uris_kept_as_written",
     "copies image URIs into the MTL as written, percent-encoded and leaving the folder",
     "rebase_external_textures (materials/external_textures.cpp)",
     [](const bare_run& r) {
         // Both lines are needed: the first shows that %20 is not decoded, the second that a path
         // out of the folder is kept. The row fails as soon as one of them changes, even if the
         // other half of the answer is still wanted.
         return has_line(r.written.mtl, "map_Kd checker%20tile.png") &&
                has_line(r.written.mtl, "map_Kd ../outside.png");
     }},
    {"morph_targets_left_unexpanded", "aborts exporting a mesh with morph targets",
     "drop_morph_targets (scene_mending/morph_targets.cpp)", crashed},
    {"node_extensions_as_nested_metadata", "aborts copying a node extension's nested metadata",
     "drop_node_metadata (scene_mending/node_metadata.cpp)", crashed},
    {"image_media_type_without_slash", "crashes on an embedded image whose media type has no slash",
     "require_image_media_types_with_a_slash (rewrite/image_media_types.cpp)", crashed},
    {"texture_transform_without_index",
     "asserts on a malformed texture transform of a texture reference without an index",
     "drop_texture_references_without_an_index (gltf_input/rewrite/texture_references.cpp)", crashed},
    {"factor_beyond_its_range_computed_with", "turns a roughness of 1e39 into an infinite shininess",
     "clamp_material_factors (gltf_input/rewrite/material_factors.cpp)",
     [](const bare_run& r) { return has_line(r.written.mtl, "Ns inf"); }},
    {"gltf1_scene_without_root_node",
     "aborts exporting the rootless scene of a glTF 1.0 file without a scene",
     "has_root_node (pipeline.cpp)", crashed},
    {"non_finite_values_written", "folds a finite vertex into a NaN one",
     "has_non_finite_written_values (gltf_input/finite_values.cpp)",
     [](const bare_run& r) {
         // The position indices are compared and not the coordinates, because a written "nan" is
         // read back as 0 here. A triangle whose first and third corners carry one index has lost
         // a vertex.
         return r.written.faces.size() == 1 && r.written.faces[0].size() == 3 &&
                r.written.faces[0][0].position == r.written.faces[0][2].position;
     }},
    {"integer_attributes_copied_unconverted",
     "copies normalised integer texture coordinates into floats unconverted",
     "decode_integer_attributes (gltf_input/rewrite/integer_attributes.cpp)",
     [](const bare_run& r) {
         // The row counts any value other than 0 and 1 in the first two numbers as unconverted.
         // For example, an unsigned byte of 255 stands for 1 when normalised, but copied as it is
         // it becomes 255.
         return std::any_of(
             r.written.texture_coordinates.begin(), r.written.texture_coordinates.end(),
             [](const vec3& t) { return (t[0] != 0 && t[0] != 1) || (t[1] != 0 && t[1] != 1); });
     }},
    {"meshopt_fallback_read", "reads a meshopt-compressed view's fallback bytes instead of decoding it",
     "decode_meshopt_compression (gltf_input/rewrite/meshopt_compression.cpp)",
     [](const bare_run& r) {
         // Positions are numbered by value, so vertices that are all read as the origin leave a
         // single v line. Decoded data with any vertex elsewhere would give more lines or another
         // point.
         return r.result.status == 0 && r.written.positions.size() == 1 &&
                near(r.written.positions[0], {0, 0, 0});
     }},
    {"rotation_read_as_unit", "reads a rotation quaternion as if it were of unit length",
     "normalise_rotations (gltf_input/rewrite/rotations.cpp)",
     [](const bare_run& r) {
         // For example, the quaternion (0, 0, 1, 1) put into the formula for unit quaternions
         // sends (1, 0, 0) to (1 - 2*1*1, 2*1*1, 0) = (-1, 2, 0). Brought to unit length it is a
         // quarter turn about z and gives (0, 1, 0).
         return has_position(r.written, {-1, 2, 0});
     }},
    {"skin_at_bind_pose", "places a skinned mesh at its bind pose by the skinned node's transform",
     "apply_skins_at_rest_pose (gltf_input/rewrite/skins_at_rest_pose.cpp)",
     [](const bare_run& r) {
         // The first point shows the placement by the node, and the absence of the second shows
         // that the joints have not moved the mesh. Asking for both keeps a partly changed
         // placement from passing.
         return has_position(r.written, {10, 0, 0}) && !has_position(r.written, {0, 5, 0});
     }},
    {"skin_without_inverse_bind_matrices", "crashes on a skin without inverse bind matrices",
     "apply_skins_at_rest_pose (gltf_input/rewrite/skins_at_rest_pose.cpp), skins without inverse bind "
     "matrices",
     crashed},
    {"texture_transform_not_written", "leaves KHR_texture_transform out of the texture coordinates",
     "apply_texture_transforms (gltf_input/rewrite/texture_transform.cpp)",
     [](const bare_run& r) {
         // Just the first number of a coordinate is looked at. 0.5 and 1.5 are exact in binary, so
         // they can be compared without a tolerance.
         return r.written.texture_coordinates.size() == 4 &&
                std::none_of(r.written.texture_coordinates.begin(), r.written.texture_coordinates.end(),
                             [](const vec3& t) { return t[0] == 0.5 || t[0] == 1.5; });
     }},
    {"no_scene_refused", "refuses a glTF without a scene", "require_a_scene (gltf_input/rewrite/scenes.cpp)",
     [](const bare_run& r) { return r.result.status == 2; }},
};

// The scene the bare calls' importer reads from a fixture.
struct read_scene {
    // The importer owns the scene and frees it when it is destroyed, so the two are kept together
    // and the pointer must not outlive this object.
    Assimp::Importer importer;
    const aiScene* scene = nullptr;
    explicit read_scene(const std::string& fixture) {
        // Null if the reading fails. The constructor does not report it, so a test has to check
        // the pointer before it uses the scene.
        scene = importer.ReadFile(quirk_fixture(fixture).string(), bare_import_steps);
    }
};

std::size_t mesh_placements(const aiNode& node) {
    // Counts the references from nodes, not the meshes: one mesh used by three nodes counts as 3,
    // though the scene stores it once. Instances turned into nodes would raise this number and
    // leave mMeshes as it was.
    std::size_t count = node.mNumMeshes;
    for (unsigned int c = 0; c < node.mNumChildren; ++c) count += mesh_placements(*node.mChildren[c]);
    return count;
}

bool holds_nested_metadata(const aiNode& node) {
    // A node without metadata has a null pointer here. An entry of type AI_AIMETADATA is itself a
    // set of metadata, which is the nesting looked for; plain values such as strings and numbers
    // do not count.
    if (node.mMetaData != nullptr)
        for (unsigned int k = 0; k < node.mMetaData->mNumProperties; ++k)
            if (node.mMetaData->mValues[k].mType == AI_AIMETADATA) return true;
    for (unsigned int c = 0; c < node.mNumChildren; ++c)
        if (holds_nested_metadata(*node.mChildren[c])) return true;
    return false;
}

struct reading_quirk {
    const char* fixture;
    const char* behaviour;
    const char* answer;
    // Judges the scene in memory instead of a written file. The test checks the pointer first, so
    // the reference refers to a scene that was read.
    std::function<bool(const aiScene&)> shows;
};

// Behaviours of the importer that the bare calls' OBJ cannot show, as the export aborts on the scene.
const reading_quirk quirks_of_the_reading[] = {
    {"default_morph_weights_ignored", "reads the base shape of a mesh whose morph weight is 1",
     "apply_default_morph_weights (gltf_input/rewrite/default_morph_weights.cpp)",
     [](const aiScene& s) {
         // A vertex off the plane z = 0 would mean that the morph target had been applied. The
         // count at the end shows that the target was read and left aside, since a mesh without it
         // would be flat as well.
         const aiMesh& mesh = *s.mMeshes[0];
         for (unsigned int v = 0; v < mesh.mNumVertices; ++v)
             if (mesh.mVertices[v].z != 0) return false;
         return mesh.mNumAnimMeshes == 1;
     }},
    {"gpu_instances_dropped", "places an instanced mesh once and drops its EXT_mesh_gpu_instancing instances",
     "apply_gpu_instancing (gltf_input/rewrite/gpu_instancing.cpp)",
     [](const aiScene& s) { return mesh_placements(*s.mRootNode) == 1; }},
    {"node_extras_read_into_metadata", "reads node extras into nested scene metadata",
     "parse_without_node_payloads (gltf_input/rewrite/node_payloads.cpp)",
     [](const aiScene& s) { return holds_nested_metadata(*s.mRootNode); }},
};

}  // namespace

namespace {

// A case's name: its behaviour ("writes a normal ..." is WritesANormal...), as a fixture can show more
// than one.
template <typename Quirk>
std::string behaviour_name(const testing::TestParamInfo<Quirk>& info) {
    // googletest wants names without spaces and punctuation, and different ones within a suite;
    // camel_case makes them from the sentence.
    return camel_case(info.param.behaviour);
}

// googletest finds this through the namespace of the parameter's type. Without it a failing case
// would be printed as the bytes of the struct.
void PrintTo(const quirk& q, std::ostream* os) {
    *os << q.fixture;
}

void PrintTo(const reading_quirk& q, std::ostream* os) {
    *os << q.fixture;
}

}  // namespace

class TheBareCalls : public testing::TestWithParam<quirk> {};

TEST_P(TheBareCalls, StillWriteWhatTheConverterCorrects) {
    const quirk& q = GetParam();
    // The message is built only if the expectation fails. The fixture is converted anew for each
    // row, even where rows share it, so no row depends on another's run.
    EXPECT_TRUE(q.shows(bare_calls_on(q.fixture))) << retire(q.answer, q.behaviour);
}

// Every row becomes a test of its own, so one lost behaviour does not hide the state of the
// others.
INSTANTIATE_TEST_SUITE_P(LibraryQuirks, TheBareCalls, testing::ValuesIn(quirks_the_obj_shows),
                         behaviour_name<quirk>);

class TheImporter : public testing::TestWithParam<reading_quirk> {};

TEST_P(TheImporter, StillReadsWhatARewriteBeforeItAnswers) {
    const reading_quirk& q = GetParam();
    // Has to stay a named object until the end of the test, as the scene used below belongs to its
    // importer.
    const read_scene read(q.fixture);
    ASSERT_NE(read.scene, nullptr) << read.importer.GetErrorString();
    EXPECT_TRUE(q.shows(*read.scene)) << retire(q.answer, q.behaviour);
}

INSTANTIATE_TEST_SUITE_P(LibraryQuirks, TheImporter, testing::ValuesIn(quirks_of_the_reading),
                         behaviour_name<reading_quirk>);

// The exporter's normals step, which smooth_normals_of copies: positions closer than 1e-4 of the mesh's
// extent are one. The first fold's split corner lies inside that distance, the second's outside.
TEST(LibraryQuirks, TheExportersSmoothNormalsAreTheOnesTheConverterComputes) {
    const std::string answer = "smooth_normals_of (scene_mending/smooth_normals.cpp) and its epsilon";
    const bare_run bare = bare_calls_on("smooth_normals_position_epsilon");
    ASSERT_EQ(bare.result.status, 0);
    const written_model& w = bare.written;
    // Equal normals share one number in the OBJ, so comparing indices tells whether the corners
    // were smoothed together. An extent of 1.7 gives a distance of 1.7e-4: 1e-4 lies inside it and
    // 2.8e-4 outside. normal_at still tells the two positions apart, as its own tolerance is 1e-6.
    EXPECT_EQ(normal_at(w, {1, 0, 0}), normal_at(w, {1, 1e-4, 0}))
        << retire(answer, "takes positions 1e-4 apart in a mesh of extent 1.7 as one");
    EXPECT_NE(normal_at(w, {4, 0, 0}), normal_at(w, {4, 2.8e-4, 0}))
        << retire(answer, "keeps positions 2.8e-4 apart in a mesh of extent 1.7 apart");

    const read_scene read("smooth_normals_position_epsilon");
    ASSERT_NE(read.scene, nullptr);
    // Runs on through the meshes, because the OBJ's faces are read into one list. The comparison
    // relies on the exporter writing the meshes, and the faces within them, in the order of the
    // scene.
    std::size_t face = 0;
    for (unsigned int m = 0; m < read.scene->mNumMeshes; ++m) {
        const aiMesh& mesh = *read.scene->mMeshes[m];
        // With normals in the source the exporter would have none to generate, and the loop would
        // compare something else.
        ASSERT_FALSE(mesh.HasNormals());
        const std::vector<aiVector3D> ours = smooth_normals_of(mesh);
        for (unsigned int f = 0; f < mesh.mNumFaces; ++f, ++face) {
            ASSERT_LT(face, w.faces.size());
            for (unsigned int i = 0; i < mesh.mFaces[f].mNumIndices; ++i) {
                // smooth_normals_of gives one normal per vertex, so the vertex index of the corner
                // picks it. The other side comes from the OBJ by the corner's own normal index and
                // has passed through decimal text, hence the tolerance.
                const aiVector3D& n = ours[mesh.mFaces[f].mIndices[i]];
                EXPECT_TRUE(near(w.normals.at(w.faces[face].at(i).normal), {n.x, n.y, n.z}, 1e-6))
                    << retire(answer, "generates the normals the converter computes for a mesh without them");
            }
        }
    }
}

// read_model reads with the first two of the bare calls' four steps and applies the other two afterwards:
// the same scene, as long as the library runs Triangulate and SortByPType before CalcTangentSpace and
// JoinIdenticalVertices.
TEST(LibraryQuirks, TheImportStepsReadInTwoPartsGiveTheBareCallsOutput) {
    const std::string fixture = "near_attributes_joined";
    const bare_run bare = bare_calls_on(fixture);
    ASSERT_EQ(bare.result.status, 0);

    Assimp::Importer importer;
    ASSERT_NE(
        importer.ReadFile(quirk_fixture(fixture).string(), aiProcess_Triangulate | aiProcess_SortByPType),
        nullptr);
    // Works on the scene that the importer still holds from ReadFile, so both calls have to go to
    // the same importer, in this order. A null result means that a step failed.
    const aiScene* scene =
        importer.ApplyPostProcessing(aiProcess_CalcTangentSpace | aiProcess_JoinIdenticalVertices);
    ASSERT_NE(scene, nullptr);
    scratch_folder work;
    Assimp::Exporter exporter;
    // The name must be out.obj, as in bare_calls_on: the OBJ names its MTL after itself, and
    // another name would make the texts differ. The 0 asks for no further steps at export.
    ASSERT_EQ(exporter.Export(scene, "obj", (work.path() / "out.obj").string(), 0), aiReturn_SUCCESS);
    EXPECT_TRUE(read_bytes(work.path() / "out.obj") == bare.written.obj &&
                read_bytes(work.path() / "out.mtl") == bare.written.mtl)
        << retire("read_model's two parts (gltf_input/import_steps.cpp)",
                  "runs Triangulate and SortByPType before CalcTangentSpace and JoinIdenticalVertices");
}

TEST(LibraryQuirks, TheImporterStillReadsABufferOutsideTheModelsFolder) {
    scratch_folder work;
    fs::create_directory(work.path() / "model");
    // The program runs in the scratch folder and the model lies one level below it, so the URI
    // finds outside.bin only if it is resolved from the model's folder.
    write_bytes(work.path() / "model" / "m.gltf", quad_gltf("../outside.bin"));
    write_bytes(work.path() / "outside.bin", quad_buffer());
    const run_result r = run_program(BARE_CALLS_BINARY, {"model/m.gltf", "out.obj"}, work.path());
    EXPECT_EQ(r.status, 0) << retire("the confinement of model_folder_io (gltf_input/model_folder_io.cpp)",
                                     "reads a buffer URI that leaves the model's folder");
}

#if defined(GLTF2OBJ_FAST_NUMBER_TEXT) || defined(GLTF2OBJ_EXPORT_WITHOUT_SCENE_COPY)
// The exporter's own calls, not only the symbols being there: this test's build counts the calls that
// reach the program's definitions, compiled from the converter's sources.
TEST(LibraryQuirks, TheLibrarysCallsReachTheProgramsNumberTextAndSceneCopy) {
    Assimp::Importer importer;
    ASSERT_NE(
        importer.ReadFile(quirk_fixture("normals_multiplied_by_node_matrix").string(), bare_import_steps),
        nullptr);
    // Takes the scene away from the importer, which would otherwise free it on its own. From here
    // on it belongs to this test, until the exporter's copy takes it over.
    aiScene* scene = importer.GetOrphanedScene();
    // Has to come before the export, as the program's CopyScene can take only a scene that was
    // already offered.
    offer_scene_to_the_exporter(*scene);
#ifdef GLTF2OBJ_FAST_NUMBER_TEXT
    // Set to zero right before the export, so that numbers written earlier in this process are not
    // counted.
    numbers_written_here = 0;
#endif
#ifdef GLTF2OBJ_EXPORT_WITHOUT_SCENE_COPY
    scene_copies_asked_here = 0;
#endif
    Assimp::Exporter exporter;
    const aiExportDataBlob* blob = exporter.ExportToBlob(scene, "obj");
    ASSERT_NE(blob, nullptr);
    // The blob belongs to the exporter, so its bytes are copied into a string. The parsed model
    // gives the number of v and vn lines to expect; a build without the number text does not use
    // it.
    [[maybe_unused]] const written_model written =
        read_written_model(std::string(static_cast<const char*>(blob->data), blob->size), "");

#ifdef GLTF2OBJ_FAST_NUMBER_TEXT
    // three numbers per v and vn line, and the face indices
    EXPECT_GE(numbers_written_here, 3 * (written.positions.size() + written.normals.size()) + 6)
        << retire("library_overrides/fast_number_text.cpp",
                  "writes the exporter's numbers through std::ostream's _M_insert members");
#endif
#ifdef GLTF2OBJ_EXPORT_WITHOUT_SCENE_COPY
    EXPECT_EQ(scene_copies_asked_here, 1u)
        << retire("library_overrides/exporter_scene_copy.cpp", "copies the scene once in Exporter::Export");
    // Null means that the copy took the scene, and with it the duty to free it, so this branch
    // does not delete `scene`. If it was not taken it comes back here and is deleted below, which
    // is why the check is an EXPECT that lets the test go on.
    aiScene* not_taken = take_offered_scene(scene);
    EXPECT_EQ(not_taken, nullptr) << "the exporter's scene copy did not reach the program's CopyScene";
    delete not_taken;
#else
    // In this build nothing takes the scene over, so the test still owns it.
    delete scene;
#endif
}
#endif

// mimalloc reserves a 32 MiB segment for a thread's first allocation, answered by
// src/driver/allocator_start_posix.cpp: with 16 MiB of address space left under the limit, even a one-byte
// malloc in a new thread fails, where the C library's allocator would have served it.
TEST(LibraryQuirks, TheAllocatorsFirstAllocationInAThreadNeedsAWholeSegment) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator stands in for the program's";
#endif
    // The limit on address space holds for a whole process, so it is set in a child, where it
    // cannot starve the tests that follow. The child leaves through _exit, which runs none of the
    // exit handlers and flushes none of the buffers it inherited.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::ifstream statm("/proc/self/statm");
        rlim_t pages_in_use = 0;
        // The first number in statm is the size of the address space in pages, the quantity that
        // RLIMIT_AS limits.
        statm >> pages_in_use;
        const rlim_t in_use = pages_in_use * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
        // 16 << 20 is 16,777,216 bytes, half of a 32 MiB segment. The stack of the new thread
        // comes out of the same room: one of 8 MiB, a common default, still fits, and a segment
        // does not.
        const rlimit limit{in_use + (rlim_t{16} << 20), RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
        // Starts as an address that is not null, so that only a malloc that really returned null
        // can look like a failed one.
        void* allocated = &pages_in_use;
        try {
            // The main thread has allocated before, so a new thread is needed to see a first
            // allocation. join() makes sure that the result is there before it is read.
            std::thread([&allocated] { allocated = std::malloc(1); }).join();
        } catch (...) {
            _exit(4);  // the thread itself could not start: the test shows nothing
        }
        // 0 says that the behaviour is still there and 1 that the byte was served. With 3 for a
        // limit that could not be set and 4 for a thread that did not start, the status in a
        // failure tells which case it was.
        _exit(allocated == nullptr ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal has no exit status to read, so this has to hold before WEXITSTATUS
    // is used.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "this mimalloc serves a first allocation without a 32 MiB reservation: retire the allocator start "
           "check (allocator_start_posix.cpp)";
}
