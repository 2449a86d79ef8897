"""Checks what Blender makes of converted materials: its OBJ importer's Principled BSDF against the glTF.

    blender -b --factory-startup --python tools/blender_materials.py -- GLTF2OBJ OUT_FOLDER MODEL.gltf...

Converts each model with GLTF2OBJ into OUT_FOLDER, imports the OBJ with Blender's OBJ importer and compares
each material's Metallic, Roughness, Transmission, Clearcoat, Clearcoat Roughness, Sheen and IOR with the
glTF's factors (within 0.01; a specular-glossiness material's metallic as its metallic-roughness equivalent
has it), and wants an image linked where the glTF has a metallic-roughness texture, or a specular-glossiness
or diffuse texture of a specular-glossiness material (or, where the converter could not decode that texture,
the factor: counted apart as "factor only"). The transmission and clearcoat textures, which no statement Blender reads can
carry, are listed and counted as "not carried"; their factors are checked.
Prints one line per material that differs, one per texture carried as its factor only or not carried, and
a summary; exits 1 when any material differs.
Each material of the MTL is matched with its glTF material by the MTL's order, which follows the order in
which the library's glTF reader meets the materials (the default scene's nodes, each node's children
before its own mesh, then skins' joints and animated nodes), followed by the library's default material,
glTF's default material. Where the names that order gives differ from the MTL's, a material is matched by
name instead: a name made distinct with a suffix (`twin_2`) or an unnamed one (`$Material_N`) by all the
glTF materials it can stand for, checked when they all mean the same inputs and skipped (and counted)
when they do not.
"""
import json
import re
import subprocess
import sys
from pathlib import Path

import bpy

TOLERANCE = 0.01


def written_name(name):
    return re.sub(r"[\s\x00-\x1f\x7f]", "_", name)


def brightness(colour):
    return (0.299 * colour[0] ** 2 + 0.587 * colour[1] ** 2 + 0.114 * colour[2] ** 2) ** 0.5


def metallic_of_specular(diffuse, specular):
    """The metallic that Khronos's conversion between the two workflows gives a diffuse and a specular colour."""
    if brightness(specular) < 0.04:
        return 0.0
    one_minus_specular_strength = 1 - max(specular)
    b = brightness(diffuse) * one_minus_specular_strength / 0.96 + brightness(specular) - 0.08
    c = 0.04 - brightness(specular)
    return min(max((-b + max(b * b - 0.16 * c, 0) ** 0.5) / 0.08, 0.0), 1.0)


def expected_inputs(material):
    """The Principled BSDF's inputs as the glTF material means them; (factor,) where an image should be linked."""
    extensions = material.get("extensions", {})
    pbr = material.get("pbrMetallicRoughness", {})
    expected = {}
    if "KHR_materials_unlit" in extensions:
        expected["Metallic"], expected["Roughness"] = 0.0, 1.0
    elif "KHR_materials_pbrSpecularGlossiness" in extensions:
        specular_glossiness = extensions["KHR_materials_pbrSpecularGlossiness"]
        roughness = 1.0 - specular_glossiness.get("glossinessFactor", 1.0)
        textured = "specularGlossinessTexture" in specular_glossiness
        # The metallic of the metallic-roughness equivalent: an image where a texture varies it (0 where the
        # converter could not combine the textures); a diffuse texture under a dielectric's specular varies
        # nothing.
        specular = specular_glossiness.get("specularFactor", [1.0] * 3)
        if textured or ("diffuseTexture" in specular_glossiness and brightness(specular) >= 0.04):
            expected["Metallic"] = (0.0,)
        else:
            expected["Metallic"] = metallic_of_specular(specular_glossiness.get("diffuseFactor", [1.0] * 4)[:3],
                                                        specular)
        expected["Roughness"] = (roughness,) if textured and roughness != 1 else roughness
    else:
        textured = "metallicRoughnessTexture" in pbr
        metallic, roughness = pbr.get("metallicFactor", 1.0), pbr.get("roughnessFactor", 1.0)
        expected["Metallic"] = (metallic,) if textured and metallic != 0 else metallic
        expected["Roughness"] = (roughness,) if textured and roughness != 0 else roughness
    transmission = extensions.get("KHR_materials_transmission", {})
    # A transmission texture is not carried (no statement could limit Tf to its parts of the surface).
    expected["Transmission"] = 0.0 if "transmissionTexture" in transmission else transmission.get(
        "transmissionFactor", 0.0)
    expected["IOR"] = extensions.get("KHR_materials_ior", {}).get("ior", 1.5)
    if "KHR_materials_clearcoat" in extensions:
        clearcoat = extensions["KHR_materials_clearcoat"]
        expected["Clearcoat"] = clearcoat.get("clearcoatFactor", 0.0)
        expected["Clearcoat Roughness"] = clearcoat.get("clearcoatRoughnessFactor", 0.0)
    else:
        expected["Clearcoat"] = 0.0
    if "KHR_materials_sheen" in extensions:
        r, g, b = extensions["KHR_materials_sheen"].get("sheenColorFactor", [0.0, 0.0, 0.0])
        expected["Sheen"] = 0.2126 * r + 0.7152 * g + 0.0722 * b
    return expected


