#include "isolation/isolated_run.hpp"

#include "isolation/confinement_linux.hpp"
#include "isolation/library_reports.hpp"
#include "isolation/output_requests_linux.hpp"
#include "stop_requests.hpp"
#include "stop_signals_posix.hpp"

#include <fcntl.h>
#include <mimalloc.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Limits of the child. They are far above what a legitimate model needs (a scene 30,000 nodes deep, a
// model of millions of triangles) and only stop a runaway: memory that grows without end, recursion
// without end.
constexpr std::size_t stack_size = std::size_t{1} << 30;  // 1 GiB, reserved, touched only as used
constexpr double memory_share = 0.75;                     // of the machine's physical memory

void default_stop_handling() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal_number : stop_signals) sigaction(signal_number, &action, nullptr);
}

// The channel of the reports to the converter (library_reports.hpp).
void write_all(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) _exit(1);  // the parent is gone: nobody is left to report to
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

void send_report(int fd, const std::string& report) {
    write_all(fd, report.data(), report.size());
}

// A build with the sanitizers keeps standard error: their reports on the rewrite, the mends and the export
// are written there, and the tests fail on any text the program writes to it.
void silence_standard_streams() {
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) _exit(1);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
#if !defined(__SANITIZE_ADDRESS__)
    dup2(null, STDERR_FILENO);
#endif
}

// The caller's limits stand: a limit is only ever lowered (RLIM_INFINITY is the largest value).
void lower_limit(decltype(RLIMIT_AS) resource, rlim_t value) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0) return;
    limit.rlim_cur = std::min(limit.rlim_cur, value);
    limit.rlim_max = std::min(limit.rlim_max, value);
    setrlimit(resource, &limit);
}

void limit_resources() {
#ifndef __SANITIZE_ADDRESS__  // AddressSanitizer reserves terabytes of address space for its shadow memory
    const auto pages = sysconf(_SC_PHYS_PAGES);
    const auto page_size = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page_size > 0) {
        const auto bytes =
            static_cast<rlim_t>(static_cast<double>(pages) * static_cast<double>(page_size) * memory_share);
        lower_limit(RLIMIT_AS, bytes);
    }
#endif
    lower_limit(RLIMIT_CORE, 0);  // a crash is an expected outcome here, not something to debug
}

// Most of the library's time at a million triangles goes to small allocations and to faulting in fresh
// memory; 2 MiB pages (the kernel's transparent huge pages, asked for by madvise) take far fewer faults.
// The program links mimalloc, which replaces malloc process-wide, for the same reason. mimalloc asks for
// them only for memory it commits at once, which by default it does not for a thread's first segments;
// the library's thread is new in every library process, so all of its memory would come page by page
// (a small model's process faulted about 380 times, 150 with this).
void prefer_large_pages() {
    mi_option_enable(mi_option_large_os_pages);
    mi_option_set(mi_option_eager_commit_delay, 0);
}

struct child_job {
    int report_fd;
    int request_fd;
    const library_job* job;
    const run_context* run;
};

void* run_child_job(void* argument) {
    const child_job& child = *static_cast<const child_job*>(argument);
    const int fd = child.report_fd;
    const int requests = child.request_fd;
    const library_progress progress{
        [fd] { send_report(fd, imported_report()); },
        [requests](const std::string& target, bool may_replace) {
            return request_output_file(requests, target, may_replace);
        },
    };
    if (const std::optional<aiReturn> result = (*child.job)(progress))
        send_report(fd, exported_report(*result));
    // The process ends here, without exit handlers or static destructors: the system reclaims its memory
    // at once. The channel is closed first, because the system closes it only after reclaiming all of
    // that memory, and the parent can commit meanwhile.
    close(fd);
    _exit(0);
}

// A converter killed outright (SIGKILL, or a crash) cannot stop its child itself: the system does it, so
// that no library process runs on, blocked or busy, past the run that started it. The parent may have
// died before the request was made, and then the child has been handed to another process already.
void die_with_parent(pid_t parent) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(1);
}

