/*
 * Converts a diffuse and a specular colour to a base colour and a metallic value, and single
 * components between 8-bit sRGB and linear light. The metallic value is solved first, from the
 * brightness of both colours, because the two candidate base colours are scaled by it and then
 * blended by its square.
 */
#include "materials/metallic_from_gloss.hpp"

#include <algorithm>
#include <cmath>

namespace {

constexpr float dielectric_specular = 0.04f;  // the reflectance of a dielectric at normal incidence
constexpr float epsilon = 1e-6f;

float perceived_brightness(const linear_rgb& colour) {
    return std::sqrt(0.299f * colour[0] * colour[0] + 0.587f * colour[1] * colour[1] +
                     0.114f * colour[2] * colour[2]);
}

// The metallic value whose mix of a dielectric's and a metal's reflectance gives both brightnesses.
float solved_metallic(float diffuse, float specular, float one_minus_specular_strength) {
    if (specular < dielectric_specular) return 0;  // is_dielectric_specular()
    const float a = dielectric_specular;
    const float b = diffuse * one_minus_specular_strength / (1 - dielectric_specular) + specular -
                    2 * dielectric_specular;
    // Not above 0 once the early return is passed, so the root taken below is real and not
    // negative. A black diffuse with a specular of 1 gives b = 0.92 and c = -0.96, hence a
    // discriminant of 1 and a metallic of 1.
    const float c = dielectric_specular - specular;
    const float discriminant = std::max(b * b - 4 * a * c, 0.0f);
    return std::clamp((-b + std::sqrt(discriminant)) / (2 * a), 0.0f, 1.0f);
}

}  // namespace

metallic_base_colour metallic_of_specular(const linear_rgb& diffuse, const linear_rgb& specular) {
    const float one_minus_specular_strength = 1 - std::max({specular[0], specular[1], specular[2]});
    const float metallic = solved_metallic(perceived_brightness(diffuse), perceived_brightness(specular),
                                           one_minus_specular_strength);
    const float from_diffuse_scale =
        one_minus_specular_strength / (1 - dielectric_specular) / std::max(1 - metallic, epsilon);
    const float blend = metallic * metallic;
    metallic_base_colour result{{}, metallic};
    for (int c = 0; c < 3; ++c) {
        const float from_diffuse = diffuse[c] * from_diffuse_scale;
        // At metallic 0 the epsilon divisor can make this huge, but a blend of 0 then cancels it.
        const float from_specular =
            (specular[c] - dielectric_specular * (1 - metallic)) / std::max(metallic, epsilon);
        result.base_colour[c] = std::clamp(from_diffuse + (from_specular - from_diffuse) * blend, 0.0f, 1.0f);
    }
    return result;
}

bool is_dielectric_specular(const linear_rgb& specular) {
    return perceived_brightness(specular) < dielectric_specular;
}

float linear_of_srgb(unsigned char encoded) {
    const float value = static_cast<float>(encoded) / 255.0f;
    return value <= 0.04045f ? value / 12.92f : std::pow((value + 0.055f) / 1.055f, 2.4f);
}

unsigned char srgb_of_linear(float linear) {
    const float value = std::clamp(linear, 0.0f, 1.0f);
    const float encoded = value <= 0.0031308f ? value * 12.92f : 1.055f * std::pow(value, 1 / 2.4f) - 0.055f;
    // Rounds to the nearest step: a linear 0.5 encodes to about 0.735 and is stored as 188.
    return static_cast<unsigned char>(std::lround(encoded * 255.0f));
}
