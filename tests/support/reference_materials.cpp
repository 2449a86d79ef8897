/*
 * Checks a written OBJ's materials against its glTF source by counting triangles per visible
 * appearance, so neither material names nor their order matter. Each side reduces its materials to
 * looks, holding a rounded colour and digests of the textures' bytes, and tallies triangles under
 * them in a map. The glTF tally is made first, and both sides fill one shared table that turns
 * digests back into names for messages. The two tallies are then cancelled against each other, and
 * what remains is the report. A separate check reads the OBJ's normals and reports those that are
 * not of unit length.
 */
#include "reference_materials.hpp"

#include "reference_model.hpp"

#include <tiny_obj_loader.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <vector>

namespace {

// The material a face shows. Textures are digests of their files' bytes; `colour` is "*" where any
// colour is right (a glTF primitive without a material: the library gives it a grey of its own).
struct look {
    // An empty string means the map is absent. A texture that could not be read holds a text
    // saying so instead of a digest, so it never passes for an absent one.
    std::string colour, diffuse, emissive, opacity, normal;
    std::string other_bump;  // a bump map that is not the normal texture
    std::string textures() const {
        return diffuse + "|" + emissive + "|" + opacity + "|" + normal + "|" + other_bump;
    }
    // Ordering, and with it map lookup, goes by this text alone: two materials with the same key
    // share one entry and their counts add up.
    std::string key() const { return colour + "|" + textures(); }
    bool operator<(const look& other) const { return key() < other.key(); }
};

// Three decimals absorb the rounding of the OBJ's text and of its single-precision reading:
// 0.80000001 and 0.8 both give "0.800".
std::string colour_text(double r, double g, double b) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f %.3f %.3f", r, g, b);
    return text;
}

using digest_names = std::map<std::string, std::string>;  // digest -> a file or image name, for messages

// Stands for the digest of a base colour image that the converter made, named STEM_base_colour_N.png.
const std::string made_base_colour_image = "made base colour image";

