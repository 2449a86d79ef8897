#pragma once

#include "output/staged_output.hpp"

#include <assimp/types.h>

#include <functional>
#include <optional>
#include <string>

// What the library calls report while they run, so that a caller in another process knows how far they
// got even when they never return.
struct library_progress {
    std::function<void()> imported;      // a scene was read; the export begins
    output_file_maker make_output_file;  // every output file is written to one of these
};

// Reads the glTF model and exports its scene as OBJ into temporary files beside `out_filename`.
// Returns the export's result (a failed write counts as a failed export), or nothing when the model could
// not be read.
std::optional<aiReturn> import_and_export(const std::string& in_filename, const std::string& out_filename,
                                          const library_progress& progress);
