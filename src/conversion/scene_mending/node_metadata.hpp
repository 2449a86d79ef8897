#pragma once

struct aiScene;

// Removes the metadata of every node.
//
// Answers Assimp's glTF importer storing node extensions (lights, variants, instancing) as nested
// metadata, which the exporter's scene copy cannot copy: it asserts in SceneCombiner::Copy(aiMetadata).
// OBJ carries no metadata.
void drop_node_metadata(aiScene& scene);
