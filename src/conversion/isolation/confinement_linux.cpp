#include "isolation/confinement_linux.hpp"

#include "file_paths.hpp"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// ----- descriptors and environment

void close_all_but(std::vector<int> kept) {
    kept.push_back(STDERR_FILENO);  // 0, 1 and 2 are kept: they lead nowhere (/dev/null)
    std::sort(kept.begin(), kept.end());
    unsigned int from = STDERR_FILENO + 1;
    for (const int fd : kept) {
        if (fd < 0 || static_cast<unsigned int>(fd) < from) continue;
        if (static_cast<unsigned int>(fd) > from) syscall(SYS_close_range, from, fd - 1, 0);
        from = static_cast<unsigned int>(fd) + 1;
    }
    syscall(SYS_close_range, from, ~0U, 0);
}

// ----- Landlock

// The access rights by the ABI that first offers them. Debian 12's headers name only ABI 2's file rights;
// the later ones are the numbers the kernel documents.
constexpr std::uint64_t file_rights_abi1 = (1ULL << 13) - 1;  // execute ... make symbolic link
constexpr std::uint64_t file_right_refer = 1ULL << 13;        // ABI 2
constexpr std::uint64_t file_right_truncate = 1ULL << 14;     // ABI 3
constexpr std::uint64_t file_right_ioctl_dev = 1ULL << 15;    // ABI 5
constexpr std::uint64_t net_rights_tcp = (1ULL << 0) | (1ULL << 1);  // bind, connect: ABI 4
constexpr std::uint64_t scope_abstract_unix_socket = 1ULL << 0;      // ABI 6
constexpr std::uint64_t scope_signal = 1ULL << 1;                    // ABI 6

// The ruleset's attributes as the kernel reads them, by ABI: only the first field before ABI 4, two
// before ABI 6.
struct ruleset_attributes {
    std::uint64_t handled_access_fs;
    std::uint64_t handled_access_net;
    std::uint64_t scoped;
};

int landlock_abi() {
    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return abi < 0 ? 0 : static_cast<int>(abi);
}

ruleset_attributes everything_handled(int abi, std::size_t& size) {
    ruleset_attributes attributes{file_rights_abi1, 0, 0};
    size = sizeof attributes.handled_access_fs;
    if (abi >= 2) attributes.handled_access_fs |= file_right_refer;
    if (abi >= 3) attributes.handled_access_fs |= file_right_truncate;
    if (abi >= 5) attributes.handled_access_fs |= file_right_ioctl_dev;
    if (abi >= 4) {
        attributes.handled_access_net = net_rights_tcp;
        size = offsetof(ruleset_attributes, scoped);
    }
    if (abi >= 6) {
        attributes.scoped = scope_abstract_unix_socket | scope_signal;
        size = sizeof attributes;
    }
    return attributes;
}

// Lets the ruleset read beneath `path` (a folder) or `path` itself (a file). A name that leads nowhere
// adds nothing: there is nothing to read there.
bool allow_reading(int ruleset, const std::string& path, bool folder) {
    const int fd = open(path.c_str(), O_PATH | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0) return true;
    landlock_path_beneath_attr rule{};
    rule.allowed_access = LANDLOCK_ACCESS_FS_READ_FILE | (folder ? LANDLOCK_ACCESS_FS_READ_DIR : 0);
    rule.parent_fd = fd;
    const bool added = syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) == 0;
    close(fd);
    return added;
}

// Reading beneath the model's folder, the model itself (a link may lead out of the folder) and the
// material library being replaced; no other file opened, no file made, written, renamed, truncated or
// removed by any name; no TCP; no signal and no abstract socket outside the process.
bool restrict_files_network_and_signals(const confinement_scope& scope) {
    const int abi = landlock_abi();
    if (abi < 1) return true;  // the kernel offers no Landlock: the seccomp filter stands alone
    std::size_t size = 0;
    const ruleset_attributes attributes = everything_handled(abi, size);
    const long ruleset = syscall(SYS_landlock_create_ruleset, &attributes, size, 0);
    if (ruleset < 0) return false;
    const int fd = static_cast<int>(ruleset);
    const bool restricted = allow_reading(fd, folder_of(scope.model_path), true) &&
                            allow_reading(fd, scope.model_path, false) &&
                            allow_reading(fd, scope.previous_mtl_path, false) &&
                            syscall(SYS_landlock_restrict_self, fd, 0) == 0;
    close(fd);
    return restricted;
}

