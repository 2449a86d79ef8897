// The exporter's files as every platform stages and commits them: written to temporary files, put in
// place as one set only when each was written whole, and nothing temporary left either way.
#include "output/commit.hpp"
#include "output/staged_output.hpp"
#include "scratch.hpp"

#include <assimp/IOStream.hpp>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The two sides of an export in one process: the exporter writing through staged_output_io, and the
// converter making the files (as its output requests do) and committing them.
class staged_export {
public:
    explicit staged_export(const std::string& out_filename)
        : folder_(open_output_folder_of(out_filename)), io_([this](const std::string& target, bool may_replace) {
              opened_file written;
              make_staged_file(folder_.get(), target, may_replace, kept_, static_cast<unsigned int>(files_.size()),
                               [this](const staged_file& file) { files_.push_back(file); }, written);
              return written;
          }) {}

    void keep_untouched(std::set<file_identity> files) {
        kept_ = files;
        io_.keep_untouched(std::move(files));
    }
    // Writes `bytes` as the exporter does; false when the file could not be opened.
    bool write(const std::string& path, const std::string& bytes, const char* mode = "wb") {
        Assimp::IOStream* stream = io_.Open(path.c_str(), mode);
        if (stream == nullptr) return false;
        const bool written = stream->Write(bytes.data(), 1, bytes.size()) == bytes.size();
        io_.Close(stream);
        return written;
    }
    // The converter's end of the run: commit when every file was written whole, then remove what is left.
    bool commit() {
        const bool committed = io_.sync_and_close() && commit_staged_files(files_);
        discard_staged_files(files_);
        return committed;
    }
    const std::vector<staged_file>& files() const { return files_; }

private:
    opened_file folder_;
    std::set<file_identity> kept_;
    std::vector<staged_file> files_;
    staged_output_io io_;
};

}  // namespace

class StagedOutput : public scratch {};

TEST_F(StagedOutput, NewFilesAppearWholeAndNothingTemporaryStays) {
    staged_export run(path("m.obj"));
    ASSERT_TRUE(run.write(path("m.obj"), "v 0 0 0\n"));
    ASSERT_TRUE(run.write(path("m.mtl"), "newmtl a\n"));
    ASSERT_EQ(run.files().size(), 2u);
    EXPECT_TRUE(run.commit());
    EXPECT_EQ(read(folder() / "m.obj"), "v 0 0 0\n");
    EXPECT_EQ(read(folder() / "m.mtl"), "newmtl a\n");
    EXPECT_EQ(names_in(folder()), (std::set<std::string>{"m.mtl", "m.obj"}));
}

TEST_F(StagedOutput, ReplacesTheOldFiles) {
    write(folder() / "m.obj", "old obj");
    staged_export run(path("m.obj"));
    ASSERT_TRUE(run.write(path("m.obj"), "new obj"));
    EXPECT_TRUE(run.commit());
    EXPECT_EQ(read(folder() / "m.obj"), "new obj");
    EXPECT_EQ(names_in(folder()), std::set<std::string>{"m.obj"});
}

// The set is whole or not there: one target that cannot be replaced leaves every old file as it was.
TEST_F(StagedOutput, OneTargetThatCannotBeReplacedKeepsEveryOldFile) {
    write(folder() / "m.obj", "old obj");
    staged_export run(path("m.obj"));
    ASSERT_TRUE(run.write(path("m.obj"), "new obj"));
    ASSERT_TRUE(run.write(path("m.mtl"), "new mtl"));
    fs::create_directory(folder() / "m.mtl");  // took the name meanwhile
    EXPECT_FALSE(run.commit());
    EXPECT_EQ(read(folder() / "m.obj"), "old obj");
    EXPECT_TRUE(fs::is_directory(folder() / "m.mtl"));
    EXPECT_EQ(names_in(folder()), (std::set<std::string>{"m.mtl", "m.obj"}));
}

// "wbx", as for fopen: a file that took the free name before the commit stays.
TEST_F(StagedOutput, ExclusiveFileLeavesANameTakenMeanwhile) {
    staged_export run(path("m.obj"));
    ASSERT_TRUE(run.write(path("m.obj"), "new obj", "wbx"));
    write(folder() / "m.obj", "someone else's");
    EXPECT_FALSE(run.commit());
    EXPECT_EQ(read(folder() / "m.obj"), "someone else's");
    EXPECT_EQ(names_in(folder()), std::set<std::string>{"m.obj"});
}

TEST_F(StagedOutput, NeverWritesTheModelsOwnFiles) {
    write(folder() / "m.bin", "model data");
    staged_export run(path("m.obj"));
    const auto model_file = identity_of(open_regular_file(path("m.bin")));
    ASSERT_TRUE(model_file);
    run.keep_untouched({*model_file});
    EXPECT_FALSE(run.write(path("m.bin"), "overwritten"));
    EXPECT_TRUE(run.files().empty());
    EXPECT_FALSE(run.commit());  // an export that could not open a file failed
    EXPECT_EQ(read(folder() / "m.bin"), "model data");
}

TEST_F(StagedOutput, RefusesToReadOrToWriteIntoAFolder) {
    fs::create_directory(folder() / "m.mtl");
    staged_export run(path("m.obj"));
    EXPECT_FALSE(run.write(path("m.obj"), "", "rb"));
    EXPECT_FALSE(run.write(path("m.mtl"), "newmtl a\n"));
    EXPECT_FALSE(run.commit());
    EXPECT_EQ(names_in(folder()), std::set<std::string>{"m.mtl"});
}
