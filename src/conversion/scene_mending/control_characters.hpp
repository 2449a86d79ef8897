#pragma once

#include <string>

struct aiScene;

// Replaces every control character (bytes below 0x20, and 0x7F) in the names of nodes and meshes by '_'.
//
// Answers Assimp's OBJ writer copying names into its lines as they are: a newline in a name from the model
// would end the line and start one of the model's choosing ("mtllib /tmp/x.mtl", extra "v" and "f" lines).
void replace_control_characters_in_names(aiScene& scene);

// A control character: a byte below 0x20, or 0x7F.
bool is_control_character(char c);

// True when `text` holds a control character.
bool holds_control_character(const std::string& text);
