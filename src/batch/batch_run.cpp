#include "batch_run.hpp"

#include "batch_report.hpp"
#include "batch_stops.hpp"
#include "child_process.hpp"
#include "conversion_engines.hpp"
#include "model_tree.hpp"
#include "native_text.hpp"
#include "system_text.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

constexpr auto progress_interval = std::chrono::milliseconds(200);
// The report is written again at least this often while models convert, so that a batch ended in any way
// resumes from nearly where it was; never more than a tenth of the time, when the report is large.
constexpr auto report_interval = std::chrono::seconds(2);

int refuse(const std::string& message) {
    std::cerr << "gltf2obj-batch: " << message << '\n';
    return 2;
}

// A converter named by GLTF2OBJ, made absolute, so that the workers and other machines find it wherever
// they run.
std::optional<std::string> converter_named(std::string& refusal) {
    const char* variable = std::getenv("GLTF2OBJ");
    if (variable == nullptr || *variable == '\0') return std::string();
    const std::string named = names_from_local_text(variable);  // the environment is in the system's code page
    std::error_code error;
    const fs::path converter = fs::canonical(path_of(named), error);
    if (error) {
        refusal = "converter '" + named + "' not found";
        return std::nullopt;
    }
    return bytes_of(converter);
}

// What a batch ended outright left in the output folder: its report's staging file and its stop file.
void remove_leftovers(const std::string& output_dir) {
    std::error_code error;
    for (fs::directory_iterator entry(path_of(output_dir), error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = bytes_of(entry->path().filename());
        if (name.rfind(".report.tsv.", 0) == 0 || name.rfind(".gltf2obj-batch-stop.", 0) == 0) {
            std::error_code ignored;
            fs::remove(entry->path(), ignored);
        }
    }
}

class progress_line {
public:
    progress_line(std::size_t total, bool shown) : total_(total), shown_(shown && total > 0) {}

    void show(std::size_t done, std::size_t failed, bool at_once = false) {
        const auto now = clock_type::now();
        if (!shown_ || (!at_once && now - last_ < progress_interval)) return;
        last_ = now;
        char line[160];
        std::snprintf(line, sizeof line, "\r%3zu%% %zu of %zu models%s", done * 100 / total_, done, total_,
                      failed == 0 ? "" : (", " + std::to_string(failed) + " not converted").c_str());
        std::cerr << line << std::flush;
        drawn_ = true;
    }

    void end() {
        if (drawn_) std::cerr << '\n';
    }

private:
    std::size_t total_;
    bool shown_;
    bool drawn_ = false;
    clock_type::time_point last_{};
};

// Keeps report.tsv up to date while models convert, at a cost in proportion to the time.
class report_keeper {
public:
    explicit report_keeper(std::string file) : file_(std::move(file)) {}

    void keep(const batch_report& report, bool changed) {
        const auto now = clock_type::now();
        if (!changed || now - last_ < std::max<clock_type::duration>(report_interval, last_cost_ * 10)) return;
        write_whole(file_, report.text());
        last_ = clock_type::now();
        last_cost_ = last_ - now;
    }

private:
    std::string file_;
    clock_type::time_point last_ = clock_type::now();
    clock_type::duration last_cost_{};
};

// Writes the final report; where it cannot, keeps it in a folder of its own and says where. False then.
bool write_final_report(const std::string& file, const std::string& text) {
    if (write_whole(file, text)) {
        std::cerr << "report: " << file << '\n';
        return true;
    }
    std::error_code error;
    const fs::path folder = fs::temp_directory_path(error) / path_of("gltf2obj-batch." + this_process_id());
    const std::string kept = bytes_of(folder / "report.tsv");
    fs::create_directories(folder, error);
    std::ofstream out(path_of(kept), std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!error && out) std::cerr << "gltf2obj-batch: cannot write " << file << "; the report is kept at " << kept << '\n';
    else std::cerr << "gltf2obj-batch: cannot write " << file << " nor keep the report elsewhere\n";
    return false;
}

}  // namespace

int run_batch(const batch_options& options) {
    if (!options.login_file.empty() && !std::ifstream(path_of(options.login_file)))
        return refuse("cannot read the login file '" + options.login_file + "'");
    std::string refusal;
    const std::optional<std::string> converter = converter_named(refusal);
    if (!converter) return refuse(refusal);
    const std::optional<batch_folders> folders = checked_folders(options.source_dir, options.output_dir, refusal);
    if (!folders) return refuse(refusal);
    const std::optional<std::vector<std::string>> models = models_under(folders->source_dir);
    if (!models) return refuse("cannot list the models under '" + options.source_dir + "'");
    count_stop_requests();

    remove_leftovers(folders->output_dir);
    const std::string report_file = folders->output_dir + "/report.tsv";
    std::map<std::string, report_row> earlier = earlier_rows(report_file);
    const std::vector<std::size_t> todo = models_to_convert(*models, earlier, folders->source_dir, folders->output_dir);
    batch_report report(*models, std::move(earlier));

    const engine_settings settings{folders->source_dir, folders->output_dir, options.time_limit, *converter,
                                   options.jobs,        options.login_file};
    record_board board;
    std::unique_ptr<conversion_engine> engine;
    if (!todo.empty()) {
        engine = start_engine(settings, *models, todo, board);
        if (!engine) return refuse("cannot start the conversions");
    }
    progress_line progress(todo.size(), standard_error_is_terminal());
    report_keeper keeper(report_file);
    int requests_met = 0;
    for (bool ended = engine == nullptr; !ended;) {
        bool changed = false;
        {
            std::unique_lock<std::mutex> held(board.lock);
            board.changed.wait_for(held, progress_interval, [&] { return !board.records.empty() || board.ended; });
            for (auto& [model, record] : board.records) report.add(model, record);
            changed = !board.records.empty();
            board.records.clear();
            ended = board.ended;
        }
        // The first stop request lets the models in hand finish; the second stops them.
        const int requests = stop_requests();
        if (requests >= 1 && requests_met < 1) engine->finish();
        if (requests >= 2 && requests_met < 2) engine->stop_now();
        requests_met = std::max(requests_met, requests);
        progress.show(report.done_now(), report.not_converted_now(), ended);
        if (!ended) keeper.keep(report, changed);
    }
    if (engine) engine->join();
    progress.end();

    std::cerr << report.summary();
    const bool written = write_final_report(report_file, report.text());
    if (engine && !engine->trouble().empty()) std::cerr << "gltf2obj-batch: " << engine->trouble() << '\n';
    if (stop_requests() > 0) return stopped_status();
    return written && report.all_converted() ? 0 : 1;
}
