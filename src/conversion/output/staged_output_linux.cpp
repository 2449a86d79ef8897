/*
 * Carries out the file steps of a staged output with Linux system calls: a name is resolved to the
 * file it stands for, that file is judged replaceable, and a temporary file is made beside it,
 * filled and synced. When the folder is already open, checks and creations go through its
 * descriptor. Failures come back as return values, so callers must test them.
 */
#include "output/staged_output_system.hpp"

#include "output/folder_relative_linux.hpp"
#include "platform/file_paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace {

// Bounded in length whatever the target's name, so that a target of the longest legal name still has a
// temporary file beside it.
std::string temporary_name_in(const std::string& folder, unsigned int index) {
    return folder + "/.gltf2obj-" + std::to_string(getpid()) + "-" + std::to_string(index) + ".tmp";
}

}  // namespace

// A link that leads nowhere is replaced itself.
std::string replaced_file(native_file folder, const std::string& path) {
    struct stat info {};
    if (fstatat(at_folder(folder), name_in(folder, path).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(info.st_mode))
        return path;
    // realpath allocates its result with malloc, hence free; it gives null for a dangling link.
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : path;
}

bool may_become_output(native_file folder, const std::string& target, const std::set<file_identity>& kept) {
    struct stat info {};
    // Links are followed here, so a dangling one gives ENOENT and counts as free; any other lookup
    // error refuses the target.
    if (fstatat(at_folder(folder), name_in(folder, target).c_str(), &info, 0) != 0) return errno == ENOENT;
    if (!S_ISREG(info.st_mode)) return false;
    return kept.count(file_identity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)}) == 0;
}

opened_file create_temporary_file(staged_file& file, unsigned int index,
                                  const std::function<void(const staged_file&)>& announce) {
    const std::string folder = folder_of(file.target);
    file.temporary = temporary_name_in(folder, index);
    // Mode 0666 less the umask, as for any new file, whatever a temporary file would get.
    const char* const where = file.folder != no_native_file ? "." : folder.c_str();
    const int unnamed = openat(at_folder(file.folder), where, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (unnamed >= 0) {
        // The original descriptor stays here for the commit, since a nameless file vanishes with
        // its last descriptor; the writer gets a duplicate to close.
        file.unnamed_fd = unnamed;
        announce(file);
        return opened_file(fcntl(unnamed, F_DUPFD_CLOEXEC, 0));
    }
    announce(file);
    // O_EXCL fails on a name already taken, even by a link, rather than writing through it.
    return opened_file(openat(at_folder(file.folder), name_in(file.folder, file.temporary).c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
}

bool name_exists(const char* path) {
    struct stat info {};
    return stat(path, &info) == 0;
}

bool write_whole(native_file file, const char* bytes, std::size_t size) {
    // One write may take only part: of 10 bytes perhaps 4, and the next pass sends the other 6.
    while (size > 0) {
        const ssize_t written = write(file, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

void start_writing_out(native_file file) {
    sync_file_range(file, 0, 0, SYNC_FILE_RANGE_WRITE);  // a head start only; the sync checks
}

bool sync_and_close(native_file file) {
    const bool synced = fsync(file) == 0;
    // close comes first in the condition so that it runs even after a failed fsync.
    return close(file) == 0 && synced;
}

void close_unsynced(native_file file) {
    close(file);
}
