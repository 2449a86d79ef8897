#include "output/commit_system.hpp"

#include "output/folder_relative_linux.hpp"
#include "platform/file_paths.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

namespace {

// Exclusive locks on the folders of the targets, always taken in the same order, so that two runs never
// each hold a lock the other waits for. The output folder the run opened is locked through its descriptor;
// another folder (a link's target's) is opened here. A folder that cannot be read goes unlocked.
class folders_locked {
public:
    explicit folders_locked(const std::vector<staged_file>& files) {
        std::vector<std::pair<std::pair<dev_t, ino_t>, held_folder>> folders;
        for (const staged_file& file : files) {
            const bool opened_here = file.folder == no_native_file;
            const int fd = opened_here ? open(folder_of(file.target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                       : file.folder;
            struct stat info {};
            if (fd < 0) continue;
            if (fstat(fd, &info) != 0) {
                if (opened_here) close(fd);
                continue;
            }
            folders.push_back({{info.st_dev, info.st_ino}, {fd, opened_here}});
        }
        std::sort(folders.begin(), folders.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < folders.size(); ++i) {
            if (i > 0 && folders[i].first == folders[i - 1].first) {
                release(folders[i].second, false);
                continue;
            }
            int locked = 0;
            while ((locked = flock(folders[i].second.fd, LOCK_EX)) != 0 && errno == EINTR) {
            }
            held_.push_back(folders[i].second);
            if (locked != 0) held_.back().locked = false;
        }
    }
    ~folders_locked() {
        for (const held_folder& folder : held_) release(folder, folder.locked);
    }
    folders_locked(const folders_locked&) = delete;
    folders_locked& operator=(const folders_locked&) = delete;

private:
    struct held_folder {
        int fd = -1;
        bool opened_here = false;
        bool locked = true;
    };
    // Closing releases the lock; the run's own descriptor stays open for the rest of the commit.
    static void release(const held_folder& folder, bool locked) {
        if (folder.opened_here)
            close(folder.fd);
        else if (locked)
            flock(folder.fd, LOCK_UN);
    }
    std::vector<held_folder> held_;
};

// Only a regular file is opened to read its flags: opening a device can have effects of its own.
bool is_immutable_or_append_only(const staged_file& file, const struct stat& info) {
    if (!S_ISREG(info.st_mode)) return false;
    const int fd = openat(at_folder(file.folder), name_in(file.folder, file.target).c_str(),
                          O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    int flags = 0;
    const bool marked = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL));
    close(fd);
    return marked;
}

// In a sticky folder (as /tmp) only the owner of a file or of the folder, or root, may replace it.
bool is_protected_by_sticky_folder(const staged_file& staged, const struct stat& file) {
    struct stat folder {};
    const int found = staged.folder != no_native_file ? fstat(staged.folder, &folder)
                                                      : stat(folder_of(staged.target).c_str(), &folder);
    if (found != 0 || (folder.st_mode & S_ISVTX) == 0) return false;
    const uid_t me = geteuid();
    return me != 0 && file.st_uid != me && folder.st_uid != me;
}

// What the commit found at a target before it began.
struct target_state {
    bool exists = false;
    struct stat info {};
};

// A link that leads nowhere stands for no file: it is replaced by the file itself.
bool is_dangling_link(const staged_file& file, const struct stat& info) {
    struct stat followed {};
    return S_ISLNK(info.st_mode) &&
           fstatat(at_folder(file.folder), name_in(file.folder, file.target).c_str(), &followed, 0) != 0 &&
           errno == ENOENT;
}

// Every failure that can be seen before anything is renamed: a target that is not a regular file (a
// folder, a device, a FIFO, a socket), is marked immutable or append-only, belongs to another user in a
// sticky folder, or took a name that was free.
bool can_replace(const staged_file& file, target_state& state) {
    if (fstatat(at_folder(file.folder), name_in(file.folder, file.target).c_str(), &state.info,
                AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    state.exists = true;
    return (S_ISREG(state.info.st_mode) || is_dangling_link(file, state.info)) && file.may_replace &&
           !is_immutable_or_append_only(file, state.info) && !is_protected_by_sticky_folder(file, state.info);
}

// Gives an unnamed temporary file its name.
bool name_temporary_file(const staged_file& file) {
    if (file.unnamed_fd < 0) return true;
    const std::string self = "/proc/self/fd/" + std::to_string(file.unnamed_fd);
    const int folder = at_folder(file.folder);
    const std::string name = name_in(file.folder, file.temporary);
    if (linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    // Without /proc mounted, only a process allowed to search every folder may link a descriptor.
    return linkat(file.unnamed_fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0;
}

// The new file takes the old one's permissions, and its owner and group where this process may give them.
void keep_mode_and_owner(const staged_file& file, const struct stat& old) {
    if (S_ISLNK(old.st_mode)) return;  // a link that led nowhere: the new file is an ordinary new file
    const int folder = at_folder(file.folder);
    const std::string name = name_in(file.folder, file.temporary);
    if (fchownat(folder, name.c_str(), old.st_uid, old.st_gid, 0) != 0 &&
        fchownat(folder, name.c_str(), static_cast<uid_t>(-1), old.st_gid, 0) != 0) {
        // not allowed to: the file stays the runner's, as any file it writes
    }
    fchmodat(folder, name.c_str(), old.st_mode & 07777, 0);
}

enum class placed { created, exchanged, replaced_for_good };

// Puts one file in place. An existing target is exchanged with the temporary file, so that the old file
// stays at the temporary name until the set is whole and can be put back; a file system that cannot
// exchange names gets a plain rename.
bool put_in_place(const staged_file& file, bool target_exists, placed& how) {
    const unsigned int flags = target_exists ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    const int folder = at_folder(file.folder);
    const std::string temporary = name_in(file.folder, file.temporary);
    const std::string target = name_in(file.folder, file.target);
    if (renameat2(folder, temporary.c_str(), folder, target.c_str(), flags) == 0) {
        how = target_exists ? placed::exchanged : placed::created;
        return true;
    }
    if (errno != EINVAL) return false;
    if (!target_exists && faccessat(folder, target.c_str(), F_OK, 0) == 0)
        return false;  // the name was taken
    how = target_exists ? placed::replaced_for_good : placed::created;
    return renameat(folder, temporary.c_str(), folder, target.c_str()) == 0;
}

// Undoes put_in_place: the old file returns to the target, the new one to the temporary name.
void take_back(const staged_file& file, placed how) {
    const int folder = at_folder(file.folder);
    const std::string temporary = name_in(file.folder, file.temporary);
    const std::string target = name_in(file.folder, file.target);
    if (how == placed::exchanged)
        renameat2(folder, temporary.c_str(), folder, target.c_str(), RENAME_EXCHANGE);
    else if (how == placed::created)
        renameat(folder, target.c_str(), folder, temporary.c_str());
}

}  // namespace

struct commit_steps::state {
    const std::vector<staged_file>& files;
    folders_locked lock;
    std::vector<target_state> targets;
    std::vector<placed> done;
};

commit_steps::commit_steps(const std::vector<staged_file>& files)
    : state_(new state{files, folders_locked(files), std::vector<target_state>(files.size()),
                       std::vector<placed>(files.size())}) {}

commit_steps::~commit_steps() = default;

bool commit_steps::can_replace(std::size_t i) {
    return ::can_replace(state_->files[i], state_->targets[i]);
}

bool commit_steps::prepare(std::size_t i) {
    if (!name_temporary_file(state_->files[i])) return false;
    if (state_->targets[i].exists) keep_mode_and_owner(state_->files[i], state_->targets[i].info);
    return true;
}

bool commit_steps::put_in_place(std::size_t i) {
    return ::put_in_place(state_->files[i], state_->targets[i].exists, state_->done[i]);
}

void commit_steps::take_back(std::size_t i) {
    ::take_back(state_->files[i], state_->done[i]);
}

void discard_staged_file(const staged_file& file) {
    unlinkat(at_folder(file.folder), name_in(file.folder, file.temporary).c_str(), 0);
    if (file.unnamed_fd >= 0) close(file.unnamed_fd);
}