// Empty text fails, so a name with nothing between the infix and the extension is refused.
bool all_digits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// STEM_base_colour_N.png or STEM_base_colour_N-M.png, beside the OBJ.
bool is_made_base_colour_image(const std::string& name) {
    const std::string infix = "_base_colour_", extension = ".png";
    // The last infix counts, because the stem may contain the same words itself.
    const std::size_t at = name.rfind(infix);
    if (at == std::string::npos || name.find('/') != std::string::npos || name.size() < extension.size() ||
        name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
        return false;
    // For "car_base_colour_3.png", 21 characters with the infix at 3, this takes 21 - 4 - 3 - 13 =
    // 1 character from position 16, "3". The infix has no dot, so it ends before the extension and
    // the length cannot drop below zero.
    const std::string number =
        name.substr(at + infix.size(), name.size() - extension.size() - at - infix.size());
    // Without a dash the whole text is tested as one number. With one, both halves must be digits:
    // "3-4" passes, "3-" and "3-4-5" do not.
    const std::size_t dash = number.find('-');
    return all_digits(number.substr(0, dash)) &&
           (dash == std::string::npos || all_digits(number.substr(dash + 1)));
}

std::string describe(const look& l, const digest_names& names) {
    // Texts such as "missing file x" are never entered in the table, so they are printed as they
    // stand.
    const auto name = [&](const std::string& digest) {
        if (digest.empty()) return std::string("-");
        const auto found = names.find(digest);
        return found == names.end() ? digest : found->second;
    };
    return "Kd " + l.colour + ", map_Kd " + name(l.diffuse) + ", map_Ke " + name(l.emissive) + ", map_d " +
           name(l.opacity) + ", norm " + name(l.normal) +
           (l.other_bump.empty() ? "" : ", bump " + name(l.other_bump));
}

// glTF side.

const tinygltf::Value* extension(const tinygltf::ExtensionMap& extensions, const char* name) {
    // The pointer leads into the map passed in, so it is good only while the model lives and stays
    // unchanged.
    const auto found = extensions.find(name);
    return found == extensions.end() ? nullptr : &found->second;
}

// The image a texture shows: its `source`, else the source an image-format extension names.
int image_of_texture(const tinygltf::Model& model, int texture) {
    if (texture < 0 || static_cast<std::size_t>(texture) >= model.textures.size()) return -1;
    const tinygltf::Texture& t = model.textures[static_cast<std::size_t>(texture)];
    // A plain source wins over one from an extension, so a texture offering both is judged by its
    // plain image.
    if (t.source >= 0) return t.source;
    for (const auto& [name, value] : t.extensions)
        if (value.Get("source").IsNumber()) return value.Get("source").GetNumberAsInt();
    return -1;
}

std::string gltf_texture_digest(const reference_model& loaded, int texture, digest_names& names) {
    if (texture < 0) return {};
    const int image = image_of_texture(loaded.model, texture);
    const auto found = loaded.image_digests.find(image);
    if (found == loaded.image_digests.end()) return "unreadable image " + std::to_string(image);
    const tinygltf::Image& source = loaded.model.images.at(static_cast<std::size_t>(image));
    // emplace keeps the first name given to a digest, so images with identical bytes appear under
    // one name. A data URI holds the image itself and would flood the message, so the image's
    // number is used instead.
    names.emplace(found->second, source.uri.empty() || source.uri.rfind("data:", 0) == 0
                                     ? "image " + std::to_string(image)
                                     : source.uri);
    return found->second;
}

look look_of_gltf_material(const reference_model& loaded, int index, digest_names& names) {
    if (index < 0 || static_cast<std::size_t>(index) >= loaded.model.materials.size())
        return {"*", "", "", "", "", ""};
    const tinygltf::Material& material = loaded.model.materials[static_cast<std::size_t>(index)];
    std::vector<double> base = material.pbrMetallicRoughness.baseColorFactor;
    int base_texture = material.pbrMetallicRoughness.baseColorTexture.index;
    const tinygltf::Value* gloss = extension(material.extensions, "KHR_materials_pbrSpecularGlossiness");
    // The library reads a specular-glossiness material's diffuse factor and texture as the base colour.
    if (gloss) {
        // White is the value for a missing factor. The array starts anew here so that nothing of
        // the metallic-roughness factor remains in the colour.
        base = {1, 1, 1, 1};
        const tinygltf::Value& factor = gloss->Get("diffuseFactor");
        for (int i = 0; i < 3 && factor.IsArray(); ++i)
            base[static_cast<std::size_t>(i)] = factor.Get(i).GetNumberAsDouble();
        const tinygltf::Value& texture = gloss->Get("diffuseTexture");
        if (texture.IsObject()) base_texture = texture.Get("index").GetNumberAsInt();
    }
    // Guards the three reads below against a factor with fewer components, filling up with 1.
    base.resize(4, 1.0);
    look l;
    l.colour = colour_text(base[0], base[1], base[2]);
    l.diffuse = gltf_texture_digest(loaded, base_texture, names);
    const auto& emission = material.emissiveFactor;
    // The emissive factor multiplies the texture, so under a black factor the texture shows
    // nothing and is left out. The OBJ side applies the same rule to its emission; the two must
    // stay alike.
    const bool emits = std::any_of(emission.begin(), emission.end(), [](double e) { return e > 0; });
    if (emits) l.emissive = gltf_texture_digest(loaded, material.emissiveTexture.index, names);
    // Must come before the specular-glossiness step below, which may replace the diffuse digest
    // while the cut-out still refers to the source texture.
    if (material.alphaMode == "MASK" || material.alphaMode == "BLEND") l.opacity = l.diffuse;
    // The converter writes a specular-glossiness material in metallic-roughness terms: with a texture, a base
    // colour image it makes from the textures (which pbr_statements_test checks) under a white Kd; with
    // none, the base colour the factors imply (checked there too), so any colour here; and a diffuse texture
    // under a dielectric's specular factor (of a perceived brightness below 0.04) stays, under that colour.
    // Its cut-out stays the diffuse texture's alpha.
    if (gloss) {
        const bool specular_textured = gloss->Get("specularGlossinessTexture").IsObject();
        std::vector<double> specular{1, 1, 1};
        const tinygltf::Value& factor = gloss->Get("specularFactor");
        for (int i = 0; i < 3 && factor.IsArray(); ++i)
            specular[static_cast<std::size_t>(i)] = factor.Get(i).GetNumberAsDouble();
        // The weights add up to 1, so a grey keeps its own value: 0.03 gives 0.03 and counts as
        // dielectric, while the default white gives 1 and does not.
        const bool dielectric =
            std::sqrt(0.299 * specular[0] * specular[0] + 0.587 * specular[1] * specular[1] +
                      0.114 * specular[2] * specular[2]) < 0.04;
        if (specular_textured || (gloss->Get("diffuseTexture").IsObject() && !dielectric)) {
            l.colour = colour_text(1, 1, 1);
            l.diffuse = made_base_colour_image;
            names.emplace(made_base_colour_image, "a base colour image of the converter's");
        } else {
            // Only the colour is left open. The diffuse digest set above stays, or stays empty,
            // and still has to match.
            l.colour = "*";
        }
    }
    l.normal = gltf_texture_digest(loaded, material.normalTexture.index, names);
    return l;
}

std::size_t triangles_of_primitive(const tinygltf::Model& model, const tinygltf::Primitive& primitive) {
    const auto position = primitive.attributes.find("POSITION");
    if (position == primitive.attributes.end()) return 0;
    // Indices decide the number of corners where they exist: 24 vertices drawn through 36 indices
    // make 12 triangles, not 8.
    const int counted = primitive.indices >= 0 ? primitive.indices : position->second;
    const std::size_t corners = model.accessors.at(static_cast<std::size_t>(counted)).count;
    const int mode = primitive.mode < 0 ? TINYGLTF_MODE_TRIANGLES : primitive.mode;
    if (mode == TINYGLTF_MODE_TRIANGLES) return corners / 3;
    // After the first two corners each further one adds a triangle, so 5 corners give 3. Points
    // and lines give none.
    if (mode == TINYGLTF_MODE_TRIANGLE_STRIP || mode == TINYGLTF_MODE_TRIANGLE_FAN)
        return corners > 2 ? corners - 2 : 0;
    return 0;
}

std::size_t instances_of(const tinygltf::Model& model, const tinygltf::Node& node) {
    const tinygltf::Value* instancing = extension(node.extensions, "EXT_mesh_gpu_instancing");
    if (!instancing) return 1;
    // The count is that of the largest attribute accessor; an extension without attributes gives
    // zero, and its node then adds no triangles.
    std::size_t count = 0;
    const tinygltf::Value& attributes = instancing->Get("attributes");
    for (const std::string& name : attributes.Keys())
        count = std::max(
            count, model.accessors.at(static_cast<std::size_t>(attributes.Get(name).GetNumberAsInt())).count);
    return count;
}

// Triangles per look, over the scene's nodes (the `scene`, else the first).
std::map<look, std::size_t> gltf_looks(const reference_model& loaded, digest_names& names) {
    const tinygltf::Model& model = loaded.model;
    std::map<look, std::size_t> counts;
    const auto scene = static_cast<std::size_t>(std::max(model.defaultScene, 0));
    if (scene >= model.scenes.size()) return counts;
    // The order of the walk is irrelevant because counts are only summed. A node's transform plays
    // no part either.
    std::vector<int> pending = model.scenes[scene].nodes;
    while (!pending.empty()) {
        const tinygltf::Node& node = model.nodes.at(static_cast<std::size_t>(pending.back()));
        pending.pop_back();
        pending.insert(pending.end(), node.children.begin(), node.children.end());
        if (node.mesh < 0) continue;
        // A primitive of 12 triangles on a node with 3 instances adds 36. A product of zero
        // creates no entry.
        for (const tinygltf::Primitive& primitive :
             model.meshes.at(static_cast<std::size_t>(node.mesh)).primitives)
            if (const std::size_t triangles =
                    triangles_of_primitive(model, primitive) * instances_of(model, node))
                counts[look_of_gltf_material(loaded, primitive.material, names)] += triangles;
    }
    return counts;
}

// OBJ side.

std::string obj_texture_digest(const std::filesystem::path& folder, const std::string& name,
                               digest_names& names) {
    if (name.empty()) return {};
    std::ifstream file(folder / name, std::ios::binary);
    if (!file) return "missing file " + name;
    // The file is read in binary and whole, because the digest must cover the same bytes as the
    // source image's.
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const std::string digest =
        digest_of_bytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // The glTF side has already run, so a texture copied unchanged keeps its glTF name in
    // messages.
    names.emplace(digest, name);
    return digest;
}

look look_of_obj_material(const tinyobj::material_t& material, const std::filesystem::path& folder,
                          digest_names& names) {
    look l;
    l.colour = colour_text(material.diffuse[0], material.diffuse[1], material.diffuse[2]);
    l.diffuse = obj_texture_digest(folder, material.diffuse_texname, names);
    // The name alone is not enough: the file must also open, which the digest just taken shows. An
    // image made by the converter has no counterpart in the source to compare bytes with, so both
    // sides use the same fixed text.
    if (is_made_base_colour_image(material.diffuse_texname) && l.diffuse.rfind("missing file", 0) != 0)
        l.diffuse = made_base_colour_image;
    const bool emits = material.emission[0] > 0 || material.emission[1] > 0 || material.emission[2] > 0;
    if (emits) l.emissive = obj_texture_digest(folder, material.emissive_texname, names);
    l.opacity = obj_texture_digest(folder, material.alpha_texname, names);
    l.normal = obj_texture_digest(folder, material.normal_texname, names);
    const std::string bump = obj_texture_digest(folder, material.bump_texname, names);
    // A bump map equal to the normal texture is accepted silently. Any other makes the look
    // unmatchable, since looks from the glTF leave this field empty.
    if (!bump.empty() && bump != l.normal) l.other_bump = bump;
    return l;
}

}  // namespace

