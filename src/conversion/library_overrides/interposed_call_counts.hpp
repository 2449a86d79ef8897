#pragma once
// How often the library's calls reached this program's own definitions of the runtime's stream inserts
// (fast_number_text.cpp) and of the library's scene copy (exporter_scene_copy.cpp). Counted only in a
// test build (GLTF2OBJ_COUNT_INTERPOSED_CALLS), which shows that the dynamic linker binds those calls here.

#include <cstddef>

extern std::size_t numbers_written_here;     // by insert_double and insert_unsigned_long, without the runtime
extern std::size_t scene_copies_asked_here;  // every call of SceneCombiner::CopyScene
