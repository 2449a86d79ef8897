// make_library_filter: compiles the seccomp filter of the library's process with libseccomp, when the
// program is built, and writes it as C++ initialisers of `sock_filter` for confinement_linux.cpp.
//
//   make_library_filter OUTPUT
//
// Compiled at build time rather than in every library process: libseccomp's compilation costs 0.7 to 2 ms
// of CPU each time (most of it its first use in a fresh process), several times what the rest of the
// confinement costs; loaded ready-made, the filter costs microseconds. The filter is for the architecture
// the program is built for (the build machine's: it is not cross-built for Linux). The process's own id,
// which the filter compares signals against, is written as `self_placeholder` and put in when it is loaded.
#include "isolation/filter/library_filter.hpp"

#include <fcntl.h>
#include <linux/filter.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

namespace {

// An allow-list: what the library's work needs is small and known (memory, threads, time, reading files,
// writing descriptors it was given, its channels), and a list of what is allowed fails closed on every
// system call the kernel adds later. Everything else fails with EPERM, so that a refused call ends the
// conversion as any failure does. Calls the architecture lacks are left out by libseccomp.
// clang-format off
constexpr int allowed_calls[] = {
    // memory
    SCMP_SYS(brk), SCMP_SYS(mmap), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(mprotect), SCMP_SYS(madvise),
    SCMP_SYS(mincore),
    // threads and their synchronisation
    SCMP_SYS(futex), SCMP_SYS(set_robust_list), SCMP_SYS(get_robust_list), SCMP_SYS(rseq),
    SCMP_SYS(set_tid_address), SCMP_SYS(sched_yield), SCMP_SYS(sched_getaffinity), SCMP_SYS(membarrier),
    SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(exit), SCMP_SYS(exit_group),
    // signals within the process
    SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn), SCMP_SYS(sigaltstack),
    SCMP_SYS(restart_syscall),
    // time
    SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(gettimeofday), SCMP_SYS(time),
    SCMP_SYS(nanosleep), SCMP_SYS(clock_nanosleep),
    // files: reading (where Landlock allows), and writing the descriptors the converter handed over
    SCMP_SYS(read), SCMP_SYS(pread64), SCMP_SYS(readv), SCMP_SYS(preadv), SCMP_SYS(write), SCMP_SYS(writev),
    SCMP_SYS(pwrite64), SCMP_SYS(lseek), SCMP_SYS(close), SCMP_SYS(fstat), SCMP_SYS(newfstatat),
    SCMP_SYS(stat), SCMP_SYS(lstat), SCMP_SYS(statx), SCMP_SYS(readlink), SCMP_SYS(readlinkat),
    SCMP_SYS(getdents64), SCMP_SYS(fcntl), SCMP_SYS(fsync), SCMP_SYS(fdatasync), SCMP_SYS(sync_file_range),
    SCMP_SYS(access), SCMP_SYS(faccessat), SCMP_SYS(faccessat2), SCMP_SYS(getcwd), SCMP_SYS(openat2),
    // the channels to the converter, and pipes within the process (the sanitizers test whether memory can
    // be read by writing it into one)
    SCMP_SYS(sendmsg), SCMP_SYS(recvmsg), SCMP_SYS(sendto), SCMP_SYS(recvfrom), SCMP_SYS(pipe), SCMP_SYS(pipe2),
    // facts about the process and the machine
    SCMP_SYS(getrandom), SCMP_SYS(sysinfo), SCMP_SYS(uname), SCMP_SYS(getrlimit), SCMP_SYS(getuid),
    SCMP_SYS(geteuid), SCMP_SYS(getgid), SCMP_SYS(getegid),
};
// clang-format on

// prctl options the C library, the allocator and the sanitizers ask for: names of threads and memory.
constexpr int allowed_prctl_options[] = {PR_GET_DUMPABLE, PR_SET_NAME, PR_GET_NAME,
                                         0x53564d41 /* PR_SET_VMA */};

// openat's flags that write, create or truncate: refused by the filter itself, so that a kernel without
// Landlock still lets nothing be created or written by name (openat2's flags cannot be read by a filter:
// there Landlock alone refuses). O_TMPFILE holds O_DIRECTORY, which only reads: its own bit is 020000000.
constexpr scmp_datum_t writing_open_flags = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND | 020000000;