std::string compare_materials(const std::string& gltf_path, const std::string& obj_path) {
    reference_model loaded;
    if (std::string why = load_reference_model(gltf_path, loaded); !why.empty()) return why;
    digest_names names;
    std::map<look, std::size_t> expected = gltf_looks(loaded, names);

    tinyobj::ObjReader reader;
    // The default configuration triangulates, so a quad arrives as two triangles and the counts
    // are in the same unit as the glTF's.
    if (!reader.ParseFromFile(obj_path, tinyobj::ObjReaderConfig()))
        return "tinyobjloader cannot read the OBJ";
    const std::filesystem::path folder = std::filesystem::path(obj_path).parent_path();
    std::vector<look> materials;
    for (const tinyobj::material_t& material : reader.GetMaterials())
        materials.push_back(look_of_obj_material(material, folder, names));
    std::map<look, std::size_t> written;
    for (const tinyobj::shape_t& shape : reader.GetShapes())
        for (std::size_t face = 0; face < shape.mesh.num_face_vertices.size(); ++face) {
            if (shape.mesh.num_face_vertices[face] != 3) continue;
            const int id = shape.mesh.material_ids[face];
            // A face without a valid material gets a colour text no real colour can equal. With no
            // textures it can still satisfy a glTF primitive without a material, which takes any
            // colour.
            ++written[id >= 0 && static_cast<std::size_t>(id) < materials.size()
                          ? materials[static_cast<std::size_t>(id)]
                          : look{"no material", "", "", "", "", ""}];
        }

    // Exact looks first, then the ones that take any colour from what is left with the same textures.
    for (auto& [l, count] : expected) {
        if (l.colour == "*") continue;
        const auto found = written.find(l);
        const std::size_t matched = found == written.end() ? 0 : std::min(count, found->second);
        // Matching cancels counts on both sides: 12 expected and 10 written leave 2 lacking and
        // none over.
        count -= matched;
        if (matched) found->second -= matched;
    }
    // Running this pass first could use up faces that an exact look needs. Open looks with equal
    // textures share one key, so no two of them compete for the same faces.
    for (auto& [l, count] : expected) {
        if (l.colour != "*") continue;
        for (auto& [w, written_count] : written) {
            if (w.textures() != l.textures()) continue;
            const std::size_t matched = std::min(count, written_count);
            count -= matched;
            written_count -= matched;
        }
    }
    // Whatever count is left on either side is a difference; with none left the text stays empty,
    // which means the materials match.
    std::ostringstream differences;
    for (const auto& [l, count] : expected)
        if (count) differences << count << " faces lack: " << describe(l, names) << "\n";
    for (const auto& [l, count] : written)
        if (count) differences << count << " faces have instead: " << describe(l, names) << "\n";
    return differences.str();
}

