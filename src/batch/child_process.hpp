#pragma once
// The batch's child processes: its workers, GNU parallel for other machines, and a converter named by
// GLTF2OBJ. Whatever ends the process that started them, they end too: nothing converts on after the batch.
// One implementation per platform (child_process_posix.cpp, child_process_win32.cpp).

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct child_settings {
    std::string program;  // the program to run, found on PATH when it holds no '/'; "" for this program
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> environment;  // added to this process's own
    bool input_from_parent = false;  // standard input is a pipe from this process; else the null device
    bool output_to_parent = false;   // standard output is a pipe to this process; else this process's own
    // Away from the terminal's (or console's) stop keys, which then reach this process alone: the batch
    // decides what a stop request means for the models in hand.
    bool away_from_terminal = false;
    // When this process ends, however it ends, the child is asked to stop (on POSIX SIGINT, which GNU
    // parallel passes on to its jobs) rather than killed.
    bool asked_to_stop_when_parent_ends = false;
    // The child is a worker that forks a library process for every model: on Linux it binds its libraries'
    // functions as it starts, so that they come bound to each of them.
    bool forks_library_processes = false;
};

class child_process {
public:
    // Starts the child; nothing when it cannot be started (a program that cannot be run is a child that
    // ends with status 127).
    static std::optional<child_process> start(const child_settings& settings);

    child_process(child_process&&) noexcept;
    child_process& operator=(child_process&&) noexcept;
    ~child_process();  // kills a child still running, and waits for it

    // Writes to the child's standard input; false when it is gone.
    bool send(const std::string& bytes);
    void close_input();
    // Reads from the child's standard output what is there, waiting for something; 0 at its end.
    std::size_t receive(char* buffer, std::size_t size);

    // Asks the child to finish what it is doing and stop (SIGHUP on POSIX; nothing on Windows, where only
    // workers are started, which learn it from their input's end).
    void ask_to_finish();
    // Asks the child to stop at once, leaving nothing half-done (SIGTERM on POSIX; on Windows it is ended).
    void ask_to_stop();
    void kill();

    // Waits for the child to end: its exit status, or 128 + the signal that ended it.
    int wait();
    // The same, for at most `time`; nothing when it still runs.
    std::optional<int> wait_for(std::chrono::milliseconds time);

    struct handles;

private:
    explicit child_process(std::unique_ptr<handles> owned);
    std::unique_ptr<handles> handles_;
};

// Called first by a worker: ties it to the batch `batch_id` (named in its environment) so that it ends
// when the batch ends, even killed outright, and makes its standard streams carry bytes unchanged. False
// when the batch has ended already.
bool tie_worker_to_batch(const std::string& batch_id);
// The same for a machine's share of the models, started by GNU parallel, which ends with the batch.
bool tie_share_to_parent();
// This process's identity, as a worker receives it in its environment.
std::string this_process_id();
// The file of this program, as another machine finds it at the same path.
std::string this_program();
// Reads standard input (0 at its end); writes all of `bytes` to standard output, false when it is gone.
std::size_t read_standard_input(char* buffer, std::size_t size);
bool write_standard_output(const std::string& bytes);
