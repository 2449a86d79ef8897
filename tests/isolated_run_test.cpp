// The child process that runs the library: whatever the library does there, the caller learns how far it
// got and which temporary files may exist.
#include "isolation/isolated_run.hpp"
#include "output/commit.hpp"
#include "pipeline.hpp"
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

run_context run_in(const fs::path& folder) {
    return begin_run((folder / "m.gltf").string(), (folder / "m.obj").string());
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
        const library_run run = run_isolated(r.job, run_in(folder));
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
        run_in(work.path()), std::chrono::seconds(1));
    EXPECT_TRUE(run.imported);
    EXPECT_EQ(run.export_result, aiReturn_FAILURE);
    EXPECT_TRUE(run.timed_out);
}

// The run reads the model's folder as it was when the run began: the model and its buffer are read through
// what the converter opened, even when the folder is moved away and another put in its place before the
// library's process reads a byte.
TEST(IsolatedRun, ReadsTheModelsFolderAsItWasWhenTheRunBegan) {
    scratch_folder work;
    const fs::path model_folder = work.path() / "model";
    fs::create_directories(model_folder);
    write_bytes(
        model_folder / "m.gltf",
        R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}],
                    "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
                    "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                                   "min": [0, 0, 0], "max": [1, 1, 0]}],
                    "bufferViews": [{"buffer": 0, "byteLength": 36}],
                    "buffers": [{"uri": "m.bin", "byteLength": 36}]})");
    const float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    write_bytes(model_folder / "m.bin", std::string(reinterpret_cast<const char*>(corners), sizeof corners));
    const fs::path obj = work.path() / "m.obj";
    const run_context run = begin_run((model_folder / "m.gltf").string(), obj.string());

    fs::rename(model_folder, work.path() / "moved");
    fs::create_directories(model_folder);
    write_bytes(model_folder / "m.gltf", "{}");  // no model at all

    const library_run ended =
        run_isolated([&](const library_progress& progress) { return run_pipeline(run, progress); }, run);
    EXPECT_TRUE(ended.imported);
    ASSERT_EQ(ended.export_result, aiReturn_SUCCESS);
    ASSERT_TRUE(commit_staged_files(ended.files));
    discard_staged_files(ended.files);
    wait_for_library_process(ended);
    const std::string text = read_bytes(obj);
    EXPECT_NE(text.find("\nv 1 0 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nf  1//1 2//1 3//1\n"), std::string::npos) << text;
}
