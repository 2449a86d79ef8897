#include "output/staged_output.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <assimp/IOStream.hpp>

#include <cerrno>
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

std::string temporary_name_for(const std::string& target, unsigned int index) {
    const std::size_t slash = target.find_last_of('/');
    const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    return target.substr(0, name_start) + "." + target.substr(name_start) + ".tmp-" +
           std::to_string(getpid()) + "-" + std::to_string(index);
}

bool is_folder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

staged_output_io::staged_output_io(std::function<void(const staged_file&)> announce)
    : announce_(std::move(announce)) {}

bool staged_output_io::Exists(const char* path) const {
    struct stat info {};
    return stat(path, &info) == 0;
}

Assimp::IOStream* staged_output_io::Open(const char* path, const char* mode) {
    if (mode == nullptr || (mode[0] != 'w')) {
        all_written_ = false;  // the exporters only write; anything else is not part of an export
        return nullptr;
    }
    const staged_file file{temporary_name_for(path, files_opened_++), path};
    announce_(file);
    // Mode 0666 less the umask, as for any new file, whatever a temporary file would get.
    const int fd = open(file.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        all_written_ = false;
        return nullptr;
    }
    return new checked_output_stream(fd, all_written_, unsynced_);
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

bool commit_staged_files(const std::vector<staged_file>& files) {
    // A rename onto a folder is the one failure that can be seen before anything is renamed.
    for (const staged_file& file : files)
        if (is_folder(file.target)) return false;
    for (const staged_file& file : files)
        if (rename(file.temporary.c_str(), file.target.c_str()) != 0) return false;
    return true;
}

void discard_staged_files(const std::vector<staged_file>& files) {
    for (const staged_file& file : files) unlink(file.temporary.c_str());
}