def uncarried_textures(material):
    """The textures of the glTF material that no MTL statement Blender reads can carry."""
    extensions = material.get("extensions", {})
    return [name for extension, name in [("KHR_materials_transmission", "transmissionTexture"),
                                         ("KHR_materials_clearcoat", "clearcoatTexture"),
                                         ("KHR_materials_clearcoat", "clearcoatRoughnessTexture")]
            if name in extensions.get(extension, {})]


def differences(bsdf, expected, factor_only):
    found = []
    for socket, value in expected.items():
        given = bsdf.inputs[socket]
        if isinstance(value, tuple):
            if given.is_linked:
                continue
            value = value[0]
            factor_only.append(socket)
        if given.is_linked:
            found.append("%s: an image linked, %.3f expected" % (socket, value))
        elif abs(given.default_value - value) > TOLERANCE:
            found.append("%s: %.4f, %.4f expected" % (socket, given.default_value, value))
    return found


def materials_in_reading_order(document):
    """The glTF material indices in the order the library's glTF reader meets them, None for its default."""
    nodes, meshes = document.get("nodes", []), document.get("meshes", [])
    read_nodes, read_meshes, order = set(), set(), []

    def read_mesh(index):
        if index in read_meshes or not 0 <= index < len(meshes):
            return
        read_meshes.add(index)
        for primitive in meshes[index].get("primitives", []):
            if "material" in primitive and primitive["material"] not in order:
                order.append(primitive["material"])

    def read_node(index):
        if index in read_nodes or not 0 <= index < len(nodes):
            return
        read_nodes.add(index)
        for child in nodes[index].get("children", []):
            read_node(child)
        if "mesh" in nodes[index]:
            read_mesh(nodes[index]["mesh"])

    scenes = document.get("scenes", [])
    if document.get("scene", 0) < len(scenes):
        for node in scenes[document.get("scene", 0)].get("nodes", []):
            read_node(node)
    for skin in document.get("skins", []):
        for node in skin.get("joints", []):
            read_node(node)
    for animation in document.get("animations", []):
        for channel in animation.get("channels", []):
            if "node" in channel.get("target", {}):
                read_node(channel["target"]["node"])
    return order + [None]


def names_as_written(document, order):
    """The converter's names for the materials in `order`: unnamed ones `$Material_N`, repeats suffixed."""
    materials = document.get("materials", [])
    given = [written_name(materials[m]["name"]) if m is not None and "name" in materials[m] else "$Material_%d" % i
             for i, m in enumerate(order)]
    names = []
    for name in given:
        if name in names:
            suffix = 2
            while "%s_%d" % (name, suffix) in names or "%s_%d" % (name, suffix) in given:
                suffix += 1
            name = "%s_%d" % (name, suffix)
        names.append(name)
    return names