[[noreturn]] void run_child(const child_job& child, pid_t parent) {
    die_with_parent(parent);
    default_stop_handling();
    silence_standard_streams();
    limit_resources();
    prefer_large_pages();
    // Confined before the first byte of the model is read: whatever the model makes the libraries do runs
    // inside it.
    const run_context& run = *child.run;
    if (!confine_library_process(
            {run.model_folder.get(),
             run.model_file.get(),
             run.outputs.mtl_path(),
             {child.report_fd, child.request_fd, run.model_folder.get(), run.model_file.get()}}))
        _exit(1);
    // The library recurses once per node level; the main thread's stack is fixed when the program starts,
    // so the work runs on a thread whose stack is large enough for deep scenes.
    pthread_attr_t attributes;
    pthread_t thread;
    child_job job = child;
    if (pthread_attr_init(&attributes) != 0 || pthread_attr_setstacksize(&attributes, stack_size) != 0 ||
        pthread_create(&thread, &attributes, run_child_job, &job) != 0)
        run_child_job(&job);
    pthread_join(thread, nullptr);
    _exit(0);
}

// Everything the child reported, until it ended or the time limit passed; its requests for output files are
// answered meanwhile.
std::string read_reports(int fd, int requests, output_request_server& outputs, pid_t child,
                         std::chrono::seconds time_limit, const stop_requests_recorded& stop,
                         bool& timed_out) {
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    std::string reports;
    char buffer[4096];
    bool requests_open = true;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || stop.request() != 0) {
            timed_out = stop.request() == 0;
            kill(child, SIGKILL);
            return reports;
        }
        pollfd waiting[2] = {{fd, POLLIN, 0}, {requests_open ? requests : -1, POLLIN, 0}};
        const int ready = poll(waiting, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        if (waiting[1].revents != 0) requests_open = outputs.answer(requests);
        if (waiting[0].revents == 0) continue;
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return reports;
        reports.append(buffer, static_cast<std::size_t>(got));
    }
}

bool exited_cleanly(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

library_run run_isolated(const library_job& job, const run_context& run, std::chrono::seconds time_limit) {
    int channel[2];
    int requests[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) return {};
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, requests) != 0) {
        close(channel[0]);
        close(channel[1]);
        return {};
    }
    opened_file output_folder = open_output_folder_of(run.outputs.obj_path());
    output_request_server outputs(run, output_folder.get());
    const stop_requests_recorded stop;
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        close(requests[0]);
        run_child({channel[1], requests[1], &job, &run}, parent);
    }
    close(channel[1]);
    close(requests[1]);
    if (child < 0) {
        close(channel[0]);
        close(requests[0]);
        return {};
    }
    bool timed_out = false;
    const std::string reports =
        read_reports(channel[0], requests[0], outputs, child, time_limit, stop, timed_out);
    close(channel[0]);
    close(requests[0]);
    const decoded_reports decoded = decode_reports(reports);
    // The files are the ones made here, whatever the child reported.
    library_run ended;
    ended.imported = decoded.imported;
    ended.export_result = decoded.export_result;
    ended.files = outputs.files();
    ended.timed_out = timed_out;
    ended.output_folder = std::move(output_folder);
    // The export's result is the child's last report: after it the child only ends, and the system's
    // reclaiming of its memory need not hold up the commit. It is reaped at the end of the run.
    const bool clean_exit = decoded.result_reported || exited_cleanly(child);
    if (decoded.result_reported) ended.ending_process = child;

    // A child that died after its last report still died inside the library: its files are not trusted.
    if (!clean_exit) ended.export_result = aiReturn_FAILURE;
    ended.interrupted_by = stop.request();
    return ended;
}

void wait_for_library_process(const library_run& run) {
    if (run.ending_process > 0) exited_cleanly(run.ending_process);
}

// The child is forked: this program is never started as the library's process.
bool started_as_library_process() {
    return false;
}

int run_as_library_process(library_process_job) {
    return 1;
}
