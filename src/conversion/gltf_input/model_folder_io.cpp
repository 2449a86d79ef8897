#include "gltf_input/model_folder_io.hpp"

#include "gltf_input/confined_open.hpp"

#include <assimp/MemoryIOWrapper.h>
#include <sys/stat.h>
#include <unistd.h>
#include <assimp/IOStream.hpp>

#include <cerrno>

namespace {

std::string folder_prefix_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A file of the model, read through the descriptor that was checked when it was opened.
class model_file_stream : public Assimp::IOStream {
public:
    explicit model_file_stream(int fd) : fd_(fd) {
        struct stat info {};
        size_ = fstat(fd_, &info) == 0 ? static_cast<size_t>(info.st_size) : 0;
    }
    ~model_file_stream() override { close(fd_); }
    model_file_stream(const model_file_stream&) = delete;
    model_file_stream& operator=(const model_file_stream&) = delete;

    size_t Read(void* buffer, size_t size, size_t count) override {
        if (size == 0 || count == 0) return 0;
        char* bytes = static_cast<char*>(buffer);
        size_t got = 0;
        const size_t wanted = size * count;
        while (got < wanted) {
            const ssize_t n = pread(fd_, bytes + got, wanted - got, static_cast<off_t>(position_ + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        position_ += got;
        return got / size;
    }
    size_t Write(const void*, size_t, size_t) override { return 0; }
    aiReturn Seek(size_t offset, aiOrigin origin) override {
        const size_t base = origin == aiOrigin_SET ? 0 : origin == aiOrigin_CUR ? position_ : size_;
        if (origin != aiOrigin_SET && origin != aiOrigin_CUR && origin != aiOrigin_END)
            return aiReturn_FAILURE;
        if (base + offset > size_) return aiReturn_FAILURE;
        position_ = base + offset;
        return aiReturn_SUCCESS;
    }
    size_t Tell() const override { return position_; }
    size_t FileSize() const override { return size_; }
    void Flush() override {}

private:
    int fd_;
    size_t size_;
    size_t position_ = 0;
};

}  // namespace

std::string percent_decoded(const std::string& text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
            hex_digit(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

int open_referenced_file(int folder_fd, const std::string& uri) {
    const int fd = open_regular_file_beneath(folder_fd, uri);
    if (fd >= 0) return fd;
    const std::string decoded = percent_decoded(uri);
    return decoded == uri ? -1 : open_regular_file_beneath(folder_fd, decoded);
}

model_folder_io::model_folder_io(std::string model_path)
    : model_path_(std::move(model_path)),
      folder_prefix_(folder_prefix_of(model_path_)),
      folder_fd_(open_folder_of(model_path_)) {}

model_folder_io::~model_folder_io() {
    if (folder_fd_ >= 0) close(folder_fd_);
}

int model_folder_io::open_model_file(const std::string& path) const {
    if (path == model_path_) return open_regular_file(path);
    if (folder_fd_ < 0) return -1;  // the model's folder could not be opened
    // Only the URI is looked up beneath the folder, never the folder the importer put in front of it.
    if (path.compare(0, folder_prefix_.size(), folder_prefix_) != 0) return -1;
    return open_referenced_file(folder_fd_, path.substr(folder_prefix_.size()));
}

void model_folder_io::serve_from_memory(const std::string& path, std::vector<unsigned char> bytes) {
    memory_files_[path] = std::move(bytes);
}

std::string model_folder_io::path_of_uri(const std::string& uri) const {
    return folder_prefix_ + uri;
}

bool model_folder_io::Exists(const char* path) const {
    if (memory_files_.count(path) != 0) return true;
    const int fd = open_model_file(path);
    if (fd < 0) return false;
    close(fd);
    return true;
}

Assimp::IOStream* model_folder_io::Open(const char* path, const char* mode) {
    if (mode == nullptr || mode[0] != 'r') return nullptr;  // the importer only reads
    if (const auto file = memory_files_.find(path); file != memory_files_.end())
        return new Assimp::MemoryIOStream(file->second.data(), file->second.size());
    const int fd = open_model_file(path);
    return fd < 0 ? nullptr : new model_file_stream(fd);
}
