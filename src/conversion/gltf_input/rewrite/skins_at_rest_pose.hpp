#pragma once

#include "gltf_input/rewrite/gltf_document.hpp"

// Poses each skinned mesh of the scene as a viewer shows it before any animation: every vertex moved by
// the weighted sum of its joints' world matrices times their inverse bind matrices (identity where the
// skin gives none), positions and normals in world space. The posed copy of the mesh is placed at a new
// root node without a transform; the skinned node keeps its place in the hierarchy without the mesh, and
// the skins are dropped. Triangles that the pose mirrors are turned so that they still face their normals.
//
// Answers Assimp 5.2's glTF importer keeping a skinned mesh in its bind pose, placed by the skinned node's
// own transform, which glTF ignores for skinned meshes; and its crashing on a skin without inverse bind
// matrices.
rewrite_outcome apply_skins_at_rest_pose(gltf_document& document);
