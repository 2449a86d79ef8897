#pragma once

struct aiScene;

// Removes every mesh's morph targets.
//
// Answers Assimp's OBJ export expanding a mesh to one vertex per face corner while leaving its morph
// targets at their old size, then asserting when it joins the vertices again. OBJ cannot hold morph
// targets and the exporter never writes them.
void drop_morph_targets(aiScene& scene);
