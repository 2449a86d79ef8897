#pragma once
// What runs a batch's conversions: workers on this machine's cores, or GNU parallel over the machines of a
// login file. Both hand the records to the batch as they arrive and obey its stop requests.

#include "model_record.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct engine_settings {
    std::string source_dir;
    std::string output_dir;
    long long time_limit = 0;
    std::string converter;    // "" for this program's own conversion
    unsigned jobs = 0;        // models at once on each machine; 0 for one per core
    std::string login_file;   // "" for this machine alone
};

// Where the records arrive, by the model's place in the batch's list.
struct record_board {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::pair<std::size_t, model_record>> records;
    bool ended = false;  // no record will come any more
};

class conversion_engine {
public:
    virtual ~conversion_engine() = default;
    // Starts no further model; the ones in hand finish.
    virtual void finish() = 0;
    // Stops the models in hand at once, leaving nothing of them behind.
    virtual void stop_now() = 0;
    // Waits until everything it started has ended.
    virtual void join() = 0;
    // A problem to tell the user about once it has ended, or "".
    virtual std::string trouble() const { return {}; }
};

// Starts converting `todo` (places in `models`); nothing when it cannot start.
std::unique_ptr<conversion_engine> start_engine(const engine_settings& settings, const std::vector<std::string>& models,
                                                const std::vector<std::size_t>& todo, record_board& board);
