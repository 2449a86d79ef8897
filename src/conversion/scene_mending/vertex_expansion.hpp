#pragma once

struct aiScene;

// Tells the exporter that it need not expand the meshes to one vertex per face corner, wherever that
// cannot change its output.
//
// Answers Assimp's exporter always running its smooth-normals step for OBJ: on a scene flagged as indexed
// it first expands every mesh, runs the step, and joins the vertices again. When every mesh already has
// normals the step changes nothing, and the OBJ writer numbers positions, normals and texture coordinates
// by value as it walks the faces, so the expansion and the second join are only wasted time. When no
// vertex is shared at all the flag is simply wrong, and the normals step throws on it.
void skip_needless_vertex_expansion(aiScene& scene);
