#pragma once

#include "run_context.hpp"

#include <assimp/types.h>

#include <optional>

// The conversion itself, as the library's process runs it: reads and rewrites the glTF, imports it, mends
// the scene, plans the materials, writes the images, exports the OBJ and amends its MTL, every output
// written into temporary files beside its target (progress.make_output_file). Returns the export's result
// (a failed write counts as a failed export), or nothing when the model could not be read.
std::optional<aiReturn> run_pipeline(const run_context& run, const library_progress& progress);
