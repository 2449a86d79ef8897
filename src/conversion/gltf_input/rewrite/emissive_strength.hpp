#pragma once

#include "gltf_input/rewrite/gltf_document.hpp"

// Assimp 5.2 does not read KHR_materials_emissive_strength, so a material's emissive colour loses the
// strength that multiplies it. This rewrite multiplies each material's emissiveFactor by its strength,
// each component clamped to 1: an MTL colour (Ke) is read as a colour between 0 and 1, and Blender gives
// the emission a strength of 1 of its own.
rewrite_outcome apply_emissive_strength(gltf_document& document);
