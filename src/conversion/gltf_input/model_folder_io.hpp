#pragma once

#include <assimp/DefaultIOSystem.h>

#include <map>
#include <string>
#include <vector>

// The file system as the importer sees it: the model file itself, opened as named, and regular files
// inside the model's folder (or its subfolders), nothing else.
//
// Answers Assimp's glTF importer joining every buffer URI to the model's folder unchecked, so that "../x",
// "/etc/passwd" or a FIFO would be read into the scene; and its looking up a percent-encoded URI
// ("a%20b.bin") literally, so that such a model does not load.
class model_folder_io : public Assimp::DefaultIOSystem {
public:
    explicit model_folder_io(std::string model_path);

    bool Exists(const char* path) const override;
    Assimp::IOStream* Open(const char* path, const char* mode = "rb") override;

    // Serves `bytes` in place of the file `path` names (the model itself, or a URI beside it as the
    // importer writes it): how a glTF rewritten before the import, and the buffers it adds, reach the
    // importer while the model's files stay as they are on disk.
    void serve_from_memory(const std::string& path, std::vector<unsigned char> bytes);
    // The path under which the importer asks for `uri`, a reference of the model's.
    std::string path_of_uri(const std::string& uri) const;

private:
    // The path to open for `path`, or "" when it may not be opened.
    std::string permitted_path(const std::string& path) const;
    std::string with_decoded_uri(const std::string& path) const;

    std::string model_path_;
    std::string folder_prefix_;     // the model's folder as the importer writes it in front of a URI
    std::string canonical_folder_;  // the same folder with links and dot segments resolved, ending in '/'
    std::map<std::string, std::vector<unsigned char>> memory_files_;
};

// "a%20b.bin" -> "a b.bin"; a '%' not followed by two hex digits stays as it is.
std::string percent_decoded(const std::string& text);
