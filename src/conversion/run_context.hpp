#pragma once
// What one conversion works with from its beginning to its end, set up once where the run begins: the
// model's files as they were then, the names its outputs may have, and how long the library may take.

#include "output_names.hpp"
#include "platform/confined_open.hpp"

#include <chrono>
#include <functional>
#include <string>

// The time the library's process may take on one model: far above what a legitimate model needs, it only
// stops a runaway.
constexpr std::chrono::seconds library_time_limit = std::chrono::minutes{10};

struct run_context {
    std::string in_filename;   // the model as the user named it
    output_names outputs;      // the OBJ, its MTL and the images beside them
    opened_file model_folder;  // the model's folder, opened by name once: every file of the model is read
                               // beneath it, so a folder renamed or replaced meanwhile is never read
    opened_file model_file;    // the model itself, opened by name once (a link may lead out of the folder)
};

// Opens the model and its folder for a run that converts `in_filename` into `out_filename`. A file or
// folder that cannot be opened stays closed: the import then fails as it would on reading it.
run_context begin_run(const std::string& in_filename, const std::string& out_filename);

// What the library calls report while they run, so that a caller in another process knows how far they
// got even when they never return.
struct library_progress {
    // A scene was read; the export begins.
    std::function<void()> imported;
    // Every output file is written to one of these (output_file_maker, output/staged_output.hpp).
    std::function<opened_file(const std::string& target, bool may_replace)> make_output_file;
};
