#include "isolation/isolated_run.hpp"

#include "isolation/library_reports.hpp"
#include "stop_requests.hpp"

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

// The channel to the converter: a socket, so that the descriptors of unnamed output files travel with the
// reports (library_reports.hpp).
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

// Sends the tag byte with a descriptor attached, which the parent receives as a descriptor of its own.
void send_with_descriptor(int fd, char tag, int attached) {
    char control[CMSG_SPACE(sizeof(int))] = {};
    iovec data{&tag, 1};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &attached, sizeof(int));
    while (sendmsg(fd, &message, MSG_NOSIGNAL) != 1)
        if (errno != EINTR) _exit(1);  // the parent is gone: nobody is left to report to
}

void send_report(int fd, const std::string& report) {
    write_all(fd, report.data(), report.size());
}

void report_staged_file(int fd, const staged_file& file) {
    const std::string report = file_staged_report(file);
    if (file.unnamed_fd >= 0) {
        send_with_descriptor(fd, report[0], file.unnamed_fd);
        write_all(fd, report.data() + 1, report.size() - 1);
    } else {
        send_report(fd, report);
    }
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
    const library_job* job;
};

void* run_child_job(void* argument) {
    const child_job& child = *static_cast<const child_job*>(argument);
    const int fd = child.report_fd;
    const library_progress progress{
        [fd] { send_report(fd, imported_report()); },
        [fd](const staged_file& file) { report_staged_file(fd, file); },
    };
    if (const std::optional<aiReturn> result = (*child.job)(progress)) send_report(fd, exported_report(*result));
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

[[noreturn]] void run_child(int report_fd, const library_job& job, pid_t parent) {
    die_with_parent(parent);
    default_stop_handling();
    silence_standard_streams();
    limit_resources();
    prefer_large_pages();
    // The library recurses once per node level; the main thread's stack is fixed when the program starts,
    // so the work runs on a thread whose stack is large enough for deep scenes.
    child_job child{report_fd, &job};
    pthread_attr_t attributes;
    pthread_t thread;
    if (pthread_attr_init(&attributes) != 0 || pthread_attr_setstacksize(&attributes, stack_size) != 0 ||
        pthread_create(&thread, &attributes, run_child_job, &child) != 0)
        run_child_job(&child);
    pthread_join(thread, nullptr);
    _exit(0);
}

// Reads what arrived, and keeps the descriptors attached to it in the order they were sent.
ssize_t receive(int fd, char* buffer, std::size_t size, std::vector<int>& descriptors) {
    char control[CMSG_SPACE(sizeof(int) * 4)];
    iovec data{buffer, size};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    if (got < 0) return got;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int received = -1;
            std::memcpy(&received, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
            descriptors.push_back(received);
        }
    }
    return got;
}

// Everything the child reported, until it ended or the time limit passed.
std::string read_reports(int fd, pid_t child, std::chrono::seconds time_limit,
                         const stop_requests_recorded& stop, std::vector<int>& descriptors, bool& timed_out) {
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    std::string reports;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || stop.request() != 0) {
            timed_out = stop.request() == 0;
            kill(child, SIGKILL);
            return reports;
        }
        pollfd waiting{fd, POLLIN, 0};
        const int ready = poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        const ssize_t got = receive(fd, buffer, sizeof buffer, descriptors);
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

library_run run_isolated(const library_job& job, std::chrono::seconds time_limit) {
    int channel[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) return {};
    const stop_requests_recorded stop;
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        run_child(channel[1], job, parent);
    }
    close(channel[1]);
    if (child < 0) {
        close(channel[0]);
        return {};
    }
    std::vector<int> descriptors;
    bool timed_out = false;
    const std::string reports = read_reports(channel[0], child, time_limit, stop, descriptors, timed_out);
    close(channel[0]);
    const decoded_reports decoded = decode_reports(reports, descriptors);
    for (std::size_t i = decoded.descriptors_claimed; i < descriptors.size(); ++i) close(descriptors[i]);
    library_run run{decoded.imported, decoded.export_result, decoded.files};
    run.timed_out = timed_out;
    // The export's result is the child's last report: after it the child only ends, and the system's
    // reclaiming of its memory need not hold up the commit. It is reaped at the end of the run.
    const bool clean_exit = decoded.result_reported || exited_cleanly(child);
    if (decoded.result_reported) run.ending_process = child;

    // A child that died after its last report still died inside the library: its files are not trusted.
    if (!clean_exit) run.export_result = aiReturn_FAILURE;
    run.interrupted_by = stop.request();
    return run;
}

library_run run_library_isolated(const std::string& in_filename, const std::string& out_filename,
                                 std::chrono::seconds time_limit) {
    return run_isolated(
        [&](const library_progress& progress) { return import_and_export(in_filename, out_filename, progress); },
        time_limit);
}

void wait_for_library_process(const library_run& run) {
    if (run.ending_process > 0) exited_cleanly(run.ending_process);
}

// The child is forked: this program is never started as the library's process.
bool started_as_library_process() {
    return false;
}

int run_as_library_process() {
    return 1;
}
