"""Renders each model as Blender imports the glTF and as it imports the converted OBJ, side by side.

    blender -b --factory-startup --python tools/render_pairs.py -- OUT_FOLDER GLTF2OBJ [--before OLD_GLTF2OBJ] \
        MODEL.gltf...

Each model is converted with GLTF2OBJ (and with OLD_GLTF2OBJ, when given) into OUT_FOLDER; the glTF and each
OBJ are imported into an empty scene and rendered the same way: Cycles on the CPU, 160 x 160 pixels, 16
samples, a camera framing the glTF's bounding box from a fixed direction, one sun and a grey sky. Writes
NAME_gltf.png, NAME_obj.png (NAME_before.png) and prints a table of the mean absolute difference from the
glTF's picture (0 to 100, over red, green and blue). OUT_FOLDER/montage.png puts the pictures of every model
side by side, one row each (glTF, before, after). Minutes, not seconds: not part of the tests.
"""
import argparse
import math
import subprocess
import sys
from array import array
from pathlib import Path

import bpy
import numpy
from mathutils import Vector

# Blender 3.4's glTF importer still uses numpy.bool, which numpy 1.24 (Debian 12's) removed.
if not hasattr(numpy, "bool"):
    numpy.bool = bool

SIZE = 160
SAMPLES = 16


def empty_scene():
    bpy.ops.wm.read_factory_settings(use_empty=True)
    scene = bpy.context.scene
    scene.render.engine = "CYCLES"
    scene.cycles.device = "CPU"
    scene.cycles.samples = SAMPLES
    scene.cycles.use_denoising = False
    scene.render.resolution_x = scene.render.resolution_y = SIZE
    scene.render.resolution_percentage = 100
    scene.render.image_settings.file_format = "PNG"
    scene.render.image_settings.color_mode = "RGB"
    scene.view_settings.view_transform = "Standard"
    world = bpy.data.worlds.new("sky")
    world.use_nodes = True
    world.node_tree.nodes["Background"].inputs["Color"].default_value = (0.5, 0.5, 0.5, 1)
    scene.world = world
    return scene


def bounding_box():
    corners = [obj.matrix_world @ Vector(c) for obj in bpy.context.scene.objects if obj.type == "MESH"
               for c in obj.bound_box]
    if not corners:
        return Vector((0, 0, 0)), 1.0
    low = Vector(min(c[i] for c in corners) for i in range(3))
    high = Vector(max(c[i] for c in corners) for i in range(3))
    return (low + high) / 2, max((high - low).length / 2, 1e-6)


def add_camera_and_light(scene, centre, radius):
    direction = Vector((1.0, -1.4, 0.9)).normalized()
    camera = bpy.data.objects.new("camera", bpy.data.cameras.new("camera"))
    camera.data.angle = math.radians(40)
    camera.data.clip_start, camera.data.clip_end = radius * 0.01, radius * 100
    camera.location = centre + direction * radius / math.sin(math.radians(20)) * 1.05
    camera.rotation_euler = (-direction).to_track_quat("-Z", "Y").to_euler()
    scene.collection.objects.link(camera)
    scene.camera = camera
    sun = bpy.data.objects.new("sun", bpy.data.lights.new("sun", "SUN"))
    sun.data.energy = 3.0
    sun.rotation_euler = (math.radians(40), math.radians(10), math.radians(30))
    scene.collection.objects.link(sun)


def render(import_model, path, framing=None):
    scene = empty_scene()
    import_model()
    centre, radius = framing or bounding_box()
    add_camera_and_light(scene, centre, radius)
    scene.render.filepath = str(path)
    bpy.ops.render.render(write_still=True)
    return centre, radius


def pixels_of(path):
    image = bpy.data.images.load(str(path))
    values = array("f", [0.0]) * (len(image.pixels))
    image.pixels.foreach_get(values)
    bpy.data.images.remove(image)
    return values


def difference(a, b):
    """Mean absolute difference over red, green and blue, 0 to 100."""
    pa, pb = pixels_of(a), pixels_of(b)
    total = sum(abs(pa[i] - pb[i]) for i in range(len(pa)) if i % 4 != 3)
    return 100.0 * total / (len(pa) * 3 / 4)


def write_montage(rows, path):
    columns = max(len(r) for r in rows)
    image = bpy.data.images.new("montage", SIZE * columns, SIZE * len(rows))
    canvas = array("f", [1.0]) * (SIZE * columns * SIZE * len(rows) * 4)
    for r, row in enumerate(reversed(rows)):  # Blender's rows run bottom to top
        for c, picture in enumerate(row):
            pixels = pixels_of(picture)
            for y in range(SIZE):
                start = ((r * SIZE + y) * SIZE * columns + c * SIZE) * 4
                canvas[start:start + SIZE * 4] = pixels[y * SIZE * 4:(y + 1) * SIZE * 4]
    image.pixels.foreach_set(canvas)
    image.filepath_raw = str(path)
    image.file_format = "PNG"
    image.save()


def convert(converter, model, obj):
    return subprocess.run([converter, "--ImportFile", str(model), "--ExportFile", str(obj)],
                          capture_output=True).returncode == 0


def main(arguments):
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("converter")
    parser.add_argument("--before")
    parser.add_argument("models", nargs="+")
    options = parser.parse_args(arguments)
    out = Path(options.out)
    out.mkdir(parents=True, exist_ok=True)
    rows = []
    print("| model | difference before | difference after |")
    print("|---|---:|---:|")
    for model in map(Path, options.models):
        name = model.parent.name
        gltf_png = out / (name + "_gltf.png")
        try:
            framing = render(lambda: bpy.ops.import_scene.gltf(filepath=str(model)), gltf_png)
        except RuntimeError as error:  # an extension Blender's glTF importer refuses: nothing to compare with
            print("| %s | Blender cannot import the glTF: %s |" % (name, str(error).strip().splitlines()[-1]))
            continue
        row, figures = [gltf_png], []
        for label, converter in (("before", options.before), ("obj", options.converter)):
            if converter is None:
                continue
            folder = out / label / name
            folder.mkdir(parents=True, exist_ok=True)
            obj = folder / (name + ".obj")
            if not convert(converter, model, obj):
                figures.append("not converted")
                continue
            picture = out / ("%s_%s.png" % (name, label))
            render(lambda: bpy.ops.wm.obj_import(filepath=str(obj)), picture, framing)
            row.append(picture)
            figures.append("%.2f" % difference(gltf_png, picture))
        rows.append(row)
        print("| %s | %s |" % (name, " | ".join(figures if options.before else ["", *figures])))
    write_montage(rows, out / "montage.png")
    print("montage:", out / "montage.png")


if __name__ == "__main__":
    main(sys.argv[sys.argv.index("--") + 1:])
