#include "model_conversion.hpp"

#include "child_process.hpp"
#include "gltf2obj.hpp"
#include "stop_requests.hpp"
#include "system_text.hpp"

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <system_error>
#include <thread>

namespace {

constexpr int status_time_limit = 124;  // what timeout(1) ends with, as the batch has always reported it
// A converter asked to stop at the time limit that is still running this much later is killed.
constexpr std::chrono::seconds grace_after_time_limit{10};

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string stem_of(const std::string& model) {
    return ends_with(model, ".gltf") ? model.substr(0, model.size() - 5) : model;
}

std::string seconds_since(std::chrono::steady_clock::time_point start) {
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%lld.%03lld", static_cast<long long>(millis / 1000),
                  static_cast<long long>(millis % 1000));
    return seconds;
}

std::string size_text(const std::string& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path_of(file), error);
    return error ? std::string() : std::to_string(size);
}

void strip_line_end(std::string& line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
}

// The sizes of the files a conversion put in place: the OBJ, the MTL, and every other one (the images).
void count_written(const std::vector<std::string>& written, const std::string& stem, model_record& record) {
    std::uintmax_t images = 0;
    std::uintmax_t image_bytes = 0;
    record.obj_bytes = record.mtl_bytes = "";
    for (const std::string& file : written) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(path_of(file), error);
        const std::string size_or_nothing = error ? std::string() : std::to_string(size);
        if (file == stem + ".obj" || (record.obj_bytes.empty() && ends_with(file, ".obj"))) {
            record.obj_bytes = size_or_nothing;
        } else if (file == stem + ".mtl" || (record.mtl_bytes.empty() && ends_with(file, ".mtl"))) {
            record.mtl_bytes = size_or_nothing;
        } else {
            ++images;
            if (!error) image_bytes += size;
        }
    }
    record.images = std::to_string(images);
    record.image_bytes = std::to_string(image_bytes);
}

// The batch's limit, when it is shorter than the converter's own, is the one the library's process gets;
// only that one is reported as a time limit, as the converter's own is part of its result.
void convert_here(const conversion_settings& settings, const std::string& model, const std::string& stem,
                  model_record& record) {
    const auto limit = settings.time_limit;
    const bool batch_limit_binds = limit.count() > 0 && limit <= library_time_limit;
    std::ostringstream line;
    const conversion_run run = convert(settings.source_dir + "/" + model, stem + ".obj",
                                       batch_limit_binds ? limit : library_time_limit, line);
    record.status = static_cast<int>(run.outcome);
    record.line = line.str();
    strip_line_end(record.line);
    if (run.stopped_at_time_limit && batch_limit_binds) {
        record.status = status_time_limit;
        record.line = "(stopped at the time limit of " + std::to_string(limit.count()) + " s)";
    }
    if (run.outcome == conversion_outcome::converted) count_written(run.written, stem, record);
}

// The converter's status, or nothing when it was stopped at the time limit. A stop request meanwhile is
// passed on to it, and once it has ended, ends this process as the request asks.
std::optional<int> wait_for_converter(child_process& converter, std::chrono::seconds time_limit) {
    const stop_requests_recorded stop;
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    for (;;) {
        if (const std::optional<int> status = converter.wait_for(std::chrono::milliseconds(50))) return status;
        const bool timed_out = time_limit.count() > 0 && std::chrono::steady_clock::now() >= deadline;
        if (!timed_out && stop.request() == 0) continue;
        converter.ask_to_stop();  // gltf2obj then stops its library process and removes its files
        if (!converter.wait_for(grace_after_time_limit)) converter.kill();
        converter.wait();
        if (stop.request() != 0) end_as_requested(stop.request());
        return std::nullopt;
    }
}

// A converter of its own cannot tell which files it wrote: the report gives the OBJ's and MTL's sizes by
// their names and leaves the images unknown.
void convert_elsewhere(const conversion_settings& settings, const std::string& model, const std::string& stem,
                       model_record& record) {
    child_settings child;
    child.program = settings.converter;
    child.arguments = {"--ImportFile", settings.source_dir + "/" + model, "--ExportFile", stem + ".obj"};
    child.output_to_parent = true;
    std::optional<child_process> converter = child_process::start(child);
    if (!converter) {
        record.status = 127;
    } else {
        std::thread reader([&] {
            char buffer[4096];
            while (const std::size_t got = converter->receive(buffer, sizeof buffer)) record.line.append(buffer, got);
        });
        const std::optional<int> status = wait_for_converter(*converter, settings.time_limit);
        reader.join();
        record.status = status ? *status : status_time_limit;
    }
    strip_line_end(record.line);
    if (record.status == status_time_limit)
        record.line = "(stopped at the time limit of " + std::to_string(settings.time_limit.count()) + " s)";
    else if (record.status == 126 || record.status == 127)
        record.line = "(the converter " + settings.converter + " could not be run)";
    else if (record.status > 128)
        record.line = "(ended by signal " + std::to_string(record.status - 128) + ")";
    if (record.status == 0) {
        record.obj_bytes = size_text(stem + ".obj");
        record.mtl_bytes = size_text(stem + ".mtl");
    }
}

}  // namespace

model_record convert_model(const conversion_settings& settings, const std::string& model) {
    const auto start = std::chrono::steady_clock::now();
    const std::string stem = settings.output_dir + "/" + stem_of(model);
    std::error_code ignored;  // a folder that cannot be made fails the conversion, which says so
    std::filesystem::create_directories(path_of(stem).parent_path(), ignored);
    model_record record;
    record.model = model;
    if (settings.converter.empty()) convert_here(settings, model, stem, record);
    else convert_elsewhere(settings, model, stem, record);
    record.seconds = seconds_since(start);
    return record;
}
