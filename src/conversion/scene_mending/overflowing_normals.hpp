#pragma once

struct aiScene;

// Gives each mesh without normals whose positions are too large for the library's normals step its smooth
// normals, computed so that they do not overflow (smooth_normals_of); every other mesh is left to the
// library as before.
//
// Answers Assimp's exporter generating the normals of a mesh without them (GenSmoothNormals) in single
// precision: the cross products of positions beyond about 1e19 overflow, and the OBJ receives
// `vn -nan -nan -nan`.
void give_normals_where_the_library_would_overflow(aiScene& scene);
