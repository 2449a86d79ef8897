// The converter's two shortcuts (numbers written with std::to_chars, models read without tangents and
// joins where those cannot change the OBJ) change no byte: every valid third-party model converts to the
// same files as with the converter built without them, which writes numbers through the runtime's printf
// and always reads with the full 0x800B. One test per model, so that each has its own time limit.
#include "run_binary.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace {

const fs::path testdata = GLTF2OBJ_TESTDATA;

std::vector<std::string> valid_model_folders() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(testdata / "valid"))
        if (entry.is_directory()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

fs::path gltf_file_in(const fs::path& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".gltf") return entry.path();
    return {};
}

std::string test_name_of(const testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

class Shortcuts : public testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(Shortcuts, ModelConvertsToTheSameBytesWithoutThem) {
    if (too_slow_for_this_build(GetParam())) GTEST_SKIP() << "minutes to convert in this build";
    const fs::path model = gltf_file_in(testdata / "valid" / GetParam());
    ASSERT_FALSE(model.empty());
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

INSTANTIATE_TEST_SUITE_P(ValidModels, Shortcuts, testing::ValuesIn(valid_model_folders()), test_name_of);
