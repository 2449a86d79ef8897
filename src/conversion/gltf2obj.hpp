#pragma once

#include "run_context.hpp"

#include <chrono>
#include <iosfwd>
#include <string>
#include <vector>

// How a conversion ended. Each value is also the process exit status that reports it.
enum class conversion_outcome : int {
    converted = 0,      // the export succeeded: the OBJ (and its MTL) are in place
    name_rejected = 1,  // the input or output file name does not carry its extension
    import_failed = 2,  // the glTF file could not be read into a scene
    export_failed = 3,  // the export returned anything but success
};

struct conversion_run {
    conversion_outcome outcome;
    bool stopped_at_time_limit;  // the library's process was stopped at the time limit given
    std::vector<std::string> written;  // the files put in place (the OBJ, its MTL, the images), when converted
};

// Converts the glTF file `in_filename` into the OBJ file `out_filename`, with the library's process
// stopped after `time_limit`, and writes the one result line to `result_line`. Never throws. A stop
// request (SIGINT, SIGTERM, SIGHUP, SIGQUIT) that arrives meanwhile ends this process by that signal,
// with nothing left behind.
conversion_run convert(const std::string& in_filename, const std::string& out_filename,
                       std::chrono::seconds time_limit, std::ostream& result_line);

// The converter's run: `convert` with the library's time limit, its result line on standard output.
conversion_outcome gltf2obj(const std::string& in_filename, const std::string& out_filename);

// The run of this program started as the library's process of a conversion (started_as_library_process):
// the pipeline for the converter that started it. Returns the exit status.
int gltf2obj_library_process();
