#pragma once

struct aiScene;

// Gives every material a name that OBJ readers take whole and tell apart from the others: whitespace and
// control characters become "_", and a name that an earlier material already has gets the first of the
// suffixes "_2", "_3", ... that no material is named, so that it cannot take another one's name. A
// material without a name is counted under the name the writer gives it, "$Material_INDEX".
//
// Answers Assimp's OBJ writer copying material names into `newmtl` and `usemtl` as they are: readers end
// a name at its first space ("glTF Material" is read as "glTF", a material that does not exist), and
// materials with the same name merge into the first, so faces lose their own colours and textures.
void give_materials_unique_plain_names(aiScene& scene);
