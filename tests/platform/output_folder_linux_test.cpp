// The output's folder is opened once when the run begins: a folder renamed, or replaced by another or by
// a link, between the staging and the commit does not send the files elsewhere.
#include "output/commit.hpp"
#include "output/staged_output.hpp"
#include "scratch.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

class OutputFolder : public scratch {};

TEST_F(OutputFolder, FolderReplacedMeanwhileIsNotWritten) {
    fs::create_directories(folder() / "out");
    fs::create_directories(folder() / "elsewhere");
    const std::string obj = path("out/m.obj");
    const opened_file output_folder = open_output_folder_of(obj);
    std::vector<staged_file> files;
    opened_file written;
    ASSERT_TRUE(make_staged_file(output_folder.get(), obj, true, {}, 0,
                                 [&](const staged_file& file) { files.push_back(file); }, written));
    ASSERT_EQ(::write(written.get(), "v\n", 2), 2);
    written = opened_file();
    // The folder moves away and a link to another takes its name.
    fs::rename(folder() / "out", folder() / "moved");
    fs::create_directory_symlink(folder() / "elsewhere", folder() / "out");
    EXPECT_TRUE(commit_staged_files(files));
    discard_staged_files(files);
    EXPECT_EQ(read(folder() / "moved" / "m.obj"), "v\n");
    EXPECT_TRUE(names_in(folder() / "elsewhere").empty());
    EXPECT_EQ(names_in(folder() / "moved"), std::set<std::string>{"m.obj"});
}
