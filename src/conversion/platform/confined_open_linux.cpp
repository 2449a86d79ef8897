#include "platform/confined_open.hpp"

#include "platform/file_paths.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <utility>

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

// Opens `relative` beneath the folder `folder_fd`, resolving links and ".." segments only as long as they
// stay beneath it; an absolute name, a way out or a /proc "magic" link fails (EXDEV for a way out).
int open_beneath(int folder_fd, const std::string& relative, int flags) {
    open_how how{};
    how.flags = static_cast<__u64>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = syscall(SYS_openat2, folder_fd, relative.c_str(), &how, sizeof how);
    if (fd < 0 && errno == ENOSYS) return open_checked_then_opened(folder_fd, relative, flags);
    return static_cast<int>(fd);
}

opened_file opened_if_regular(int fd) {
    opened_file file(fd);
    struct stat info {};
    if (file.is_open() && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) return opened_file();
    return file;
}

file_kind kind_of(const struct stat& info) {
    return S_ISREG(info.st_mode) ? file_kind::regular : file_kind::other;
}

}  // namespace

opened_file::opened_file(native handle) : handle_(handle < 0 ? closed : handle) {}

opened_file::~opened_file() {
    if (is_open()) close(handle_);
}

opened_file::opened_file(opened_file&& other) noexcept : handle_(std::exchange(other.handle_, closed)) {}

opened_file& opened_file::operator=(opened_file&& other) noexcept {
    if (this != &other) {
        if (is_open()) close(handle_);
        handle_ = std::exchange(other.handle_, closed);
    }
    return *this;
}

opened_file::native opened_file::release() {
    return std::exchange(handle_, closed);
}

bool opened_file::is_open() const {
    return handle_ >= 0;
}

opened_file open_regular_file_beneath(const opened_file& folder, const std::string& relative) {
    if (!folder.is_open()) return opened_file();
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer; a regular file ignores it.
    return opened_if_regular(open_beneath(folder.get(), relative, O_RDONLY | O_NONBLOCK | O_NOCTTY));
}

file_kind kind_beneath(const opened_file& folder, const std::string& relative) {
    if (!folder.is_open()) return file_kind::unknown;
    const opened_file file(open_beneath(folder.get(), relative, O_PATH));  // O_PATH opens nothing's content
    if (!file.is_open()) return errno == ENOENT ? file_kind::missing : file_kind::unknown;
    struct stat info {};
    return fstat(file.get(), &info) == 0 ? kind_of(info) : file_kind::unknown;
}

opened_file open_regular_file(const std::string& path) {
    return opened_if_regular(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

opened_file open_folder_of(const std::string& file) {
    const std::size_t slash = file.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash + 1);
    return opened_file(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

std::size_t read_at(const opened_file& file, void* buffer, std::size_t size, std::uint64_t offset) {
    for (;;) {
        const ssize_t got = pread(file.get(), buffer, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        return got < 0 ? 0 : static_cast<std::size_t>(got);
    }
}

std::uint64_t size_of(const opened_file& file) {
    struct stat info {};
    return fstat(file.get(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

std::optional<file_identity> identity_of(const opened_file& file) {
    struct stat info {};
    if (!file.is_open() || fstat(file.get(), &info) != 0) return std::nullopt;
    return file_identity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

path_status status_of(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return {errno == ENOENT ? file_kind::missing : file_kind::unknown, {}};
    path_status status{kind_of(info), std::nullopt};
    if (status.kind == file_kind::regular)
        status.identity =
            file_identity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    return status;
}

// Readable where it may be, so that the commit can lock it; a folder that may only be searched and
// written is still one folder for the whole run.
opened_file open_output_folder_of(const std::string& file) {
    const std::string folder = folder_of(file);
    const int readable = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable >= 0) return opened_file(readable);
    return opened_file(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}
