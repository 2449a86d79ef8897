// What the program guarantees whatever the library and the file system do: no crash reaches the user,
// the output appears whole or not at all, and a model reads only files inside its own folder.
#include "gltf_input/model_folder_io.hpp"
#include "gltf_text.hpp"
#include "messages.hpp"
#include "run_binary.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

namespace msg = gltf2obj_messages;

namespace {

// How many processes have `folder` as their working folder.
int processes_working_in(const fs::path& folder) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        // An entry without a readable cwd link (a non-process name, a process that has just ended,
        // one owned by someone else) sets error and yields an empty path, so it is skipped instead
        // of throwing. The match compares path text, so folder must be absolute and free of links,
        // as the kernel reports it.
        std::error_code error;
        if (fs::read_symlink(entry.path() / "cwd", error) == folder) ++count;
    }
    return count;
}

}  // namespace

TEST(PercentDecoding, DecodesEscapesAndKeepsEverythingElse) {
    EXPECT_EQ(percent_decoded("Unicode%20Binary.bin"), "Unicode Binary.bin");
    EXPECT_EQ(percent_decoded("%E6%A8%A1.bin"), "\xE6\xA8\xA1.bin");
    EXPECT_EQ(percent_decoded("%2e%2E/x"), "../x");  // decoded, then confined like any other name
    // A percent sign not followed by two hex digits stays as it is. Here ".b" follows it; in the
    // next two cases the digits run out after "2", or "zz" is not hex.
    EXPECT_EQ(percent_decoded("100%.bin"), "100%.bin");
    EXPECT_EQ(percent_decoded("a%2"), "a%2");
    EXPECT_EQ(percent_decoded("a%zz"), "a%zz");
}

TEST(Isolation, DeepSceneConverts) {
    // Thousands of levels overflow the default stack inside the importer; a legitimate scene must convert.
    scratch_folder work;
    write_bytes(work.path() / "deep.gltf", quad_gltf(data_uri(quad_buffer()), deep_chain_nodes(20000)));
    expect_outcome(convert("deep.gltf", "deep.obj", work.path()), msg::export_succeeded, 0);
    // Comparing the whole folder, not just looking for the two outputs, also catches a temporary
    // file left behind.
    EXPECT_EQ(files_in(work.path()), (std::set<std::string>{"deep.gltf", "deep.obj", "deep.mtl"}));
}

TEST(Isolation, StopRequestLeavesNoFileBehind) {
    // A conversion that takes seconds, stopped early: the run ends by the signal, with nothing new in the
    // output folder and the old output untouched.
    scratch_folder work;
    write_grid_model(work.path().string(), "grid", 700);
    write_bytes(work.path() / "grid.obj", "old obj\n");
    // Taken once the model and the old output are in place and before the fork, so any difference
    // later comes from the conversion.
    const std::set<std::string> before = files_in(work.path());
    const pid_t converter = fork();
    ASSERT_GE(converter, 0);
    if (converter == 0) {
        const int null = open("/dev/null", O_WRONLY);
        // Silences only standard output; error messages still reach the test log.
        dup2(null, 1);
        if (chdir(work.path().c_str()) == 0)
            execl(GLTF2OBJ_BINARY, GLTF2OBJ_BINARY, "--ImportFile", "grid.gltf", "--ExportFile", "grid.obj",
                  nullptr);
        // Reached only if chdir or execl failed. _exit skips destructors and inherited stdio
        // buffers, so the child neither cleans up the parent's objects nor goes on as a second
        // test runner.
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The pid cannot have been reused, even if the converter has already ended, because it is not
    // reaped until waitpid.
    kill(converter, SIGTERM);
    int status = 0;
    waitpid(converter, &status, 0);
    // A normal exit also lands here, whether the model converted too quickly or the child left
    // with 127, so the checks below never pass without a real interruption.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the conversion ended before it was stopped";
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    // Child processes inherit the working folder, which is how a survivor is found. There is no
    // grace period: helpers must be gone by the time the converter itself has ended.
    EXPECT_EQ(processes_working_in(work.path()), 0) << "the library's process outlived the run";
    EXPECT_EQ(files_in(work.path()), before);
    EXPECT_EQ(read_bytes(work.path() / "grid.obj"), "old obj\n");
}

TEST(StagedOutput, UnwritableMaterialFileKeepsTheOldObj) {
    scratch_folder work;
    write_bytes(work.path() / "m.obj", "old obj\n");
    // A directory under that name blocks a regular file even for root, which a permission bit
    // would not.
    fs::create_directory(work.path() / "m.mtl");  // the .mtl cannot be put in place
    expect_outcome(convert(source_path("examples/cube/cube.gltf").string(), "m.obj", work.path()),
                   msg::export_failed, 3);
    EXPECT_EQ(files_in(work.path()), (std::set<std::string>{"m.obj", "m.mtl"}));
    EXPECT_EQ(read_bytes(work.path() / "m.obj"), "old obj\n");
}

TEST(StagedOutput, UnwritableFolderLeavesNothing) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    scratch_folder work;
    fs::create_directory(work.path() / "locked");
    // Without write permission no entry can be created, while read and execute still let files_in
    // list the folder below.
    fs::permissions(work.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    expect_outcome(convert(source_path("examples/cube/cube.gltf").string(), "locked/m.obj", work.path()),
                   msg::export_failed, 3);
    EXPECT_TRUE(files_in(work.path() / "locked").empty());
}

TEST(StagedOutput, NewFilesGetTheUsualPermissions) {
    scratch_folder work;
    // The mask is process-wide and inherited by the converter, so it is put back straight after
    // the run, before any check can leave the test.
    const mode_t previous = umask(027);
    const run_result r = convert(source_path("examples/cube/cube.gltf").string(), "m.obj", work.path());
    umask(previous);
    expect_outcome(r, msg::export_succeeded, 0);
    for (const char* name : {"m.obj", "m.mtl"}) {
        struct stat info {};
        ASSERT_EQ(stat((work.path() / name).c_str(), &info), 0);
        // 0777 drops the file type bits. The usual creation mode 0666 with mask 027 gives 0640; a
        // private temporary file moved into place with mode 0600 would fail here.
        EXPECT_EQ(info.st_mode & 0777, 0640u) << name;
    }
}

TEST(StagedOutput, FullDiskIsAFailureAndKeepsTheOldOutput) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system to fill needs root";
    scratch_folder work;
    const fs::path disk = work.path() / "disk";
    fs::create_directory(disk);
    // Root inside a container may still lack the right to mount.
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    write_bytes(disk / "m.obj", "old obj\n");
    {
        // Fill what is left, so that the next byte written fails.
        std::ofstream filler(disk / "filler", std::ios::binary);
        // With 4 KiB pages, 64k holds 16 blocks and m.obj takes one, so at most 15 fit. Flushing
        // each block makes the full disk show in the stream state, which ends the loop.
        const std::string block(4096, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) filler.flush();
    }
    const run_result r = convert(source_path("examples/cube/cube.gltf").string(), "disk/m.obj", work.path());
    // Everything needed from the disk is read before umount, because its contents vanish with it.
    // The checks come last so that none can leave the mount behind.
    const std::set<std::string> left = files_in(disk);
    const std::string old = read_bytes(disk / "m.obj");
    umount(disk.c_str());
    expect_outcome(r, msg::export_failed, 3);
    EXPECT_EQ(left, (std::set<std::string>{"m.obj", "filler"}));
    EXPECT_EQ(old, "old obj\n");
}

