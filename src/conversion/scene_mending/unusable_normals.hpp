#pragma once

struct aiScene;

// Replaces each source normal that has no direction (zero length, or not finite) with the smooth normal
// the library would generate for its vertex.
//
// Answers Assimp's glTF importer keeping such normals as they are, which its OBJ writer then writes as
// `vn 0 0 0` (or `nan`): readers shade those corners black or not at all.
void replace_unusable_normals(aiScene& scene);
