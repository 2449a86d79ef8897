#pragma once

#include "staged_output.hpp"

#include <assimp/types.h>

#include <string>
#include <vector>

// How the library calls ended, as seen from outside the process that made them.
struct library_run {
    bool imported = false;                       // a scene was read
    aiReturn export_result = aiReturn_FAILURE;   // the export's result; failure when it never returned
    std::vector<staged_file> files;              // every temporary file the export may have created
};

// Runs import_and_export in a child process, under limits on memory and time, and reports how it ended.
//
// Answers Assimp aborting (its assertions are on in Debian's build), overflowing the stack on deeply
// nested scenes and reading wild memory on some malformed files: none of that can be survived inside the
// process it happens in, so the library runs in a child and this process only reads its reports. The
// child's standard output and error go nowhere, so the library's own diagnostics never reach the user.
library_run run_library_isolated(const std::string& in_filename, const std::string& out_filename);
