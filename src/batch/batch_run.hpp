#pragma once

#include "batch_options.hpp"

// Converts every model under the source folder that the report does not list as done, on every core (or
// through GNU parallel on the machines of the login file), writes the report as it goes and the summary
// at the end, and returns the exit status.
int run_batch(const batch_options& options);
