#pragma once

#include <array>

// A KHR_materials_pbrSpecularGlossiness material in the metallic-roughness terms that OBJ readers read.
// Blender's Principled BSDF, which its OBJ importer builds, has a base colour and a metallic value but no
// specular colour: a gold whose colour is all in its specular (a black diffuse) would render black. The
// metallic value is the one under which a mix of a dielectric's and a metal's reflectance gives both the
// diffuse and the specular brightness, and the base colour blends the colour the diffuse implies with the
// one the specular implies, by the square of that value. Colours are linear, components 0 to 1.
using linear_rgb = std::array<float, 3>;

struct metallic_base_colour {
    linear_rgb base_colour;
    float metallic;
};

metallic_base_colour metallic_of_specular(const linear_rgb& diffuse, const linear_rgb& specular);

// Whether a specular colour is a dielectric's whatever the diffuse: a metallic of 0.
bool is_dielectric_specular(const linear_rgb& specular);

// The sRGB transfer function of glTF's colour textures, both ways, for 8-bit values.
float linear_of_srgb(unsigned char encoded);
unsigned char srgb_of_linear(float linear);
