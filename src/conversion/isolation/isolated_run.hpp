#pragma once

#include "library_calls.hpp"
#include "output/staged_file.hpp"

#include <assimp/types.h>

#ifndef _WIN32
#include <sys/types.h>
#endif

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// How the library calls ended, as seen from outside the process that made them.
struct library_run {
    bool imported = false;                      // a scene was read
    aiReturn export_result = aiReturn_FAILURE;  // the export's result; failure when it never returned
    std::vector<staged_file> files;             // every temporary file the export may have created
    int interrupted_by = 0;                     // the stop request that arrived meanwhile, or 0
    bool timed_out = false;                     // the library's process was stopped at the time limit
#ifdef _WIN32
    void* ending_process = nullptr;  // the library's process, still ending after its last report, or null
#else
    pid_t ending_process = 0;  // the library's process, still ending after its last report, or 0
#endif
};

// Runs import_and_export(in_filename, out_filename) in a child process, under limits on stack, memory and
// time, and reports how it ended. The time limit is far above what a legitimate model needs and only stops
// a runaway. A stop request that arrives meanwhile (stop_requests.hpp) stops the child and is reported, so
// that the caller can remove the temporary files before it ends as asked. The child never outlives this
// process, and only ever lowers the limits it inherits.
//
// Answers Assimp aborting (its assertions are on in Debian's build), overflowing the stack on deeply
// nested scenes and reading wild memory on some malformed files: none of that can be survived inside the
// process it happens in, so the library runs in a child and this process only reads its reports. The
// child's standard output and error go nowhere, so the library's own diagnostics never reach the user, and
// a crash there never shows a dialog.
//
// A model that takes over the library there can do no more than the library's job: on Linux the child
// confines itself before it reads the model (confinement_linux.hpp) and its output files are made by this
// process (output_requests_posix.hpp); on Windows its Job Object and start attributes restrict it
// (doc/windows.md).
//
// One implementation per platform: isolated_run_posix.cpp forks; isolated_run_win32.cpp starts this same
// program again as the library's process (started_as_library_process) inside a Job Object.
library_run run_library_isolated(const std::string& in_filename, const std::string& out_filename,
                                 std::chrono::seconds time_limit = std::chrono::minutes{10});

// Waits until the library's process has ended, so that it is reaped here and its resources are counted as
// this process's children's.
void wait_for_library_process(const library_run& run);

// True when this program was started by run_library_isolated as the library's process (on Windows; never
// on POSIX, where the child is forked). Nothing a user gives on the command line selects this.
bool started_as_library_process();
// Does the library's work for the converter that started this process, reports to it, and returns the
// exit status.
int run_as_library_process();

#ifndef _WIN32
// The library calls to isolate: they report their progress and return the export's result, or nothing
// when the model could not be read.
using library_job = std::function<std::optional<aiReturn>(const library_progress&)>;

// What an isolated job may reach: the model's folder to read, the outputs of `out_filename` to write.
struct library_scope {
    std::string in_filename;
    std::string out_filename;
};

// Runs `job` in a forked, confined child as run_library_isolated runs the library calls.
library_run run_isolated(const library_job& job, const library_scope& scope,
                         std::chrono::seconds time_limit = std::chrono::minutes{10});
#endif
