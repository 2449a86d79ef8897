// Models written by other people: real-world valid models, and malformed or hostile files.
#include "messages.hpp"
#include "run_binary.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace msg = gltf2obj_messages;

namespace {

const fs::path testdata = GLTF2OBJ_TESTDATA;

std::vector<fs::path> gltf_files_under(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".gltf") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Every run ends with one of these lines, its status, and exactly these files in the output folder.
void expect_defined_end(const run_result& r, const fs::path& work) {
    static const std::map<int, std::string> line_of_status{
        {0, std::string(msg::export_succeeded) + "\n"},
        {2, std::string(msg::import_failed) + "\n"},
        {3, std::string(msg::export_failed) + "\n"},
    };
    EXPECT_EQ(r.signal, 0);
    ASSERT_EQ(line_of_status.count(r.status), 1u) << "status " << r.status;
    EXPECT_EQ(r.out, line_of_status.at(r.status));
    EXPECT_EQ(r.err, "");
    const std::set<std::string> expected =
        r.status == 0 ? std::set<std::string>{"m.obj", "m.mtl"} : std::set<std::string>{};
    EXPECT_EQ(files_in(work), expected);
}

}  // namespace

TEST(ThirdPartyModels, ConvertLikeTheBareLibraryCalls) {
    for (const char* name : {"Duck", "BoxVertexColors", "CesiumMilkTruck"}) {
        SCOPED_TRACE(name);
        const fs::path model = testdata / "valid" / name / (std::string(name) + ".gltf");
        scratch_folder ours, bare;
        const run_result r = run_gltf2obj({"--ImportFile", model.string(), "--ExportFile", "m.obj"}, ours.path());
        EXPECT_EQ(r.out, std::string(msg::export_succeeded) + "\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        ASSERT_EQ(run_program(BARE_CALLS_BINARY, {model.string(), "m.obj"}, bare.path()).status, 0);
        ASSERT_EQ(files_in(ours.path()), (std::set<std::string>{"m.obj", "m.mtl"}));
        ASSERT_EQ(files_in(bare.path()), files_in(ours.path()));
        for (const char* file : {"m.obj", "m.mtl"})
            EXPECT_TRUE(read_bytes(ours.path() / file) == read_bytes(bare.path() / file)) << file << " differs";
    }
}

TEST(ThirdPartyModels, EveryMalformedOrHostileFileEndsWithADefinedResult) {
    for (const fs::path& model : gltf_files_under(testdata / "invalid")) {
        SCOPED_TRACE(model.string());
        scratch_folder work;
        expect_defined_end(run_gltf2obj({"--ImportFile", model.string(), "--ExportFile", "m.obj"}, work.path()),
                           work.path());
    }
}

TEST(ThirdPartyModels, HostileReferencesAreNotRead) {
    for (const char* name : {"traversal_parent_dirs.gltf", "absolute_path.gltf", "file_uri.gltf"}) {
        SCOPED_TRACE(name);
        scratch_folder work;
        const fs::path model = testdata / "invalid" / "hostile" / name;
        const run_result r = run_gltf2obj({"--ImportFile", model.string(), "--ExportFile", "m.obj"}, work.path());
        EXPECT_EQ(r.out, std::string(msg::import_failed) + "\n");
        EXPECT_EQ(r.status, 2);
    }
}
