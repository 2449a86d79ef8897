#pragma once

struct aiScene;

// Makes each placed mesh come out of the OBJ writer with unit normals transformed by the inverse
// transpose of its node's world matrix, and with counter-clockwise triangles under a mirroring node.
// A mesh without normals under a scaled, skewed or mirroring node first gets the smooth normals the
// library would have generated for it.
//
// Answers Assimp's OBJ writer multiplying each normal by the node's world matrix itself (so a scaled node
// gives normals that are not unit length, and a non-uniformly scaled one normals that point the wrong
// way), and ignoring that glTF turns the winding of a node whose world matrix has a negative determinant;
// and its exporter generating the normals of a mesh without them only after that, in the mesh's space.
// The writer's own multiplication is kept: a normal is stored so that the writer's product is the right
// one. Meshes under a rotation and translation only, whose normals are unit length, are left untouched.
void correct_normals_and_winding_of_placed_meshes(aiScene& scene);
