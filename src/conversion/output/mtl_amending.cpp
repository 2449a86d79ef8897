/*
 * Amends the MTL text between the exporter and the disk. Open wraps the stream of the one matching
 * path in an amended_stream, which gathers the written bytes; Close deletes it, and its destructor
 * runs with_mtl_statements over the whole text and writes the result. Statements must be added
 * before that file is opened, since Open decides then whether to wrap it. They are matched to
 * `newmtl` blocks by position, not by material name.
 */
#include "output/mtl_amending.hpp"

#include <assimp/IOStream.hpp>

#include <algorithm>
#include <utility>

namespace {

bool is_blank(const std::string& line) {
    return line.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Holds what the exporter writes and writes it, amended, into `file` when the exporter closes it.
class amended_stream : public Assimp::IOStream {
public:
    amended_stream(Assimp::IOStream* file, const std::vector<std::vector<std::string>>& statements)
        : file_(file), statements_(statements) {}
    // Deletion is the moment of writing: until then the underlying file has received nothing.
    ~amended_stream() override {
        const std::string amended = with_mtl_statements(held_, statements_);
        file_->Write(amended.data(), 1, amended.size());  // the file checks its writes
        delete file_;
    }
    amended_stream(const amended_stream&) = delete;
    amended_stream& operator=(const amended_stream&) = delete;

    size_t Read(void*, size_t, size_t) override { return 0; }
    size_t Write(const void* buffer, size_t size, size_t count) override {
        held_.append(static_cast<const char*>(buffer), size * count);
        return count;
    }
    // Refusing to seek keeps the held text append-only, and Tell and FileSize count it as it is
    // before amendment.
    aiReturn Seek(size_t, aiOrigin) override { return aiReturn_FAILURE; }
    size_t Tell() const override { return held_.size(); }
    size_t FileSize() const override { return held_.size(); }
    void Flush() override {}

private:
    Assimp::IOStream* file_;
    // A reference into the mtl_amending_io that opened the stream, so the stream must be closed
    // while that object still exists.
    const std::vector<std::vector<std::string>>& statements_;
    std::string held_;
};

std::string keyword_of(const std::string& line) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) return {};
    return line.substr(start, line.find_first_of(" \t\r\n", start) - start);
}

// Whether material `index` has a statement of its own with the keyword of the writer's `line`.
bool replaced(const std::vector<std::vector<std::string>>& statements, long index, const std::string& line) {
    if (index < 0 || static_cast<std::size_t>(index) >= statements.size()) return false;
    // Keywords are compared whole: a `Kd` statement drops the writer's `Kd` line but leaves its
    // `map_Kd`.
    const std::string keyword = keyword_of(line);
    const auto& own = statements[static_cast<std::size_t>(index)];
    return std::any_of(own.begin(), own.end(),
                       [&](const std::string& s) { return keyword_of(s) == keyword; });
}

}  // namespace

// Given "newmtl a", "Kd 1 0 0", a blank line and "newmtl b", with `Kd 1 1 1` for the first
// material, the old `Kd` is dropped, the blank line is held, and reaching "newmtl b" appends the
// new `Kd` before the blank line and that header.
std::string with_mtl_statements(const std::string& mtl,
                                const std::vector<std::vector<std::string>>& statements) {
    std::string amended;
    amended.reserve(mtl.size() + 1024);
    std::string blank_lines;  // held until the next statement, so that additions go before them
    long material = -1;       // index of the newmtl block being read
    const auto add_statements_of = [&](long index) {
        if (index < 0 || static_cast<std::size_t>(index) >= statements.size()) return;
        for (const std::string& statement : statements[static_cast<std::size_t>(index)]) {
            // A last line without a newline gets one here, or the first addition would be joined
            // to it.
            if (!amended.empty() && amended.back() != '\n') amended += '\n';
            amended += statement + "\n";
        }
    };
    for (std::size_t start = 0; start < mtl.size();) {
        // When no newline is left, find gives npos and the minimum makes `end` the text's size, so
        // an unfinished last line is still read.
        const std::size_t end = std::min(mtl.find('\n', start), mtl.size() - 1) + 1;
        const std::string line = mtl.substr(start, end - start);
        start = end;
        // The postfix increment passes the index of the block just ended, then moves to the new
        // one; at the first `newmtl` it passes -1, which adds nothing.
        if (line.rfind("newmtl", 0) == 0) add_statements_of(material++);
        if (is_blank(line)) {
            blank_lines += line;
            continue;
        }
        if (replaced(statements, material, line)) continue;
        amended += blank_lines + line;
        blank_lines.clear();
    }
    // No `newmtl` follows the last block, so its statements are added here.
    add_statements_of(material);
    return amended + blank_lines;
}

mtl_amending_io::mtl_amending_io(Assimp::IOSystem* files, std::string mtl_path)
    : files_(files), mtl_path_(std::move(mtl_path)) {}

void mtl_amending_io::add_statements(std::vector<std::vector<std::string>> statements) {
    statements_ = std::move(statements);
}

Assimp::IOStream* mtl_amending_io::Open(const char* path, const char* mode) {
    Assimp::IOStream* file = files_->Open(path, mode);
    const bool any_statement = std::any_of(statements_.begin(), statements_.end(),
                                           [](const std::vector<std::string>& s) { return !s.empty(); });
    // The path is compared as text, so it must be spelled exactly as the exporter spells it.
    if (file == nullptr || !any_statement || mtl_path_ != path) return file;
    return new amended_stream(file, statements_);
}

void mtl_amending_io::Close(Assimp::IOStream* stream) {
    delete stream;
}
