#pragma once
// The processes that convert: a worker of the batch on this machine, and a share of the models on
// another machine, started there by GNU parallel.

#include <string>
#include <vector>

// The environment variable that makes this program a worker of the batch whose process it names. It is
// set by the batch alone; a worker started otherwise only reads models from its input.
inline constexpr char worker_variable[] = "GLTF2OBJ_BATCH_WORKER";

// A worker: reads the settings and then the models from standard input, NUL-terminated (the source
// folder, the output folder, the time limit in seconds and the converter, "" for this program's own;
// then one model after another), converts each, and writes its record on standard output. Ends at the
// input's end, after the model in hand. The exit status: 0, or 1 when the batch is gone.
int run_worker(const std::string& batch_id);

// A share: `arguments` are SOURCE_DIR OUTPUT_DIR TIME_LIMIT STOP_FILE MODEL...; converts each model in
// turn (by `converter`, "" for this program's own), writing its record on standard output, until STOP_FILE
// exists. The exit status: 0, 1 when nobody reads the records, 2 on bad arguments.
int run_share(const std::vector<std::string>& arguments, const std::string& converter);

// The settings as a worker reads them.
std::string encoded_settings(const std::string& source_dir, const std::string& output_dir, long long time_limit,
                             const std::string& converter);
