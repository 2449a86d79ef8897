#pragma once

struct gltf_facts;

// The post-processing steps the import reads the model with.
//
// Answers Assimp's import steps doing work an OBJ does not show. The reference read is 0x800B
// (CalcTangentSpace, JoinIdenticalVertices, Triangulate, SortByPType). Tangents are not written to an OBJ,
// and the OBJ writer numbers positions, normals and texture coordinates by value as it walks the faces,
// so joining identical vertices first changes none of its text. The join matters only where the exporter
// has to generate normals: it smooths them across the joined vertices. So a model whose every primitive
// has normals is read with Triangulate and SortByPType alone, and any other with the full 0x800B.
unsigned int import_steps_for(const gltf_facts& facts);
