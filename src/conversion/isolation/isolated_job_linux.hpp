#pragma once
// Any job run as the library calls are run (isolated_run.hpp): in a forked child, confined and limited. The
// fork makes this Linux's alone; on Windows the library's process is this program started again.

#include "isolation/isolated_run.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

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
