#pragma once

#include <string>

// How a conversion ended. Each value is also the process exit status that reports it.
enum class conversion_outcome : int {
    converted = 0,      // the export succeeded: the OBJ (and its MTL) are in place
    name_rejected = 1,  // the input or output file name does not carry its extension
    import_failed = 2,  // the glTF file could not be read into a scene
    export_failed = 3,  // the export returned anything but success
};

// Converts the glTF file `in_filename` into the OBJ file `out_filename` and writes the one result line on
// standard output. Never throws.
conversion_outcome gltf2obj(const std::string& in_filename, const std::string& out_filename);
