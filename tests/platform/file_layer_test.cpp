// The file layer every platform provides: names taken apart as the platform reads them, and files opened
// confined to a folder.
#include "platform/confined_open.hpp"
#include "platform/file_paths.hpp"
#include "scratch.hpp"

#include <gtest/gtest.h>

// Checks two layers of path handling against fixed expectations. The first tests are pure string
// work: a path goes in and its prefix, folder and file name, or an image's path relative to the
// output, come out without touching a file. The later ones build a small tree in a scratch folder,
// open its model folder once, and pass that open folder to each confined lookup. Table-driven
// cases feed one test body through googletest parameters, and their labels become the test names.
struct name_parts {
    const char* label;
    const char* path;
    const char* prefix;
    const char* folder;
    const char* file;
};

// googletest finds this overload by argument type and shows the path in failure messages instead
// of the struct's raw bytes.
void PrintTo(const name_parts& parts, std::ostream* out) {
    *out << parts.path;
}

class FilePaths : public ::testing::TestWithParam<name_parts> {};

TEST_P(FilePaths, TakesANameApart) {
    const name_parts& parts = GetParam();
    // The prefix keeps its trailing separator, so prefix plus file name gives the path back:
    // "out/models/" + "m.obj". The folder drops it, and is "." for a bare name so that it can
    // still be opened.
    EXPECT_EQ(folder_prefix_of(parts.path), parts.prefix);
    EXPECT_EQ(folder_of(parts.path), parts.folder);
    EXPECT_EQ(file_name_of(parts.path), parts.file);
}

INSTANTIATE_TEST_SUITE_P(Names, FilePaths,
                         ::testing::Values(name_parts{"InFolders", "out/models/m.obj", "out/models/", "out/models", "m.obj"},
                                           name_parts{"Bare", "m.obj", "", ".", "m.obj"},
                                           name_parts{"FolderOnly", "out/", "out/", "out", ""}),
                         [](const ::testing::TestParamInfo<name_parts>& name) { return std::string(name.param.label); });

TEST(FilePaths, ImageNamedFromTheOutputsFolder) {
    // The image is relative to the model, so it lies at models/textures/a.png; from out/ that is
    // one level up, hence the leading "../".
    EXPECT_EQ(relative_to_output("models/m.gltf", "textures/a.png", "out/m.obj"), "../models/textures/a.png");
    EXPECT_EQ(relative_to_output("m.gltf", "a.png", "m.obj"), "a.png");
    // models/../shared/a.png folds to shared/a.png, and an output in the current folder needs no
    // step up.
    EXPECT_EQ(relative_to_output("models/m.gltf", "../shared/a.png", "m.obj"), "shared/a.png");
}

// Puts outside.bin next to the model folder rather than in it, so a refused escape is aimed at a
// file that exists.
class ConfinedOpen : public scratch {
protected:
    void SetUp() override {
        scratch::SetUp();
        fs::create_directories(folder() / "model" / "textures");
        write(folder() / "model" / "m.bin", "0123456789");
        write(folder() / "model" / "textures" / "a.png", "png");
        write(folder() / "outside.bin", "secret");
        model_folder_ = open_folder_of(path("model/m.gltf"));
        // A fatal failure here makes googletest skip the test body, so no test runs on an unopened
        // folder.
        ASSERT_TRUE(model_folder_.is_open());
    }
    opened_file model_folder_;
};

TEST_F(ConfinedOpen, ReadsAFileBeneathTheFolder) {
    const opened_file file = open_regular_file_beneath(model_folder_, "m.bin");
    ASSERT_TRUE(file.is_open());
    EXPECT_EQ(size_of(file), 10u);
    char bytes[4] = {};
    // Offset 6 of 10 bytes leaves exactly four, 6 to 9; the buffer then has no terminator, hence
    // the explicit length below.
    EXPECT_EQ(read_at(file, bytes, sizeof bytes, 6), 4u);
    EXPECT_EQ(std::string(bytes, 4), "6789");
    EXPECT_EQ(read_at(file, bytes, sizeof bytes, 10), 0u);  // the end
}

struct beneath_case {
    const char* label;
    const char* relative;
    bool opens;
    file_kind kind;
};

void PrintTo(const beneath_case& c, std::ostream* out) {
    *out << c.relative;
}

// WithParamInterface adds only the parameter; TestWithParam would bring in a second testing::Test
// base beside the fixture's.
class ConfinedNames : public ConfinedOpen, public ::testing::WithParamInterface<beneath_case> {};

// A way out of the folder is refused however it is spelled, and only a regular file opens.
TEST_P(ConfinedNames, OpensOnlyRegularFilesBeneathTheFolder) {
    const beneath_case& c = GetParam();
    EXPECT_EQ(open_regular_file_beneath(model_folder_, c.relative).is_open(), c.opens);
    // A name that leads outside yields unknown, even though outside.bin exists, while ".." that
    // stays inside is followed normally.
    EXPECT_EQ(kind_beneath(model_folder_, c.relative), c.kind);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ConfinedNames,
    ::testing::Values(beneath_case{"InASubfolder", "textures/a.png", true, file_kind::regular},
                      beneath_case{"BackUpInside", "textures/../m.bin", true, file_kind::regular},
                      beneath_case{"Missing", "missing.bin", false, file_kind::missing},
                      beneath_case{"Folder", "textures", false, file_kind::other},
                      beneath_case{"WayOut", "../outside.bin", false, file_kind::unknown},
                      beneath_case{"WayOutThroughASubfolder", "textures/../../outside.bin", false, file_kind::unknown}),
    [](const ::testing::TestParamInfo<beneath_case>& name) { return std::string(name.param.label); });

TEST_F(ConfinedOpen, RefusesAnAbsoluteName) {
    EXPECT_FALSE(open_regular_file_beneath(model_folder_, path("outside.bin")).is_open());
}

TEST_F(ConfinedOpen, TellsFilesApartWhateverNameLedToThem) {
    const auto bin = identity_of(open_regular_file_beneath(model_folder_, "m.bin"));
    const auto same = identity_of(open_regular_file(path("model/textures/../m.bin")));
    const auto other = identity_of(open_regular_file_beneath(model_folder_, "textures/a.png"));
    // The identities are optional, so all must be present before they are dereferenced below.
    ASSERT_TRUE(bin && same && other);
    EXPECT_EQ(*bin, *same);
    EXPECT_FALSE(*bin == *other);
    EXPECT_EQ(status_of(path("model/m.bin")).identity, bin);
    EXPECT_EQ(status_of(path("model/textures")).kind, file_kind::other);
    EXPECT_EQ(status_of(path("model/none")).kind, file_kind::missing);
}

TEST_F(ConfinedOpen, OpensOnlyRegularFilesByName) {
    EXPECT_TRUE(open_regular_file(path("outside.bin")).is_open());
    EXPECT_FALSE(open_regular_file(path("model")).is_open());
    EXPECT_FALSE(open_regular_file(path("none")).is_open());
}
