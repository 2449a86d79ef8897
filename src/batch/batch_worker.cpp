// gltf2obj-batch-worker: gltf2obj-batch's converter for a share of the models. Started once for many
// models, it loads the libraries once; each model is still converted exactly as gltf2obj converts it,
// with the library in a process of its own under the same limits and the output committed whole or not
// at all.
//
//   gltf2obj-batch-worker [--stop-file FILE] SOURCE_DIR OUTPUT_DIR TIME_LIMIT MODEL...
//
// Converts SOURCE_DIR/MODEL into OUTPUT_DIR/MODEL with .obj in place of .gltf, for each MODEL in turn,
// and writes a record of each on standard output as soon as it is done: four NUL-terminated fields, the
// model path as given, the exit status gltf2obj would have ended with (124 when the model was stopped at
// TIME_LIMIT seconds; 0 means the converter's own limit), gltf2obj's result line, and the seconds taken.
// A stop request ends the worker as it ends gltf2obj, with the model in hand left as it was; once FILE
// exists, no further model is started.
#include "gltf2obj.hpp"
#include "standard_descriptors.hpp"

#include <sys/stat.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

namespace {

constexpr int status_time_limit = 124;  // what timeout(1) ends with, as the batch has always reported it

struct model_record {
    int status;
    std::string line;
    std::chrono::steady_clock::duration taken;
};

std::string target_of(const std::string& output_dir, const std::string& model) {
    constexpr std::string_view extension = ".gltf";
    const std::string stem =
        model.size() >= extension.size() && model.compare(model.size() - extension.size(), extension.size(),
                                                         extension) == 0
            ? model.substr(0, model.size() - extension.size())
            : model;
    return output_dir + "/" + stem + ".obj";
}

// The batch's limit, when it is shorter than the converter's own, is the one the library's process gets;
// only that one is reported as a time limit, as the converter's own is part of its result.
model_record convert_one(const std::string& source_dir, const std::string& output_dir,
                         std::chrono::seconds batch_limit, const std::string& model) {
    const auto start = std::chrono::steady_clock::now();
    const std::string target = target_of(output_dir, model);
    std::error_code ignored;  // a folder that cannot be made fails the conversion, which says so
    std::filesystem::create_directories(std::filesystem::path(target).parent_path(), ignored);
    const bool batch_limit_binds = batch_limit.count() > 0 && batch_limit <= library_time_limit;
    std::ostringstream line;
    const conversion_run run = convert(source_dir + "/" + model, target,
                                       batch_limit_binds ? batch_limit : library_time_limit, line);
    model_record record{static_cast<int>(run.outcome), line.str(), std::chrono::steady_clock::now() - start};
    if (!record.line.empty() && record.line.back() == '\n') record.line.pop_back();
    if (run.stopped_at_time_limit && batch_limit_binds) {
        record.status = status_time_limit;
        record.line = "(stopped at the time limit of " + std::to_string(batch_limit.count()) + " s)";
    }
    return record;
}

void write_record(const std::string& model, const model_record& record) {
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(record.taken).count();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%lld.%03lld", static_cast<long long>(millis / 1000),
                  static_cast<long long>(millis % 1000));
    for (const std::string& field : {model, std::to_string(record.status), record.line, std::string(seconds)})
        std::cout.write(field.c_str(), static_cast<std::streamsize>(field.size() + 1));
    std::cout.flush();  // a record written is kept, whatever ends the worker later
}

bool parse_seconds(std::string_view text, std::chrono::seconds& seconds) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty() || value < 0) return false;
    seconds = std::chrono::seconds(value);
    return true;
}

bool exists(const char* path) {
    struct stat info {};
    return path != nullptr && stat(path, &info) == 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    open_closed_standard_descriptors();
    const std::string_view stop_option = "--stop-file";
    const char* stop_file = nullptr;
    int first = 1;
    if (argc > 2 && argv[1] == stop_option) {
        stop_file = argv[2];
        first = 3;
    }
    std::chrono::seconds batch_limit{};
    if (argc - first < 3 || !parse_seconds(argv[first + 2], batch_limit)) {
        std::cerr << "Usage: gltf2obj-batch-worker [--stop-file FILE] SOURCE_DIR OUTPUT_DIR TIME_LIMIT MODEL...\n"
                     "(run by gltf2obj-batch; see gltf2obj-batch(1))\n";
        return 2;
    }
    const std::string source_dir = argv[first];
    const std::string output_dir = argv[first + 1];
    for (int i = first + 3; i < argc && !exists(stop_file); ++i) {
        const std::string model = argv[i];
        write_record(model, convert_one(source_dir, output_dir, batch_limit, model));
    }
    return 0;
}
