#include "gltf_input/confined_open.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace {

// The folder's own path, with links resolved, ending in '/'; "" when it cannot be told.
std::string canonical_folder(int folder_fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(folder_fd);
    char target[PATH_MAX];
    const ssize_t size = readlink(link.c_str(), target, sizeof target - 1);
    if (size <= 0) return {};
    std::string folder(target, static_cast<std::size_t>(size));
    if (folder.back() != '/') folder += '/';
    return folder;
}

// For kernels before 5.6, which lack openat2: the name is resolved and checked, then opened. The two steps
// leave a window in which a swapped link is followed.
int open_checked_then_opened(int folder_fd, const std::string& relative, int flags) {
    const std::string folder = canonical_folder(folder_fd);
    if (folder.empty() || relative.empty() || relative[0] == '/') {
        errno = EXDEV;
        return -1;
    }
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath((folder + relative).c_str(), nullptr),
                                                         &std::free);
    if (!resolved) return -1;
    if (std::string(resolved.get()).compare(0, folder.size(), folder) != 0) {
        errno = EXDEV;
        return -1;
    }
    return open(resolved.get(), flags | O_CLOEXEC);
}

int opened_if_regular(int fd) {
    struct stat info {};
    if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

}  // namespace

int open_beneath(int folder_fd, const std::string& relative, int flags) {
    open_how how{};
    how.flags = static_cast<__u64>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = syscall(SYS_openat2, folder_fd, relative.c_str(), &how, sizeof how);
    if (fd < 0 && errno == ENOSYS) return open_checked_then_opened(folder_fd, relative, flags);
    return static_cast<int>(fd);
}

int open_regular_file_beneath(int folder_fd, const std::string& relative) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer; a regular file ignores it.
    return opened_if_regular(open_beneath(folder_fd, relative, O_RDONLY | O_NONBLOCK | O_NOCTTY));
}

int open_regular_file(const std::string& path) {
    return opened_if_regular(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

int open_folder_of(const std::string& file) {
    const std::size_t slash = file.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash + 1);
    return open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}
