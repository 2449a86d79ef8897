#pragma once

struct aiScene;

// True when a value the OBJ would hold is NaN or infinite: a position, normal, first texture coordinate or
// first vertex colour of a mesh, the world transform of a node with meshes (the product of the transforms on
// its path, which may overflow although each is finite), a position under that transform, or a material
// value the MTL is made from.
//
// glTF forbids such values, but Assimp's glTF importer reads them as they are, and its OBJ writer then
// prints "nan" and "inf" and, comparing vertices with NaN in them, folds finite vertices into the NaN one,
// so that faces point at the wrong vertices; it computes a material's shininess from its roughness or
// glossiness, however large. Such a model was not read.
bool has_non_finite_written_values(const aiScene& scene);
