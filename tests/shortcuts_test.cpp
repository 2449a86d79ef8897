// The converter's two shortcuts (numbers written with std::to_chars, models with normals read without
// tangents and joins) change no byte: every valid third-party model converts to the same files as with
// the converter built without them, which writes numbers through the runtime's printf and always reads
// with the full 0x800B.
#include "run_binary.hpp"

#include <gtest/gtest.h>

namespace {

const fs::path testdata = GLTF2OBJ_TESTDATA;

fs::path gltf_file_in(const fs::path& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".gltf") return entry.path();
    return {};
}

}  // namespace

TEST(Shortcuts, EveryValidModelConvertsToTheSameBytesWithoutThem) {
    for (const auto& entry : fs::directory_iterator(testdata / "valid")) {
        SCOPED_TRACE(entry.path().filename().string());
        const fs::path model = gltf_file_in(entry.path());
        scratch_folder with, without;
        const std::vector<std::string> args{"--ImportFile", model.string(), "--ExportFile", "out.obj"};
        const run_result ours = run_gltf2obj(args, with.path());
        const run_result reference = run_program(GLTF2OBJ_WITHOUT_SHORTCUTS_BINARY, args, without.path());
        EXPECT_EQ(ours.out, reference.out);
        EXPECT_EQ(ours.status, reference.status);
        ASSERT_EQ(files_in(with.path()), files_in(without.path()));
        for (const std::string& file : files_in(with.path()))
            EXPECT_TRUE(read_bytes(with.path() / file) == read_bytes(without.path() / file))
                << file << " differs";
    }
}
