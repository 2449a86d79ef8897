// The child process that runs the library: whatever the library does there, the caller learns how far it
// got and which temporary files may exist.
#include "isolation/isolated_job_linux.hpp"
#include "output/commit.hpp"
#include "run_binary.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <thread>

namespace {

// Stages one real file the way the exporter does: the converter makes it, the library's process writes it.
void stage_file(const library_progress& progress, const fs::path& folder) {
    const opened_file file = progress.make_output_file((folder / "m.obj").string(), true);
    ASSERT_TRUE(file.is_open());
    ASSERT_EQ(write(file.get(), "partial", 7), 7);
}

library_scope scope_in(const fs::path& folder) {
    return {(folder / "m.gltf").string(), (folder / "m.obj").string()};
}

}  // namespace

TEST(IsolatedRun, ReportsHowFarTheLibraryGot) {
    scratch_folder work;
    const fs::path folder = work.path();
    struct row {
        const char* name;
        library_job job;
        bool imported;
        aiReturn result;
        std::size_t staged_files;
    };
    const row rows[] = {
        {"Success",
         [&](const library_progress& p) -> std::optional<aiReturn> {
             p.imported();
             stage_file(p, folder);
             return aiReturn_SUCCESS;
         },
         true, aiReturn_SUCCESS, 1},
        {"ImportFailed", [](const library_progress&) -> std::optional<aiReturn> { return std::nullopt; },
         false, aiReturn_FAILURE, 0},
        {"ExportFailed",
         [](const library_progress& p) -> std::optional<aiReturn> {
             p.imported();
             return aiReturn_OUTOFMEMORY;
         },
         true, aiReturn_OUTOFMEMORY, 0},
        {"AbortWhileReading", [](const library_progress&) -> std::optional<aiReturn> { std::abort(); }, false,
         aiReturn_FAILURE, 0},
        {"SegfaultWhileWriting",
         [&](const library_progress& p) -> std::optional<aiReturn> {
             p.imported();
             stage_file(p, folder);
             std::raise(SIGSEGV);
             return aiReturn_SUCCESS;
         },
         true, aiReturn_FAILURE, 1},
        {"ExitWithoutAResult",
         [](const library_progress& p) -> std::optional<aiReturn> {
             p.imported();
             std::exit(0);
         },
         true, aiReturn_FAILURE, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const library_run run = run_isolated(r.job, scope_in(folder));
        EXPECT_EQ(run.imported, r.imported);
        EXPECT_EQ(run.export_result, r.result);
        EXPECT_FALSE(run.timed_out);  // a crash or an early end is no time limit
        ASSERT_EQ(run.files.size(), r.staged_files);
        if (r.staged_files == 1) {
            EXPECT_EQ(run.files[0].target, (folder / "m.obj").string());
            discard_staged_files(run.files);
        }
        EXPECT_TRUE(files_in(folder).empty());
        // However it ended, the library's process is reaped here and nothing of it is left behind.
        wait_for_library_process(run);
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    }
}

TEST(IsolatedRun, StopsALoopThatNeverEnds) {
    scratch_folder work;
    const library_run run = run_isolated(
        [](const library_progress& p) -> std::optional<aiReturn> {
            p.imported();
            for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
        },
        scope_in(work.path()), std::chrono::seconds(1));
    EXPECT_TRUE(run.imported);
    EXPECT_EQ(run.export_result, aiReturn_FAILURE);
    EXPECT_TRUE(run.timed_out);
}
