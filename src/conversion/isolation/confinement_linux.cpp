#include "isolation/confinement_linux.hpp"

#include "isolation/filter/library_filter.hpp"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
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
#include <iterator>

namespace {

// ----- descriptors and environment

// Closes every descriptor above standard error but `kept`, with no allocation (each first write to a page
// costs the forked process a copy of it).
void close_all_but(const std::vector<int>& kept) {
    unsigned int from = STDERR_FILENO + 1;  // 0, 1 and 2 are kept: they lead nowhere (/dev/null)
    for (;;) {
        unsigned int next = ~0U;  // the lowest kept descriptor at or above `from`
        for (const int fd : kept)
            if (fd >= 0 && static_cast<unsigned int>(fd) >= from)
                next = std::min(next, static_cast<unsigned int>(fd));
        if (next > from) syscall(SYS_close_range, from, next - 1, 0);
        if (next == ~0U) return;
        from = next + 1;
    }
}

// ----- Landlock

// The access rights by the ABI that first offers them. Debian 12's headers name only ABI 2's file rights;
// the later ones are the numbers the kernel documents.
constexpr std::uint64_t file_rights_abi1 = (1ULL << 13) - 1;         // execute ... make symbolic link
constexpr std::uint64_t file_right_refer = 1ULL << 13;               // ABI 2
constexpr std::uint64_t file_right_truncate = 1ULL << 14;            // ABI 3
constexpr std::uint64_t file_right_ioctl_dev = 1ULL << 15;           // ABI 5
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

// Lets the ruleset read beneath the opened folder `fd` or the opened file `fd` itself. A file that could
// not be opened adds nothing: there is nothing to read there.
bool allow_reading_opened(int ruleset, int fd, bool folder) {
    if (fd < 0) return true;
    landlock_path_beneath_attr rule{};
    rule.allowed_access = LANDLOCK_ACCESS_FS_READ_FILE | (folder ? LANDLOCK_ACCESS_FS_READ_DIR : 0);
    rule.parent_fd = fd;
    return syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) == 0;
}

// Lets the ruleset read the file `path`, as allow_reading_opened.
bool allow_reading(int ruleset, const std::string& path) {
    const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return true;
    const bool added = allow_reading_opened(ruleset, fd, false);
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
    const bool restricted = allow_reading_opened(fd, scope.model_folder, true) &&
                            allow_reading_opened(fd, scope.model_file, false) &&
                            allow_reading(fd, scope.previous_mtl_path) &&
                            syscall(SYS_landlock_restrict_self, fd, 0) == 0;
    close(fd);
    return restricted;
}

// ----- seccomp

// The allow-list of make_library_filter.cpp, compiled by libseccomp when the program was built.
constexpr sock_filter library_filter[] = {
#include "library_filter.inc"
};

// Loads the filter with this process's id in place: a refused call fails with EPERM, so that it ends the
// conversion as any failure does.
bool refuse_what_the_library_never_needs() {
    sock_filter program[std::size(library_filter)];
    std::copy(std::begin(library_filter), std::end(library_filter), program);
    const auto self = static_cast<std::uint32_t>(getpid());
    int placed = 0;
    for (sock_filter& step : program)
        if (step.k == self_placeholder) {
            step.k = self;
            ++placed;
        }
    if (placed == 0) return false;  // not the filter it was made as: better no conversion than a wrong one
    const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
    return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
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
    close_all_but(scope.kept);
    prepare_sanitizer_reports();
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && restrict_files_network_and_signals(scope) &&
           refuse_what_the_library_never_needs();
}
