// The library's process as every platform runs it (forked on Linux, this program started again on
// Windows): how it ended reaches the converter, a run past the time limit is stopped and said to be, and
// no temporary file outlives a run that failed. The library's reading is the stand-in of
// support/crashing_import_steps.cpp: a model named for "abort" aborts, one named for "hang" never ends.
#include "isolation/isolated_run.hpp"
#include "pipeline.hpp"
#include "output/commit.hpp"
#include "scratch.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// One triangle, its buffer inside the file.
constexpr char triangle[] = R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
  "nodes": [{"mesh": 0}], "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                 "min": [0, 0, 0], "max": [1, 1, 0]}],
  "bufferViews": [{"buffer": 0, "byteLength": 36}],
  "buffers": [{"byteLength": 36,
               "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}]})";

struct run_case {
    const char* name;
    const char* model;  // written into the scratch folder, unless "missing.gltf"
    bool imported;
    aiReturn result;
    bool timed_out;
    std::size_t files;  // the temporary files the run made
    int time_limit_s;   // generous where the run must end by itself: Wine starts a process slowly
};

void PrintTo(const run_case& c, std::ostream* out) {
    *out << c.name;
}

}  // namespace

class LibraryProcess : public scratch, public ::testing::WithParamInterface<run_case> {};

TEST_P(LibraryProcess, ReportsHowTheRunEnded) {
    const run_case& c = GetParam();
    if (std::string(c.model) != "missing.gltf") write(folder() / c.model, triangle);
    const run_context context = begin_run(path(c.model), path("m.obj"));
    library_run run =
        run_isolated([&](const library_progress& progress) { return run_pipeline(context, progress); }, context,
                     std::chrono::seconds(c.time_limit_s));
    EXPECT_EQ(run.imported, c.imported);
    EXPECT_EQ(run.export_result, c.result);
    EXPECT_EQ(run.timed_out, c.timed_out);
    EXPECT_EQ(run.interrupted_by, 0);
    EXPECT_EQ(run.files.size(), c.files);
    if (c.result == aiReturn_SUCCESS) {
        EXPECT_TRUE(commit_staged_files(run.files));
    }
    discard_staged_files(run.files);
    wait_for_library_process(run);
    std::set<std::string> expected{c.model};
    if (c.result == aiReturn_SUCCESS) expected = {c.model, "m.obj", "m.mtl"};
    if (std::string(c.model) == "missing.gltf") expected.clear();
    EXPECT_EQ(names_in(folder()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, LibraryProcess,
    ::testing::Values(run_case{"Converts", "m.gltf", true, aiReturn_SUCCESS, false, 2, 120},
                      run_case{"ModelMissing", "missing.gltf", false, aiReturn_FAILURE, false, 0, 120},
                      run_case{"LibraryAborts", "abort.gltf", false, aiReturn_FAILURE, false, 0, 120},
                      run_case{"LibraryNeverEnds", "hang.gltf", false, aiReturn_FAILURE, true, 0, 2}),
    [](const ::testing::TestParamInfo<run_case>& run) { return std::string(run.param.name); });
