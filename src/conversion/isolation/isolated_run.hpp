#pragma once

#include "library_calls.hpp"
#include "output/staged_output.hpp"

#include <assimp/types.h>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

// How the library calls ended, as seen from outside the process that made them.
struct library_run {
    bool imported = false;                      // a scene was read
    aiReturn export_result = aiReturn_FAILURE;  // the export's result; failure when it never returned
    std::vector<staged_file> files;             // every temporary file the export may have created
    int interrupted_by = 0;                     // the signal that asked this process to stop, or 0
    bool timed_out = false;                     // the child was stopped at the time limit
    pid_t ending_process = 0;  // the library's process, still ending after its last report, or 0
};

// The library calls to isolate: they report their progress and return the export's result, or nothing
// when the model could not be read.
using library_job = std::function<std::optional<aiReturn>(const library_progress&)>;

// Runs `job` in a child process, under limits on stack, memory and time, and reports how it ended. The
// time limit is far above what a legitimate model needs and only stops a runaway. An interrupt, hangup or
// termination request that arrives meanwhile stops the child and is reported, so that the caller can
// remove the temporary files before it ends as the signal asked. The child never outlives this process,
// and only ever lowers the resource limits it inherits.
//
// Answers Assimp aborting (its assertions are on in Debian's build), overflowing the stack on deeply
// nested scenes and reading wild memory on some malformed files: none of that can be survived inside the
// process it happens in, so the library runs in a child and this process only reads its reports. The
// child's standard output and error go nowhere, so the library's own diagnostics never reach the user.
library_run run_isolated(const library_job& job, std::chrono::seconds time_limit = std::chrono::minutes{10});

// Waits until the library's process has ended, so that it is reaped here and its resources are counted as
// this process's children's.
void wait_for_library_process(const library_run& run);