struct release_filter {
    void operator()(void* filter) const { seccomp_release(filter); }
};

// Every rule is checked: a rule libseccomp refuses for a call the architecture has would leave the call
// refused (an allow-list fails closed), but the build says so rather than ship that.
bool add(scmp_filter_ctx filter, std::uint32_t action, int call, unsigned int count,
         const scmp_arg_cmp* comparison = nullptr) {
    const int result = count == 0 ? seccomp_rule_add(filter, action, call, 0)
                                  : seccomp_rule_add_array(filter, action, call, count, comparison);
    if (result == 0 || call < 0) return true;  // a negative number: a call this architecture lacks
    std::fprintf(stderr, "make_library_filter: rule for system call %d refused (%d)\n", call, result);
    return false;
}

bool add_rules(scmp_filter_ctx filter) {
    bool all = true;
    for (const int call : allowed_calls) all &= add(filter, SCMP_ACT_ALLOW, call, 0);
    for (const int option : allowed_prctl_options) {
        const scmp_arg_cmp is_option = SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(option));
        all &= add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prctl), 1, &is_option);
    }
    const scmp_arg_cmp only_reading = SCMP_A2(SCMP_CMP_MASKED_EQ, writing_open_flags, 0);
    all &= add(filter, SCMP_ACT_ALLOW, SCMP_SYS(openat), 1, &only_reading);
    // Threads, never processes. clone3 passes its flags in memory a filter cannot read: it answers as a
    // kernel without it would, and the C library falls back to clone.
    const scmp_arg_cmp a_thread = SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD);
    all &= add(filter, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1, &a_thread);
    all &= add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
    // Signals to this process only (abort and raise send them so).
    const scmp_arg_cmp to_self = SCMP_A0(SCMP_CMP_EQ, self_placeholder);
    all &= add(filter, SCMP_ACT_ALLOW, SCMP_SYS(kill), 1, &to_self);
    all &= add(filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1, &to_self);
    // Limits are read, never raised.
    const scmp_arg_cmp only_reads = SCMP_A2(SCMP_CMP_EQ, 0);
    all &= add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 1, &only_reads);
    return all;
}

std::vector<sock_filter> compiled(scmp_filter_ctx filter) {
    const int memory = memfd_create("filter", MFD_CLOEXEC);
    if (memory < 0 || seccomp_export_bpf(filter, memory) != 0) return {};
    std::vector<sock_filter> program(static_cast<std::size_t>(lseek(memory, 0, SEEK_END)) /
                                     sizeof(sock_filter));
    const auto size = static_cast<ssize_t>(program.size() * sizeof(sock_filter));
    if (pread(memory, program.data(), static_cast<std::size_t>(size), 0) != size) program.clear();
    close(memory);
    return program;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_library_filter OUTPUT\n");
        return 2;
    }
    const std::unique_ptr<void, release_filter> owned(seccomp_init(SCMP_ACT_ERRNO(EPERM)));
    scmp_filter_ctx filter = owned.get();
    // Another architecture's calls (i386's through int 0x80, x32's) are refused as unknown.
    // A binary tree of the system call numbers rather than a list: each call, and the kernel's own pass over
    // every number as it attaches the filter, runs a few instructions instead of dozens.
    if (filter == nullptr || seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_ERRNO(EPERM)) != 0 ||
        seccomp_attr_set(filter, SCMP_FLTATR_CTL_OPTIMIZE, 2) != 0 || !add_rules(filter))
        return 1;
    const std::vector<sock_filter> program = compiled(filter);
    if (program.empty()) return 1;
    std::ofstream out(argv[1]);
    out << "// Made by make_library_filter from libseccomp " << SCMP_VER_MAJOR << "." << SCMP_VER_MINOR << "."
        << SCMP_VER_MICRO << "; not to be edited.\n";
    for (const sock_filter& step : program)
        out << "{0x" << std::hex << step.code << ", " << std::dec << unsigned{step.jt} << ", "
            << unsigned{step.jf} << ", 0x" << std::hex << step.k << std::dec << "},\n";
    return out ? 0 : 1;
}
