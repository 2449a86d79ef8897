#pragma once

#include "platform/confined_open.hpp"
#include "run_context.hpp"

#include <assimp/DefaultIOSystem.h>

#include <map>
#include <string>
#include <vector>

// The file system as the importer sees it: the model file itself and regular files inside the model's folder
// (or its subfolders), nothing else, read through the file and folder the run opened when it began. Each name is checked and opened in one
// step (open_regular_file_beneath), so a link swapped in meanwhile cannot lead the open out of the folder, and nothing
// opened may block: a FIFO, the model itself included, is refused at once.
//
// Answers Assimp's glTF importer joining every buffer URI to the model's folder unchecked, so that "../x",
// "/etc/passwd" or a FIFO would be read into the scene; and its looking up a percent-encoded URI
// ("a%20b.bin") literally, so that such a model does not load.
class model_folder_io : public Assimp::DefaultIOSystem {
public:
    explicit model_folder_io(const run_context& run);
    ~model_folder_io() override;
    model_folder_io(const model_folder_io&) = delete;
    model_folder_io& operator=(const model_folder_io&) = delete;

    bool Exists(const char* path) const override;
    Assimp::IOStream* Open(const char* path, const char* mode = "rb") override;

    // Opens a file the importer names (its folder's prefix followed by a URI) for reading, as Open does;
    // closed when it may not or cannot be opened, and for the model itself, which the run holds open.
    opened_file open_model_file(const std::string& path) const;

    // Serves `bytes` in place of the file `path` names (the model itself, or a URI beside it as the
    // importer writes it): how a glTF rewritten before the import, and the buffers it adds, reach the
    // importer while the model's files stay as they are on disk.
    void serve_from_memory(const std::string& path, std::vector<unsigned char> bytes);
    // The path under which the importer asks for `uri`, a reference of the model's.
    std::string path_of_uri(const std::string& uri) const;

private:
    const run_context& run_;
    std::string folder_prefix_;  // the model's folder as the importer writes it in front of a URI
    std::map<std::string, std::vector<unsigned char>> memory_files_;
};

// "a%20b.bin" -> "a b.bin"; a '%' not followed by two hex digits stays as it is.
std::string percent_decoded(const std::string& text);

// Opens the file a URI names beneath the model's folder `folder`: the literal name when it opens, else the
// percent-decoded one (glTF writes URIs percent-encoded). Closed when neither opens as a regular file.
opened_file open_referenced_file(const opened_file& folder, const std::string& uri);