TEST(ModelFolder, ReferencesOutsideTheFolderAreNotRead) {
    struct row {
        const char* name;
        std::string uri;
    };
    // Each row's buffer would be a valid quad if it were read.
    const row rows[] = {
        {"ParentFolder", "../outside.bin"},
        {"AbsolutePath", "OUTSIDE"},  // replaced by the absolute path of outside.bin
        {"LinkLeavingTheFolder", "link.bin"},
        {"PercentEncodedTraversal", "%2E%2E/outside.bin"},
        {"Folder", "sub"},
        {"Fifo", "fifo.bin"},
        {"Device", "/dev/zero"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        scratch_folder work;
        const fs::path model_folder = work.path() / "model";
        fs::create_directories(model_folder / "sub");
        write_bytes(work.path() / "outside.bin", quad_buffer());
        fs::create_symlink(work.path() / "outside.bin", model_folder / "link.bin");
        // Opening a FIFO for reading normally blocks until a writer appears, and none does here,
        // so the converter has to refuse it without waiting. /dev/zero is the opposite case:
        // reading it never reaches an end.
        ASSERT_EQ(mkfifo((model_folder / "fifo.bin").c_str(), 0600), 0);
        // The scratch folder differs for each row, so the absolute path is known only here.
        const std::string uri = r.uri == "OUTSIDE" ? (work.path() / "outside.bin").string() : r.uri;
        write_bytes(model_folder / "m.gltf", quad_gltf(uri));
        expect_outcome(convert("model/m.gltf", "m.obj", work.path()), msg::import_failed, 2);
        EXPECT_EQ(files_in(work.path()), (std::set<std::string>{"model", "outside.bin"}));
    }
}

TEST(ModelFolder, ReferencesInsideTheFolderAreRead) {
    struct row {
        const char* name;
        std::string uri;
        std::string file;  // where the buffer is, inside the model's folder
    };
    const row rows[] = {
        {"SameFolder", "quad.bin", "quad.bin"},
        {"Subfolder", "sub/quad.bin", "sub/quad.bin"},
        {"DotSegmentsThatStayInside", "sub/../quad.bin", "quad.bin"},
        {"PercentEncodedName", "my%20quad.bin", "my quad.bin"},
        {"PercentEncodedUtf8Name", "%E6%A8%A1.bin", "\xE6\xA8\xA1.bin"},
        {"LinkInsideTheFolder", "link.bin", "quad.bin"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        scratch_folder work;
        const fs::path model_folder = work.path() / "model";
        // "sub" must exist in every row, since the file system resolves "sub/../quad.bin" through
        // it.
        fs::create_directories(model_folder / "sub");
        write_bytes(model_folder / r.file, quad_buffer());
        // The target is relative to the link's own folder. In rows that store the buffer elsewhere
        // the link dangles, which does not matter because their uri does not use it.
        fs::create_symlink("quad.bin", model_folder / "link.bin");
        write_bytes(model_folder / "m.gltf", quad_gltf(r.uri));
        expect_outcome(convert("model/m.gltf", "m.obj", work.path()), msg::export_succeeded, 0);
    }
}

TEST(ModelFolder, ModelReachedThroughALinkIsOpenedAsNamed) {
    scratch_folder work;
    fs::create_directory(work.path() / "real");
    write_bytes(work.path() / "real" / "m.gltf", quad_gltf("quad.bin"));
    write_bytes(work.path() / "real" / "quad.bin", quad_buffer());
    // The buffer's resolved path lies under "real" although the model was named through "linked",
    // so confinement must compare both in the same form or this valid model would be refused.
    fs::create_directory_symlink("real", work.path() / "linked");
    expect_outcome(convert("linked/m.gltf", "m.obj", work.path()), msg::export_succeeded, 0);
}
