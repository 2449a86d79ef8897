#pragma once
// The reports the library's process sends while it works, as bytes on the channel to the converter: one
// tag byte each, in the order things happen. The same on every platform; only the channel differs.

#include "output/staged_file.hpp"

#include <assimp/types.h>

#include <cstddef>
#include <string>
#include <vector>

std::string imported_report();  // a scene was read; the export begins
// A temporary output file is about to be created (on Windows, where the library's process makes its files;
// on POSIX the converter makes them).
std::string file_staged_report(const staged_file& file);
std::string exported_report(aiReturn result);  // the export's result: the last report

// What the reports say.
struct decoded_reports {
    bool imported = false;
    bool result_reported = false;
    aiReturn export_result = aiReturn_FAILURE;
    std::vector<staged_file> files;
};

// Reads the reports in order; a report cut short by the process's end is ignored.
decoded_reports decode_reports(const std::string& reports);
