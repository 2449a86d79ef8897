#include "name_checks.hpp"

#include "messages.hpp"

namespace {

constexpr char gltf_extension[] = ".gltf";
constexpr char obj_extension[] = ".obj";

// A name must be longer than its extension: a bare ".gltf" names no model.
bool longer_than(const std::string& name, const std::string& extension) {
    return name.size() > extension.size();
}

// The system reads a name up to its first NUL byte: "victim\0.obj" would name "victim".
bool holds_nul(const std::string& name) {
    return name.find('\0') != std::string::npos;
}

bool ends_with(const std::string& name, const std::string& extension) {
    return name.compare(name.size() - extension.size(), extension.size(), extension) == 0;
}

}  // namespace

const char* file_name_rejection(const std::string& in_filename, const std::string& out_filename) {
    if (!longer_than(in_filename, gltf_extension) || holds_nul(in_filename))
        return gltf2obj_messages::input_name_malformed;
    if (!ends_with(in_filename, gltf_extension)) return gltf2obj_messages::input_not_gltf;
    if (!longer_than(out_filename, obj_extension) || holds_nul(out_filename))
        return gltf2obj_messages::output_name_malformed;
    if (!ends_with(out_filename, obj_extension)) return gltf2obj_messages::output_not_obj;
    return nullptr;
}
