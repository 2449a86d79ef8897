/*
 * Serves the importer's file requests from three sources, tried in this order: bytes registered in
 * memory, the run's open handle for the model itself, and files opened beneath the model's folder.
 * A path of the third kind must begin with the folder prefix, which is cut off so that only the
 * URI is looked up, first literally and then percent-decoded. Files from disk are read by position
 * through their handle, so streams that share the model's handle each keep their own place.
 */
#include "gltf_input/model_folder_io.hpp"

#include "platform/confined_open.hpp"

#include "platform/file_paths.hpp"

#include <assimp/MemoryIOWrapper.h>
#include <assimp/IOStream.hpp>

#include <utility>

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A file of the model, read through the handle that was checked when it was opened: its own, or the run's
// for the model itself.
class model_file_stream : public Assimp::IOStream {
public:
    // Relies on the members' declaration order: owned_ takes the file, file_ then refers to it,
    // and size_ is read through file_.
    explicit model_file_stream(opened_file&& file)
        : owned_(std::move(file)), file_(owned_), size_(size_of_file()) {}
    // Borrows the handle and leaves owned_ empty, so the caller's file must outlive the stream.
    explicit model_file_stream(const opened_file& file) : file_(file), size_(size_of_file()) {}
    model_file_stream(const model_file_stream&) = delete;
    model_file_stream& operator=(const model_file_stream&) = delete;

    size_t Read(void* buffer, size_t size, size_t count) override {
        if (size == 0 || count == 0) return 0;
        char* bytes = static_cast<char*>(buffer);
        size_t got = 0;
        const size_t wanted = size * count;
        // One read may return less than asked, so the loop goes on until the request is met or
        // nothing more comes. position_ also counts a partial last item: with 10 bytes left, 3
        // items of 4 return 2 and move it by 10.
        while (got < wanted) {
            const size_t n = read_at(file_, bytes + got, wanted - got, position_ + got);
            if (n == 0) break;
            got += n;
        }
        position_ += got;
        return got / size;
    }
    size_t Write(const void*, size_t, size_t) override { return 0; }
    aiReturn Seek(size_t offset, aiOrigin origin) override {
        const size_t base = origin == aiOrigin_SET ? 0 : origin == aiOrigin_CUR ? position_ : size_;
        if (origin != aiOrigin_SET && origin != aiOrigin_CUR && origin != aiOrigin_END)
            return aiReturn_FAILURE;
        // The end itself is a valid position. offset is unsigned, so a step back arrives wrapped:
        // from 10, -4 as a size_t gives 6.
        if (base + offset > size_) return aiReturn_FAILURE;
        position_ = base + offset;
        return aiReturn_SUCCESS;
    }
    size_t Tell() const override { return position_; }
    size_t FileSize() const override { return size_; }
    void Flush() override {}

private:
    size_t size_of_file() const { return static_cast<size_t>(size_of(file_)); }

    opened_file owned_;
    const opened_file& file_;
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
            // Decoded text is not scanned again: "%2520" becomes "%20".
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

opened_file open_referenced_file(const opened_file& folder, const std::string& uri) {
    opened_file file = open_regular_file_beneath(folder, uri);
    if (file.is_open()) return file;
    const std::string decoded = percent_decoded(uri);
    // The decoded name goes through the same confined open, since decoding can bring in "/" or
    // "..".
    return decoded == uri ? opened_file() : open_regular_file_beneath(folder, decoded);
}

model_folder_io::model_folder_io(const run_context& run)
    : run_(run), folder_prefix_(folder_prefix_of(run.in_filename)) {}

model_folder_io::~model_folder_io() = default;

opened_file model_folder_io::open_model_file(const std::string& path) const {
    if (path == run_.in_filename || !run_.model_folder.is_open()) return opened_file();
    // Only the URI is looked up beneath the folder, never the folder the importer put in front of it.
    if (path.compare(0, folder_prefix_.size(), folder_prefix_) != 0) return opened_file();
    return open_referenced_file(run_.model_folder, path.substr(folder_prefix_.size()));
}

void model_folder_io::serve_from_memory(const std::string& path, std::vector<unsigned char> bytes) {
    memory_files_[path] = std::move(bytes);
}

std::string model_folder_io::path_of_uri(const std::string& uri) const {
    return folder_prefix_ + uri;
}

bool model_folder_io::Exists(const char* path) const {
    if (memory_files_.count(path) != 0) return true;
    if (path == run_.in_filename) return run_.model_file.is_open();
    return open_model_file(path).is_open();
}

Assimp::IOStream* model_folder_io::Open(const char* path, const char* mode) {
    if (mode == nullptr || mode[0] != 'r') return nullptr;  // the importer only reads
    // The stream reads the stored vector without copying it, so this object must outlive the
    // stream and the path must not be served anew meanwhile.
    if (const auto file = memory_files_.find(path); file != memory_files_.end())
        return new Assimp::MemoryIOStream(file->second.data(), file->second.size());
    if (path == run_.in_filename)
        return run_.model_file.is_open() ? new model_file_stream(run_.model_file) : nullptr;
    opened_file file = open_model_file(path);
    return file.is_open() ? new model_file_stream(std::move(file)) : nullptr;
}