std::string non_unit_normals(const std::string& obj_path) {
    tinyobj::ObjReader reader;
    tinyobj::ObjReaderConfig config;
    // Only the list of normals is examined, whether or not a face uses them, so faces need no
    // splitting.
    config.triangulate = false;
    if (!reader.ParseFromFile(obj_path, config)) return "tinyobjloader cannot read the OBJ";
    const std::vector<tinyobj::real_t>& normals = reader.GetAttrib().normals;
    std::size_t wrong = 0;
    std::ostringstream first;
    for (std::size_t i = 0; i + 2 < normals.size(); i += 3) {
        const double x = normals[i], y = normals[i + 1], z = normals[i + 2];
        // Three components of 0.57735 give about 0.9999995 and pass; a zero normal gives 0 and is
        // counted.
        const double length = std::sqrt(x * x + y * y + z * z);
        // The OBJ holds six significant digits.
        if (std::fabs(length - 1) <= 1e-4) continue;
        // Every bad normal is counted, but only the first is described, which keeps the message
        // short.
        if (wrong++ == 0) first << "vn " << x << " " << y << " " << z << " (length " << length << ")";
    }
    if (!wrong) return {};
    return std::to_string(wrong) + " of " + std::to_string(normals.size() / 3) +
           " normals are not unit length, the first: " + first.str();
}
