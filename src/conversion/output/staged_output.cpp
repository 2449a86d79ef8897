#include "output/staged_output.hpp"

#include "output/staged_output_system.hpp"

#include <assimp/IOStream.hpp>

#include <cstring>
#include <utility>

namespace {

// An output file written with plain system calls, so that every failure is seen. Assimp closes its
// streams by deleting them: the destructor starts writing the data out and leaves the file to be synced
// and closed with the others, so that the syncs of all files wait for the disk together.
class checked_output_stream : public Assimp::IOStream {
public:
    checked_output_stream(native_file file, bool& all_written, std::vector<native_file>& unsynced)
        : file_(file), all_written_(all_written), unsynced_(unsynced) {}
    ~checked_output_stream() override {
        start_writing_out(file_);
        unsynced_.push_back(file_);
    }
    checked_output_stream(const checked_output_stream&) = delete;
    checked_output_stream& operator=(const checked_output_stream&) = delete;

    size_t Read(void*, size_t, size_t) override { return 0; }
    size_t Write(const void* buffer, size_t size, size_t count) override {
        if (!write_whole(file_, static_cast<const char*>(buffer), size * count)) {
            all_written_ = false;
            return 0;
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
    native_file file_;
    bool& all_written_;
    std::vector<native_file>& unsynced_;
    size_t position_ = 0;
};

}  // namespace

std::optional<staged_file> make_staged_file(native_file folder, const std::string& path, bool may_replace,
                                            const std::set<file_identity>& kept, unsigned int index,
                                            const std::function<void(const staged_file&)>& announce,
                                            opened_file& written) {
    written = opened_file();
    staged_file file;
    file.may_replace = may_replace;
    file.target = may_replace ? replaced_file(folder, path) : path;
    // A link's file may be anywhere: it is reached by its name.
    file.folder = file.target == path ? folder : no_native_file;
    if (!may_become_output(file.folder, file.target, kept)) return std::nullopt;
    written = create_temporary_file(file, index, announce);
    if (!written.is_open()) return std::nullopt;
    return file;
}

staged_output_io::staged_output_io(output_file_maker make_file) : make_file_(std::move(make_file)) {}

bool staged_output_io::Exists(const char* path) const {
    return name_exists(path);
}

Assimp::IOStream* staged_output_io::Open(const char* path, const char* mode) {
    if (mode == nullptr || (mode[0] != 'w')) {
        all_written_ = false;  // the exporters only write; anything else is not part of an export
        return nullptr;
    }
    const bool may_replace = std::strchr(mode, 'x') == nullptr;
    // The model's files are known here, where the model was read; the maker checks the rest again.
    const std::string target = may_replace ? replaced_file(no_native_file, path) : path;
    if (!may_become_output(no_native_file, target, kept_files_)) {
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
    for (const native_file file : unsynced_)
        if (!::sync_and_close(file)) all_written_ = false;
    unsynced_.clear();
    return all_written_;
}

staged_output_io::~staged_output_io() {
    for (const native_file file : unsynced_) close_unsynced(file);
}

void staged_output_io::Close(Assimp::IOStream* stream) {
    delete stream;
}
