#pragma once
// What the batch learns of one model's conversion: a record, as the conversion's process hands it to the
// batch over a pipe (or, from other machines, through GNU parallel), eight NUL-terminated fields.

#include <optional>
#include <string>
#include <vector>

struct model_record {
    std::string model;      // the path under the source folder, as bytes
    int status = 0;         // the status gltf2obj ends with; 124 when stopped at the batch's time limit
    std::string line;       // the result line as the converter wrote it (GBK), without its line end
    std::string seconds;    // the time taken, "1.234"
    std::string obj_bytes;  // the sizes of what the conversion wrote; "" when it wrote nothing
    std::string mtl_bytes;
    std::string images;  // the files written besides the OBJ and MTL; "" when the converter cannot tell
    std::string image_bytes;
};

// The record of a model that no conversion reported on: `line` says why.
model_record unreported(const std::string& model, int status, const std::string& line);

// The record as it travels.
std::string encoded(const model_record& record);

// Takes the bytes as they arrive and gives back the whole records among them.
class record_decoder {
public:
    void add(const char* bytes, std::size_t size);
    std::optional<model_record> next();

private:
    std::string pending_;
    std::vector<std::string> fields_;
};
