#include "child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

extern char** environ;

struct child_process::handles {
    pid_t pid = 0;
    int input = -1;   // this end of the child's standard input
    int output = -1;  // this end of the child's standard output
    std::optional<int> status;
};

namespace {

void close_descriptor(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

int shell_status(int wait_status) {
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return WEXITSTATUS(wait_status);
}

// Between fork and exec only system calls: another thread of this process may hold any lock.
[[noreturn]] void exec_child(const child_settings& settings, char* const* argv, char* const* envp, pid_t parent,
                             int input, int output) {
    const int parent_end_signal = settings.asked_to_stop_when_parent_ends ? SIGINT : SIGKILL;
    if (prctl(PR_SET_PDEATHSIG, parent_end_signal) != 0 || getppid() != parent) _exit(127);
    if (settings.away_from_terminal) setpgid(0, 0);
    if (input < 0) input = open("/dev/null", O_RDONLY);
    if (input < 0 || dup2(input, STDIN_FILENO) < 0) _exit(127);
    if (output >= 0 && dup2(output, STDOUT_FILENO) < 0) _exit(127);
    // The batch ignores broken pipes and its stop signals are its own; the child starts with the defaults.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    for (const int signal_number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal_number, &action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (settings.program.empty())
        execve("/proc/self/exe", argv, envp);
    else
        execvpe(settings.program.c_str(), argv, envp);
    _exit(127);
}

// A worker forks a library process for every model, and glibc binds a library's functions at their
// first call in each process anew: every library process would look up again each Assimp function it
// calls, a tenth of a small model's CPU time. Bound once as the worker starts, they come bound to every
// library process it forks.
void bind_libraries_at_start(std::vector<std::string>& environment) {
    environment.emplace_back("LD_BIND_NOW=1");
}

}  // namespace

std::optional<child_process> child_process::start(const child_settings& settings) {
    // Everything the child needs is made before the fork.
    std::vector<std::string> argument_text{settings.program.empty() ? std::string("gltf2obj-batch") : settings.program};
    argument_text.insert(argument_text.end(), settings.arguments.begin(), settings.arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argument_text) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment_text;
    for (char** variable = environ; *variable != nullptr; ++variable) environment_text.emplace_back(*variable);
    for (const auto& [name, value] : settings.environment) environment_text.push_back(name + "=" + value);
    if (settings.forks_library_processes) bind_libraries_at_start(environment_text);
    std::vector<char*> envp;
    for (std::string& variable : environment_text) envp.push_back(variable.data());
    envp.push_back(nullptr);

    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    if ((settings.input_from_parent && pipe2(input, O_CLOEXEC) != 0) ||
        (settings.output_to_parent && pipe2(output, O_CLOEXEC) != 0)) {
        for (int* fd : {&input[0], &input[1], &output[0], &output[1]}) close_descriptor(*fd);
        return std::nullopt;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) exec_child(settings, argv.data(), envp.data(), parent, input[0], output[1]);
    close_descriptor(input[0]);
    close_descriptor(output[1]);
    if (pid < 0) {
        close_descriptor(input[1]);
        close_descriptor(output[0]);
        return std::nullopt;
    }
    // Both sides set the group, so that it is set before either goes on.
    if (settings.away_from_terminal) setpgid(pid, pid);
    auto owned = std::make_unique<child_process::handles>();
    owned->pid = pid;
    owned->input = input[1];
    owned->output = output[0];
    return child_process(std::move(owned));
}

child_process::child_process(std::unique_ptr<handles> owned) : handles_(std::move(owned)) {}
child_process::child_process(child_process&&) noexcept = default;
child_process& child_process::operator=(child_process&&) noexcept = default;

child_process::~child_process() {
    if (!handles_) return;
    close_descriptor(handles_->input);
    close_descriptor(handles_->output);
    if (!handles_->status) {
        kill();
        wait();
    }
}

bool child_process::send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(handles_->input, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

void child_process::close_input() {
    close_descriptor(handles_->input);
}

std::size_t child_process::receive(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = read(handles_->output, buffer, size);
        if (got < 0 && errno == EINTR) continue;
        return got < 0 ? 0 : static_cast<std::size_t>(got);
    }
}

void child_process::ask_to_finish() {
    if (!handles_->status) ::kill(handles_->pid, SIGHUP);
}

void child_process::ask_to_stop() {
    if (!handles_->status) ::kill(handles_->pid, SIGTERM);
}

void child_process::kill() {
    if (!handles_->status) ::kill(handles_->pid, SIGKILL);
}

int child_process::wait() {
    while (!handles_->status) {
        int wait_status = 0;
        if (waitpid(handles_->pid, &wait_status, 0) == handles_->pid) handles_->status = shell_status(wait_status);
        else if (errno != EINTR) handles_->status = 127;
    }
    return *handles_->status;
}

std::optional<int> child_process::wait_for(std::chrono::milliseconds time) {
    const auto deadline = std::chrono::steady_clock::now() + time;
    auto pause = std::chrono::milliseconds(1);
    while (!handles_->status) {
        int wait_status = 0;
        const pid_t ended = waitpid(handles_->pid, &wait_status, WNOHANG);
        if (ended == handles_->pid) handles_->status = shell_status(wait_status);
        else if (ended < 0 && errno != EINTR) handles_->status = 127;
        else if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        else {
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(20));
        }
    }
    return handles_->status;
}

// A worker killed with the batch takes its library process with it: that one is tied to the worker.
bool tie_worker_to_batch(const std::string& batch_id) {
    return prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && std::to_string(getppid()) == batch_id;
}

bool tie_share_to_parent() {
    return prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() != 1;
}

std::string this_process_id() {
    return std::to_string(getpid());
}

std::string this_program() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).native();
}

std::size_t read_standard_input(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, buffer, size);
        if (got < 0 && errno == EINTR) continue;
        return got < 0 ? 0 : static_cast<std::size_t>(got);
    }
}

bool write_standard_output(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}