// ----- seccomp

// An allow-list: what the library's work needs is small and known (memory, threads, time, reading files,
// writing descriptors it was given, its channels), and a list of what is allowed fails closed on every
// system call the kernel adds later. Everything else fails with EPERM, so that a refused call ends the
// conversion as any failure does. Rules for calls the architecture lacks are left out by libseccomp.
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
    // the channels to the converter
    SCMP_SYS(sendmsg), SCMP_SYS(recvmsg), SCMP_SYS(sendto), SCMP_SYS(recvfrom),
    // facts about the process and the machine
    SCMP_SYS(getrandom), SCMP_SYS(sysinfo), SCMP_SYS(uname), SCMP_SYS(getrlimit), SCMP_SYS(getuid),
    SCMP_SYS(geteuid), SCMP_SYS(getgid), SCMP_SYS(getegid),
};

// prctl options the C library, the allocator and the sanitizers ask for: names of threads and memory.
constexpr int allowed_prctl_options[] = {PR_GET_DUMPABLE, PR_SET_NAME, PR_GET_NAME, 0x53564d41 /* PR_SET_VMA */};

// openat's flags that write, create or truncate: refused by the filter itself, so that a kernel without
// Landlock still lets nothing be created or written by name (openat2's flags cannot be read by a filter:
// there Landlock alone refuses).
// O_TMPFILE holds O_DIRECTORY, which only reads: its own bit is 020000000.
constexpr scmp_datum_t writing_open_flags = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND | 020000000;

struct release_filter {
    void operator()(void* filter) const { seccomp_release(filter); }
};

bool refuse_what_the_library_never_needs() {
    const std::unique_ptr<void, release_filter> owned(seccomp_init(SCMP_ACT_ERRNO(EPERM)));
    scmp_filter_ctx filter = owned.get();
    if (filter == nullptr) return false;
    // Another architecture's calls (i386's through int 0x80, x32's) are refused as unknown.
    if (seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_ERRNO(EPERM)) != 0) return false;
    for (const int call : allowed_calls) seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0);
    for (const int option : allowed_prctl_options)
        seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prctl), 1,
                         SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(option)));
    const auto self = static_cast<scmp_datum_t>(getpid());
    seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(openat), 1,
                     SCMP_A2(SCMP_CMP_MASKED_EQ, writing_open_flags, 0));
    // Threads, never processes. clone3 passes its flags in memory a filter cannot read: it answers as a
    // kernel without it would, and the C library falls back to clone.
    seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                     SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD));
    seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
    // Signals to this process only (abort and raise send them so).
    seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(kill), 1, SCMP_A0(SCMP_CMP_EQ, self));
    seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1, SCMP_A0(SCMP_CMP_EQ, self));
    // Limits are read, never raised.
    seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 1, SCMP_A2(SCMP_CMP_EQ, 0));
    return seccomp_load(filter) == 0;
}

// A build with AddressSanitizer reports from inside the confinement, where it can neither read
// /proc/self/maps nor the libraries' symbols any more: both are read now, while it still can.
void prepare_sanitizer_reports() {
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_sandbox_on_notify(nullptr);
    char line[256];
    __sanitizer_symbolize_pc(reinterpret_cast<void*>(&prepare_sanitizer_reports), "%p %F %L", line,
                             sizeof line);
#endif
}

}  // namespace

bool confine_library_process(const confinement_scope& scope) {
    clearenv();  // a takeover finds no token or secret of the user's there
    close_all_but(scope.channels);
    prepare_sanitizer_reports();
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && restrict_files_network_and_signals(scope) &&
           refuse_what_the_library_never_needs();
}
