#pragma once

#include "native_handles.hpp"
#include "output/staged_file.hpp"
#include "platform/confined_open.hpp"
#include "run_context.hpp"

#include <assimp/types.h>

#include <chrono>
#include <string>
#include <vector>

// How the library calls ended, as seen from outside the process that made them.
struct library_run {
    bool imported = false;                      // a scene was read
    aiReturn export_result = aiReturn_FAILURE;  // the export's result; failure when it never returned
    std::vector<staged_file> files;             // every temporary file the export may have created
    int interrupted_by = 0;                     // the stop request that arrived meanwhile, or 0
    bool timed_out = false;                     // the library's process was stopped at the time limit
    // The output's folder, opened once as the run began, through which the files are reached (their
    // `folder`): it stays open until they are committed or removed.
    opened_file output_folder;
    // The library's process, still ending after its last report, or none.
    native_process ending_process = no_native_process;
};

// The library calls to isolate, with the run they work on bound in: they report their progress and return
// the export's result, or nothing when the model could not be read.
using library_job = std::function<std::optional<aiReturn>(const library_progress& progress)>;

// The library calls as the library's process started on Windows makes them, on the run it begins again
// from the names the converter sends it.
using library_process_job = std::optional<aiReturn> (*)(const run_context& run,
                                                        const library_progress& progress);

// Runs `job`, which works on `run`, in a child process, under limits on stack, memory and time, and reports
// how it ended. The time limit is far above what a legitimate model needs and only stops a runaway. A stop
// request that arrives meanwhile (stop_requests.hpp) stops the child and is reported, so that the caller can
// remove the temporary files before it ends as asked. The child never outlives this process, and only ever
// lowers the limits it inherits.
//
// Answers Assimp aborting (its assertions are on in Debian's build), overflowing the stack on deeply
// nested scenes and reading wild memory on some malformed files: none of that can be survived inside the
// process it happens in, so the library runs in a child and this process only reads its reports. The
// child's standard output and error go nowhere, so the library's own diagnostics never reach the user, and
// a crash there never shows a dialog.
//
// A model that takes over the library there can do no more than the library's job: on Linux the child
// confines itself before it reads the model (confinement_linux.hpp) and its output files are made by this
// process (output_requests_linux.hpp); on Windows its Job Object and start attributes restrict it
// (doc/windows.md).
//
// One implementation per platform: isolated_run_linux.cpp forks, and the child runs `job` with the run's
// opened model folder and file inherited; isolated_run_win32.cpp starts this same program again as the
// library's process (started_as_library_process) inside a Job Object, which begins the run again from its
// names and runs the same library calls on it (run_as_library_process), `job` left aside.
library_run run_isolated(const library_job& job, const run_context& run,
                         std::chrono::seconds time_limit = library_time_limit);

// Waits until the library's process has ended, so that it is reaped here and its resources are counted as
// this process's children's.
void wait_for_library_process(const library_run& run);

// True when this program was started by run_isolated as the library's process (on Windows; never
// on POSIX, where the child is forked). Nothing a user gives on the command line selects this.
bool started_as_library_process();
// Does `job` for the converter that started this process, reports to it, and returns the exit status.
int run_as_library_process(library_process_job job);
