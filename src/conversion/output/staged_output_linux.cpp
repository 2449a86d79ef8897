#include "output/staged_output.hpp"

#include "platform/file_paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <assimp/IOStream.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// An output file written with plain system calls, so that every failure is seen. Assimp closes its
// streams by deleting them: the destructor starts writing the data out and leaves the file to be synced
// and closed with the others, so that the syncs of all files wait for the disk together.
class checked_output_stream : public Assimp::IOStream {
public:
    checked_output_stream(int fd, bool& all_written, std::vector<int>& unsynced)
        : fd_(fd), all_written_(all_written), unsynced_(unsynced) {}
    ~checked_output_stream() override {
        sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);  // a head start only; the sync checks
        unsynced_.push_back(fd_);
    }
    checked_output_stream(const checked_output_stream&) = delete;
    checked_output_stream& operator=(const checked_output_stream&) = delete;

    size_t Read(void*, size_t, size_t) override { return 0; }
    size_t Write(const void* buffer, size_t size, size_t count) override {
        const char* bytes = static_cast<const char*>(buffer);
        size_t left = size * count;
        while (left > 0) {
            const ssize_t written = write(fd_, bytes, left);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                all_written_ = false;
                return 0;
            }
            bytes += written;
            left -= static_cast<size_t>(written);
        }
        position_ += size * count;
        return count;
    }
    // The exporters write straight through and never seek.
    aiReturn Seek(size_t, aiOrigin) override { return aiReturn_FAILURE; }
    size_t Tell() const override { return position_; }
    size_t FileSize() const override { return position_; }
    void Flush() override {}

private:
    int fd_;
    bool& all_written_;
    std::vector<int>& unsynced_;
    size_t position_ = 0;
};

// Bounded in length whatever the target's name, so that a target of the longest legal name still has a
// temporary file beside it.
std::string temporary_name_in(const std::string& folder, unsigned int index) {
    return folder + "/.gltf2obj-" + std::to_string(getpid()) + "-" + std::to_string(index) + ".tmp";
}

// An output name that is a symbolic link stands for the file it points to, which is replaced while the
// link stays (as editors do). A link that leads nowhere is replaced itself.
std::string replaced_file(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : path;
}

// Whether `target`, an output's file with links followed, may be replaced by a new file: it does not exist,
// or it is a regular file that is not one of `kept`. A device, FIFO or socket reached through a link would
// otherwise be unlinked and replaced by a regular file, and the model's own files lost.
bool may_become_output(const std::string& target, const std::set<file_identity>& kept) {
    struct stat info {};
    if (stat(target.c_str(), &info) != 0) return errno == ENOENT;
    if (!S_ISREG(info.st_mode)) return false;
    return kept.count(file_identity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)}) == 0;
}

}  // namespace

std::optional<staged_file> make_staged_file(const std::string& path, bool may_replace,
                                            const std::set<file_identity>& kept, unsigned int index,
                                            const std::function<void(const staged_file&)>& announce,
                                            opened_file& written) {
    written = opened_file();
    staged_file file;
    file.may_replace = may_replace;
    file.target = may_replace ? replaced_file(path) : path;
    if (!may_become_output(file.target, kept)) return std::nullopt;
    const std::string folder = folder_of(file.target);
    file.temporary = temporary_name_in(folder, index);
    // Mode 0666 less the umask, as for any new file, whatever a temporary file would get.
    const int unnamed = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (unnamed >= 0) {
        file.unnamed_fd = unnamed;
        announce(file);
        written = opened_file(fcntl(unnamed, F_DUPFD_CLOEXEC, 0));
    } else {
        announce(file);
        written = opened_file(open(file.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    }
    if (!written.is_open()) return std::nullopt;
    return file;
}

staged_output_io::staged_output_io(output_file_maker make_file) : make_file_(std::move(make_file)) {}

bool staged_output_io::Exists(const char* path) const {
    struct stat info {};
    return stat(path, &info) == 0;
}

Assimp::IOStream* staged_output_io::Open(const char* path, const char* mode) {
    if (mode == nullptr || (mode[0] != 'w')) {
        all_written_ = false;  // the exporters only write; anything else is not part of an export
        return nullptr;
    }
    const bool may_replace = std::strchr(mode, 'x') == nullptr;
    // The model's files are known here, where the model was read; the maker checks the rest again.
    if (!may_become_output(may_replace ? replaced_file(path) : path, kept_files_)) {
        all_written_ = false;
        return nullptr;
    }
    opened_file file = make_file_(path, may_replace);
    if (!file.is_open()) {
        all_written_ = false;
        return nullptr;
    }
    return new checked_output_stream(file.release(), all_written_, unsynced_);
}

void staged_output_io::keep_untouched(std::set<file_identity> files) {
    kept_files_ = std::move(files);
}

bool staged_output_io::sync_and_close() {
    for (const int fd : unsynced_) {
        if (fsync(fd) != 0) all_written_ = false;
        if (close(fd) != 0) all_written_ = false;
    }
    unsynced_.clear();
    return all_written_;
}

staged_output_io::~staged_output_io() {
    for (const int fd : unsynced_) close(fd);
}

void staged_output_io::Close(Assimp::IOStream* stream) {
    delete stream;
}
