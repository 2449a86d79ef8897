#pragma once

#include "gltf_input/rewrite/gltf_document.hpp"

// An accessor without a buffer view and without sparse substitutes holds zeros, as many as its count
// declares: a 300-byte model can declare a hundred million. A primitive whose every attribute, its morph
// targets' included, is such an accessor has all its vertices alike (at the origin, however skinned, morphed
// or placed), and one whose indices are such an accessor has every corner at its first vertex: neither
// shows a line or a triangle. Reading one would cost what its count declares, and Assimp 5.2 then refuses
// it anyway. Such primitives are dropped before anything is allocated for them (points of alike corners
// excepted: they show their vertex). A model left without any primitive is not read, as before.
rewrite_outcome drop_primitives_without_data(gltf_document& document);
