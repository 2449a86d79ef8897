#pragma once

#include <assimp/IOSystem.hpp>

#include <memory>
#include <string>
#include <vector>

// `mtl` with each material's statements added at the end of its `newmtl` block, before the blank lines
// that follow it, and the block's own statements with the same keywords left out.
std::string with_mtl_statements(const std::string& mtl,
                                const std::vector<std::vector<std::string>>& statements);

// The file system as the exporter sees it, but the file `mtl_path` receives the MTL text with the
// statements given to add_statements: everything written to it is held, and the amended text is written
// when the exporter closes it. Every other call goes to `files`, which this object owns.
//
// Answers Assimp's OBJ writer writing the MTL from a fixed list of statements, in one piece, straight
// after the OBJ: the missing statements can only be added to its bytes on their way to the file.
class mtl_amending_io : public Assimp::IOSystem {
public:
    mtl_amending_io(Assimp::IOSystem* files, std::string mtl_path);
    void add_statements(std::vector<std::vector<std::string>> statements);

    bool Exists(const char* path) const override { return files_->Exists(path); }
    char getOsSeparator() const override { return files_->getOsSeparator(); }
    Assimp::IOStream* Open(const char* path, const char* mode = "wb") override;
    void Close(Assimp::IOStream* stream) override;

private:
    std::unique_ptr<Assimp::IOSystem> files_;
    std::string mtl_path_;
    std::vector<std::vector<std::string>> statements_;
};