def candidates_by_name(document, name):
    """The glTF materials (None for the default one) that the written `name` can stand for."""
    materials = document.get("materials", [])
    if name.startswith("$Material_"):
        return [i for i, m in enumerate(materials) if "name" not in m] + [None]
    base = re.sub(r"_[0-9]+$", "", name)
    return [i for i, m in enumerate(materials) if "name" in m and written_name(m["name"]) in (name, base)]


def glTF_material_of(document, order_by_name, name):
    """The glTF material (a dict; {} for the default) a written name stands for, or None when it cannot be told."""
    materials = document.get("materials", [])
    as_material = lambda m: {} if m is None else materials[m]
    if order_by_name is not None:
        return as_material(order_by_name[name]) if name in order_by_name else None
    candidates = [as_material(m) for m in candidates_by_name(document, name)]
    meanings = {json.dumps(expected_inputs(m), sort_keys=True) for m in candidates}
    return candidates[0] if len(meanings) == 1 else None


def mtl_names(obj):
    mtl = obj.with_suffix(".mtl")
    if not mtl.exists():
        return []
    return [line.split(None, 1)[1].strip() for line in mtl.read_text(encoding="utf-8", errors="replace").splitlines()
            if line.startswith("newmtl ")]


def check_model(converter, out_folder, model):
    document = json.loads(Path(model).read_text(encoding="utf-8"))
    obj = Path(out_folder) / (Path(model).parent.name + "_" + Path(model).stem + ".obj")
    run = subprocess.run([converter, "--ImportFile", model, "--ExportFile", str(obj)], capture_output=True)
    if run.returncode != 0:
        return 0, 0, ["%s: not converted (status %d)" % (model, run.returncode)], 0, 0
    order = materials_in_reading_order(document)
    written = names_as_written(document, order)
    order_by_name = dict(zip(written, order)) if written == mtl_names(obj) else None
    bpy.ops.wm.read_factory_settings(use_empty=True)
    bpy.ops.wm.obj_import(filepath=str(obj))
    checked = skipped = not_carried = 0
    problems, factor_only = [], []
    for blender_material in bpy.data.materials:
        material = glTF_material_of(document, order_by_name, blender_material.name)
        if material is None:
            skipped += 1
            print("%s: %s: skipped, its glTF material cannot be told" % (model, blender_material.name))
            continue
        bsdf = next((n for n in blender_material.node_tree.nodes if n.type == "BSDF_PRINCIPLED"), None)
        checked += 1
        sockets = []
        found = ["no Principled BSDF"] if bsdf is None else differences(bsdf, expected_inputs(material), sockets)
        problems += ["%s: %s: %s" % (model, blender_material.name, f) for f in found]
        for socket in sockets:
            print("%s: %s: %s: the factor alone, the texture not decoded" % (model, blender_material.name, socket))
        factor_only += sockets
        for texture in uncarried_textures(material):
            print("%s: %s: %s: not carried" % (model, blender_material.name, texture))
            not_carried += 1
    return checked, skipped, problems, len(factor_only), not_carried


def main(arguments):
    converter, out_folder, models = arguments[0], arguments[1], arguments[2:]
    Path(out_folder).mkdir(parents=True, exist_ok=True)
    checked = skipped = factor_only = not_carried = 0
    problems = []
    for model in models:
        try:
            c, s, p, f, n = check_model(converter, out_folder, model)
        except Exception as error:  # a model Blender cannot import is reported, and the rest still checked
            c, s, p, f, n = 0, 0, ["%s: %s" % (model, error)], 0, 0
        for problem in p:
            print(problem, flush=True)
        checked, skipped, problems = checked + c, skipped + s, problems + p
        factor_only, not_carried = factor_only + f, not_carried + n
    print("materials checked: %d, differences: %d, textures as factor only: %d, textures not carried: %d, "
          "skipped (glTF material not told): %d" % (checked, len(problems), factor_only, not_carried, skipped))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[sys.argv.index("--") + 1:]))
