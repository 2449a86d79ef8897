#pragma once

#include "gltf_input/rewrite/gltf_document.hpp"

// glTF gives each material factor a range (colours, metallic, roughness, glossiness, occlusion strength
// from 0 to 1; emissive strength and alpha cutoff from 0), but Assimp 5.2 reads any number into a float and
// computes with it: a roughness of 1e39 becomes `Ns inf`, a specular factor of 3e38 a NaN metallic and base
// colour. Each factor the library reads is clamped to its range here, before any arithmetic, and a factor
// glTF leaves unbounded (a normal texture's scale) to the range of a float.
rewrite_outcome clamp_material_factors(gltf_document& document);
