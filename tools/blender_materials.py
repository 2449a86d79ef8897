"""Checks what Blender makes of converted materials: its OBJ importer's Principled BSDF against the glTF.

    blender -b --factory-startup --python tools/blender_materials.py -- GLTF2OBJ OUT_FOLDER MODEL.gltf...

Converts each model with GLTF2OBJ into OUT_FOLDER, imports the OBJ with Blender's OBJ importer and compares
each material's Metallic, Roughness, Transmission, Clearcoat, Clearcoat Roughness, Sheen and IOR with the
glTF's factors (within 0.01), and wants an image linked where the glTF has a metallic-roughness texture
(or, where the converter could not decode that texture, the factor: counted apart as "factor only").
Prints one line per material that differs and a summary; exits 1 when any does.
Materials are found by name; unnamed ones and names two materials share are skipped (and counted).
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


def expected_inputs(material):
    """The Principled BSDF's inputs as the glTF material means them; (factor,) where an image should be linked."""
    extensions = material.get("extensions", {})
    pbr = material.get("pbrMetallicRoughness", {})
    expected = {}
    if "KHR_materials_unlit" in extensions:
        expected["Metallic"], expected["Roughness"] = 0.0, 1.0
    elif "KHR_materials_pbrSpecularGlossiness" in extensions:
        expected["Metallic"] = 0.0
        expected["Roughness"] = 1.0 - extensions["KHR_materials_pbrSpecularGlossiness"].get("glossinessFactor", 1.0)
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


def check_model(converter, out_folder, model):
    document = json.loads(Path(model).read_text(encoding="utf-8"))
    obj = Path(out_folder) / (Path(model).parent.name + "_" + Path(model).stem + ".obj")
    run = subprocess.run([converter, "--ImportFile", model, "--ExportFile", str(obj)], capture_output=True)
    if run.returncode != 0:
        return 0, 0, ["%s: not converted (status %d)" % (model, run.returncode)], 0
    by_name = {}
    for material in document.get("materials", []):
        if "name" in material:
            by_name.setdefault(written_name(material["name"]), []).append(material)
    bpy.ops.wm.read_factory_settings(use_empty=True)
    bpy.ops.wm.obj_import(filepath=str(obj))
    checked = skipped = 0
    problems, factor_only = [], []
    for blender_material in bpy.data.materials:
        candidates = by_name.get(blender_material.name, [])
        if len(candidates) != 1:
            skipped += 1
            continue
        bsdf = next((n for n in blender_material.node_tree.nodes if n.type == "BSDF_PRINCIPLED"), None)
        checked += 1
        found = ["no Principled BSDF"] if bsdf is None else differences(bsdf, expected_inputs(candidates[0]), factor_only)
        problems += ["%s: %s: %s" % (model, blender_material.name, f) for f in found]
    return checked, skipped, problems, len(factor_only)


def main(arguments):
    converter, out_folder, models = arguments[0], arguments[1], arguments[2:]
    Path(out_folder).mkdir(parents=True, exist_ok=True)
    checked = skipped = factor_only = 0
    problems = []
    for model in models:
        try:
            c, s, p, f = check_model(converter, out_folder, model)
        except Exception as error:  # a model Blender cannot import is reported, and the rest still checked
            c, s, p, f = 0, 0, ["%s: %s" % (model, error)], 0
        for problem in p:
            print(problem, flush=True)
        checked, skipped, problems, factor_only = checked + c, skipped + s, problems + p, factor_only + f
    print("materials checked: %d, differences: %d, textures as factor only: %d, skipped (unnamed or names shared): %d"
          % (checked, len(problems), factor_only, skipped))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[sys.argv.index("--") + 1:]))
