#include "conversion_engines.hpp"

#include "child_process.hpp"
#include "model_queue.hpp"
#include "worker.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

namespace {

void post(record_board& board, std::size_t model, model_record record) {
    {
        const std::lock_guard<std::mutex> held(board.lock);
        board.records.emplace_back(model, std::move(record));
    }
    board.changed.notify_all();
}

void post_end(record_board& board) {
    {
        const std::lock_guard<std::mutex> held(board.lock);
        board.ended = true;
    }
    board.changed.notify_all();
}

std::string ending_text(int status) {
    if (status > 128) return "(ended by signal " + std::to_string(status - 128) + ")";
    return "(the worker ended with status " + std::to_string(status) + ")";
}

// One worker process per slot, each a thread here that hands it one model at a time and passes its
// records on. The workers are this program again: the libraries are loaded once per worker, and each
// model is still converted in a library process of its own.
class local_workers final : public conversion_engine {
public:
    local_workers(const engine_settings& settings, const std::vector<std::string>& models,
                  const std::vector<std::size_t>& todo, record_board& board)
        : settings_(settings), models_(models), queue_(models, todo), board_(board) {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const std::size_t slots = std::min<std::size_t>(settings.jobs != 0 ? settings.jobs : cores, todo.size());
        busy_slots_ = slots;
        if (slots == 0) post_end(board_);
        for (std::size_t i = 0; i < slots; ++i) slots_.emplace_back([this] { run_slot(); });
    }
    ~local_workers() override { join(); }

    void finish() override { queue_.close(); }

    void stop_now() override {
        queue_.close();
        const std::lock_guard<std::mutex> held(workers_lock_);
        stopping_ = true;
        for (child_process* worker : workers_) worker->ask_to_stop();
    }

    void join() override {
        for (std::thread& slot : slots_)
            if (slot.joinable()) slot.join();
    }

private:
    std::optional<child_process> start_worker() {
        child_settings child;
        child.environment = {{worker_variable, this_process_id()}};
        child.input_from_parent = child.output_to_parent = child.away_from_terminal = true;
        child.forks_library_processes = settings_.converter.empty();  // else it starts the converter named
        std::optional<child_process> worker = child_process::start(child);
        if (!worker) return worker;
        worker->send(encoded_settings(settings_.source_dir, settings_.output_dir, settings_.time_limit,
                                      settings_.converter));
        return worker;
    }

    void enlist(child_process* worker) {
        const std::lock_guard<std::mutex> held(workers_lock_);
        if (stopping_) worker->ask_to_stop();
        workers_.push_back(worker);
    }

    void dismiss(child_process* worker) {
        const std::lock_guard<std::mutex> held(workers_lock_);
        workers_.erase(std::find(workers_.begin(), workers_.end(), worker));
    }

    // The record of `model` from `worker`, or nothing when the worker ended first.
    static std::optional<model_record> record_from(child_process& worker, record_decoder& decoder) {
        for (;;) {
            if (std::optional<model_record> record = decoder.next()) return record;
            char buffer[4096];
            const std::size_t got = worker.receive(buffer, sizeof buffer);
            if (got == 0) return std::nullopt;
            decoder.add(buffer, got);
        }
    }

    void run_slot() {
        std::optional<child_process> worker;
        record_decoder decoder;
        while (const std::optional<std::size_t> model = queue_.take()) {
            if (!worker) {
                worker = start_worker();
                if (!worker) {
                    queue_.done(*model);
                    post(board_, *model, unreported(models_[*model], 127, "(a worker could not be started)"));
                    continue;
                }
                enlist(&*worker);
                decoder = record_decoder();
            }
            std::optional<model_record> record;
            if (worker->send(models_[*model] + '\0')) record = record_from(*worker, decoder);
            queue_.done(*model);
            if (record) {
                post(board_, *model, std::move(*record));
                continue;
            }
            // The worker ended in the middle of a model: stopped by the batch (the model is then not
            // run), or ended by something else, which the model's row tells.
            dismiss(&*worker);
            worker->close_input();
            const int status = worker->wait();
            worker.reset();
            if (stopping_) break;
            post(board_, *model, unreported(models_[*model], status, ending_text(status)));
        }
        if (worker) {
            worker->close_input();
            dismiss(&*worker);
            worker->wait();
        }
        if (--busy_slots_ == 0) post_end(board_);
    }

