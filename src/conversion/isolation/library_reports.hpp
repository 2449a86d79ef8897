#pragma once
// The reports the library's process sends while it works, as bytes on the channel to the converter: one
// tag byte each, in the order things happen. The same on every platform; only the channel differs.

#include "output/staged_file.hpp"

#include <assimp/types.h>

#include <cstddef>
#include <string>
#include <vector>

std::string imported_report();  // a scene was read; the export begins
// A temporary output file is about to be created. On POSIX the descriptor of an unnamed file travels with
// the report's first byte.
std::string file_staged_report(const staged_file& file);
std::string exported_report(aiReturn result);  // the export's result: the last report

// What the reports say.
struct decoded_reports {
    bool imported = false;
    bool result_reported = false;
    aiReturn export_result = aiReturn_FAILURE;
    std::vector<staged_file> files;
    std::size_t descriptors_claimed = 0;  // the received descriptors that went to unnamed files, in order
};

// Reads the reports in order; a report cut short by the process's end is ignored. Each unnamed file takes
// the next of `descriptors`, the descriptors received with the reports in the order they were sent.
decoded_reports decode_reports(const std::string& reports, const std::vector<int>& descriptors);
