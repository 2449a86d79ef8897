/*
 * Turns an export result code into its fixed message; a value outside the enum falls past the
 * switch to the last return.
 */
#include "messages.hpp"

const char* export_result_line(aiReturn code) {
    switch (code) {
    case aiReturn_SUCCESS: return gltf2obj_messages::export_succeeded;
    case aiReturn_FAILURE: return gltf2obj_messages::export_failed;
    case aiReturn_OUTOFMEMORY: return gltf2obj_messages::export_out_of_memory;
    case _AI_ENFORCE_ENUM_SIZE: return gltf2obj_messages::export_enum_size_marker;
    }
    return gltf2obj_messages::export_unexpected;
}