    engine_settings settings_;
    const std::vector<std::string>& models_;
    model_queue queue_;
    record_board& board_;
    std::atomic<std::size_t> busy_slots_{0};
    std::mutex workers_lock_;  // over the list of workers and the start of a stop
    std::atomic<bool> stopping_{false};
    std::vector<child_process*> workers_;
    std::vector<std::thread> slots_;
};

// GNU parallel runs shares of the models (this program with --share) on the machines of the login file,
// a few models to a job; their records come back on its output.
class parallel_machines final : public conversion_engine {
public:
    parallel_machines(child_process engine, const engine_settings& settings, const std::vector<std::string>& models,
                      const std::vector<std::size_t>& todo, record_board& board)
        : engine_(std::move(engine)), stop_file_(stop_file_of(settings.output_dir)), board_(board) {
        std::map<std::string, std::size_t> places;
        for (const std::size_t model : todo) places.emplace(models[model], model);
        feeder_ = std::thread([this, &models, &todo] {
            for (const std::size_t model : todo)
                if (!engine_.send(models[model] + '\0')) break;
            engine_.close_input();
        });
        reader_ = std::thread([this, places = std::move(places)] {
            record_decoder decoder;
            char buffer[4096];
            while (const std::size_t got = engine_.receive(buffer, sizeof buffer)) {
                decoder.add(buffer, got);
                while (std::optional<model_record> record = decoder.next()) {
                    const auto place = places.find(record->model);
                    if (place != places.end()) post(board_, place->second, std::move(*record));
                }
            }
            status_ = engine_.wait();
            post_end(board_);
        });
    }
    ~parallel_machines() override { join(); }

    static std::string stop_file_of(const std::string& output_dir) {
        return output_dir + "/.gltf2obj-batch-stop." + this_process_id();
    }

    // The shares on every machine see the stop file in the shared output folder and start no new model;
    // GNU parallel starts no new job.
    void finish() override {
        const std::ofstream created(stop_file_);
        engine_.ask_to_finish();
    }

    void stop_now() override { engine_.ask_to_stop(); }

    void join() override {
        if (feeder_.joinable()) feeder_.join();
        if (reader_.joinable()) reader_.join();
        std::remove(stop_file_.c_str());
    }

    std::string trouble() const override {
        if (status_ == 127) return "GNU parallel could not be run: is it installed?";
        return {};
    }

private:
    child_process engine_;
    std::string stop_file_;
    record_board& board_;
    std::thread feeder_;
    std::thread reader_;
    int status_ = 0;
};

std::unique_ptr<conversion_engine> start_parallel(const engine_settings& settings, const std::vector<std::string>& models,
                                                  const std::vector<std::size_t>& todo, record_board& board) {
    // Each job converts a few models when there are many: GNU parallel spends tens of milliseconds on each
    // job, and a share as much again loading the libraries. Up to a hundred models a job, in twenty jobs or
    // more that keep the machines evenly busy to the end.
    const std::size_t per_job = std::clamp<std::size_t>(todo.size() / 20, 1, 100);
    child_settings child;
    child.program = "parallel";
    child.arguments = {"--will-cite", "--null", "--max-args", std::to_string(per_job)};
    if (settings.jobs != 0) child.arguments.insert(child.arguments.end(), {"--jobs", std::to_string(settings.jobs)});
    child.arguments.insert(child.arguments.end(), {"--sshloginfile", settings.login_file, "--quote", this_program(),
                                                   "--share"});
    if (!settings.converter.empty()) child.arguments.insert(child.arguments.end(), {"--converter", settings.converter});
    child.arguments.insert(child.arguments.end(),
                           {settings.source_dir, settings.output_dir, std::to_string(settings.time_limit),
                            parallel_machines::stop_file_of(settings.output_dir)});
    child.input_from_parent = child.output_to_parent = child.away_from_terminal = true;
    child.asked_to_stop_when_parent_ends = true;
    std::optional<child_process> engine = child_process::start(child);
    if (!engine) return nullptr;
    return std::make_unique<parallel_machines>(std::move(*engine), settings, models, todo, board);
}

}  // namespace

std::unique_ptr<conversion_engine> start_engine(const engine_settings& settings, const std::vector<std::string>& models,
                                                const std::vector<std::size_t>& todo, record_board& board) {
    if (!settings.login_file.empty()) return start_parallel(settings, models, todo, board);
    return std::make_unique<local_workers>(settings, models, todo, board);
}
