#!/usr/bin/env python3
"""Writes the example model and the small test fixtures of this project.

Run from the project's top folder: python3 tools/make_models.py
Every file it writes is committed; rerunning it reproduces them byte for byte.
"""
import base64
import json
import struct
import zlib
from pathlib import Path

TOP = Path(__file__).resolve().parent.parent


def png(width, height, pixel):
    """An 8-bit RGB PNG whose pixel (x, y) is pixel(x, y); RGBA where pixel gives four values."""
    raw = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    colour_type = 6 if len(pixel(0, 0)) == 4 else 2

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def checker(x, y):
    return (230, 120, 30) if (x // 4 + y // 4) % 2 else (250, 245, 235)


class Buffer:
    """Packs attribute and index arrays into one buffer and describes them as glTF accessors."""

    def __init__(self):
        self.data = bytearray()
        self.views = []
        self.accessors = []

    def add(self, values, fmt, component_type, kind, target, bounds=False):
        while len(self.data) % 4:
            self.data += b"\0"
        flat = [c for v in values for c in (v if isinstance(v, tuple) else (v,))]
        offset = len(self.data)
        self.data += struct.pack("<%d%s" % (len(flat), fmt), *flat)
        self.views.append({"buffer": 0, "byteOffset": offset, "byteLength": len(self.data) - offset, "target": target})
        accessor = {"bufferView": len(self.views) - 1, "componentType": component_type, "count": len(values), "type": kind}
        if bounds:
            accessor["min"] = [min(v[i] for v in values) for i in range(3)]
            accessor["max"] = [max(v[i] for v in values) for i in range(3)]
        self.accessors.append(accessor)
        return len(self.accessors) - 1

    def vec3(self, values):
        return self.add(values, "f", 5126, "VEC3", 34962, bounds=True)

    def vec2(self, values):
        return self.add(values, "f", 5126, "VEC2", 34962)

    def indices(self, values):
        return self.add(values, "H", 5123, "SCALAR", 34963)


def cube(buf, material=0):
    """A unit cube, four vertices per face so that each face has its own normal and texture square."""
    positions, normals, uvs, indices = [], [], [], []
    for axis in range(3):
        for sign in (1.0, -1.0):
            n = [0.0, 0.0, 0.0]
            n[axis] = sign
            u_axis, v_axis = [(1, 2), (2, 0), (0, 1)][axis]
            base = len(positions)
            for du, dv in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
                p = [0.0, 0.0, 0.0]
                p[axis] = 0.5 * sign
                p[u_axis] = 0.5 * du * sign
                p[v_axis] = 0.5 * dv
                positions.append(tuple(p))
                normals.append(tuple(n))
                uvs.append(((du + 1) / 2, (1 - dv) / 2))
            indices += [base, base + 1, base + 2, base, base + 2, base + 3]
    return {
        "attributes": {"POSITION": buf.vec3(positions), "NORMAL": buf.vec3(normals), "TEXCOORD_0": buf.vec2(uvs)},
        "indices": buf.indices(indices),
        **({} if material is None else {"material": material}),
    }


def quad(buf):
    """A unit square in the XY plane, two triangles sharing an edge."""
    positions = [(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (1.0, 1.0, 0.0), (0.0, 1.0, 0.0)]
    normals = [(0.0, 0.0, 1.0)] * 4
    return {
        "attributes": {"POSITION": buf.vec3(positions), "NORMAL": buf.vec3(normals)},
        "indices": buf.indices([0, 1, 2, 0, 2, 3]),
    }


def gltf(buf, meshes, nodes, scene_nodes, uri, extra=None):
    doc = {
        "asset": {"version": "2.0", "generator": "gltf2obj tools/make_models.py"},
        "scene": 0,
        "scenes": [{"nodes": scene_nodes}],
        "nodes": nodes,
        "meshes": [{"primitives": [m]} for m in meshes],
        "accessors": buf.accessors,
        "bufferViews": buf.views,
        "buffers": [{"byteLength": len(buf.data), "uri": uri}],
    }
    doc.update(extra or {})
    return json.dumps(doc, indent=1) + "\n"


def write(path, content):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(content if isinstance(content, bytes) else content.encode())


def example_cube():
    buf = Buffer()
    mesh = cube(buf)
    material = {
        "materials": [{"name": "checker", "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}, "metallicFactor": 0.0}}],
        "textures": [{"source": 0}],
        "images": [{"uri": "checker.png"}],
    }
    folder = TOP / "examples" / "cube"
    write(folder / "cube.gltf", gltf(buf, [mesh], [{"name": "cube", "mesh": 0}], [0], "cube.bin", material))
    write(folder / "cube.bin", bytes(buf.data))
    write(folder / "checker.png", png(16, 16, checker))


def transformed_quad():
    """A quad under a translated parent and a scaled, rotated child: its OBJ must hold world positions."""
    buf = Buffer()
    mesh = quad(buf)
    nodes = [
        {"name": "parent", "translation": [10.0, 20.0, 30.0], "children": [1]},
        # 90 degrees about Z, then scale 2: (1,0,0) -> (0,2,0), (0,1,0) -> (-2,0,0).
        {"name": "child", "mesh": 0, "scale": [2.0, 2.0, 2.0], "rotation": [0.0, 0.0, 0.7071067811865476, 0.7071067811865476]},
    ]
    uri = "data:application/octet-stream;base64," + base64.b64encode(bytes(buf.data)).decode()
    write(TOP / "tests" / "fixtures" / "transformed_quad.gltf", gltf(buf, [mesh], nodes, [0], uri))


def tiny_jpeg():
    """A valid 1x1 grey baseline JPEG: one quantisation table, one-symbol Huffman tables, one block."""
    def segment(marker, payload):
        return b"\xff" + bytes([marker]) + struct.pack(">H", len(payload) + 2) + payload

    one_symbol = bytes([1] + [0] * 15) + b"\0"
    return (b"\xff\xd8" + segment(0xDB, b"\0" + bytes([1] * 64))
            + segment(0xC0, bytes([8, 0, 1, 0, 1, 1, 1, 0x11, 0]))
            + segment(0xC4, b"\x00" + one_symbol) + segment(0xC4, b"\x10" + one_symbol)
            + segment(0xDA, bytes([1, 1, 0, 0, 63, 0])) + b"\x3f\xff\xd9")


def embedded(buf):
    return "data:application/octet-stream;base64," + base64.b64encode(bytes(buf.data)).decode()


def fixture(name, buf, meshes, nodes, extra=None):
    write(TOP / "tests" / "fixtures" / (name + ".gltf"), gltf(buf, meshes, nodes, [0], embedded(buf), extra))


def geometry_fixtures():
    """One model for each way the library alone writes the OBJ wrong."""
    buf = Buffer()
    fixture("scaled_nonuniform", buf, [cube(buf, None)],
            [{"mesh": 0, "scale": [1.0, 3.0, 0.5], "rotation": [0.0, 0.3826834323650898, 0.0, 0.9238795325112867]}])

    buf = Buffer()
    fixture("mirrored", buf, [cube(buf, None)],
            [{"children": [1, 2]},
             {"mesh": 0, "scale": [-1.0, 1.0, 1.0], "translation": [2.0, 0.0, 0.0]},
             {"mesh": 0, "scale": [1.0, -2.0, -1.0], "translation": [-2.0, 0.0, 0.0]}])

    buf = Buffer()
    fixture("instanced_twice", buf, [cube(buf, None)],
            [{"children": [1, 2]}, {"mesh": 0, "translation": [3.0, 0.0, 0.0]},
             {"mesh": 0, "scale": [2.0, 0.5, 1.0], "translation": [-3.0, 0.0, 0.0]}])

    buf = Buffer()
    mesh = quad(buf)
    mesh["targets"] = [{"POSITION": buf.vec3([(0.0, 0.0, 1.0)] * 4)}]
    fixture("morph_target", buf, [mesh], [{"mesh": 0}], {})

    buf = Buffer()
    lone = {"attributes": {"POSITION": buf.vec3([(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (0.0, 1.0, 0.0)]),
                           "NORMAL": buf.vec3([(0.0, 0.0, 1.0)] * 3)}}
    fixture("lone_triangle", buf, [lone], [{"mesh": 0}])

    buf = Buffer()
    meshes = [cube(buf, 0), cube(buf, 1)]
    jpeg_view = len(buf.views)
    buf.views.append({"buffer": 0, "byteOffset": len(buf.data), "byteLength": len(tiny_jpeg())})
    buf.data += tiny_jpeg()
    png_uri = "data:image/png;base64," + base64.b64encode(png(8, 8, checker)).decode()
    fixture("embedded_images", buf, meshes,
            [{"children": [1, 2]}, {"mesh": 0}, {"mesh": 1, "translation": [2.0, 0.0, 0.0]}],
            {"materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}},
                           {"pbrMetallicRoughness": {"baseColorTexture": {"index": 1}}}],
             "textures": [{"source": 0}, {"source": 1}],
             # The mimeTypes are wrong on purpose: the file's extension comes from its bytes.
             "images": [{"uri": png_uri}, {"bufferView": jpeg_view, "mimeType": "image/png"}]})

    buf = Buffer()
    fixture("spaced texture", buf, [cube(buf, 0)], [{"mesh": 0}],
            {"materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}],
             "textures": [{"source": 0}], "images": [{"uri": "checker%20tile.png"}]})
    write(TOP / "tests" / "fixtures" / "checker tile.png", png(8, 8, checker))

    # KHR_mesh_quantization: one fixture per attribute stored as integers, the others as floats.
    for quantized in ("positions", "normals", "texcoords"):
        quantized_fixture(quantized)


def quantized_fixture(quantized):
    buf = Buffer()
    corners = [(0, 0), (1, 0), (1, 1), (0, 1)]
    if quantized == "positions":  # shorts, padded to four bytes per vertex
        position = buf.add([(100 * x, 100 * y, 0, 0) for x, y in corners], "h", 5122, "VEC3", 34962, bounds=True)
        buf.views[-1]["byteStride"] = 8
    else:
        position = buf.vec3([(float(x), float(y), 0.0) for x, y in corners])
    if quantized == "normals":  # normalised bytes, padded to four bytes per vertex
        normal = buf.add([(0, 0, 127, 0)] * 4, "b", 5120, "VEC3", 34962)
        buf.views[-1]["byteStride"] = 4
        buf.accessors[-1]["normalized"] = True
    else:
        normal = buf.vec3([(0.0, 0.0, 1.0)] * 4)
    if quantized == "texcoords":  # normalised unsigned shorts
        uv = buf.add([(65535 * x, 65535 * y) for x, y in corners], "H", 5123, "VEC2", 34962)
        buf.accessors[-1]["normalized"] = True
    else:
        uv = buf.vec2([(float(x), float(y)) for x, y in corners])
    mesh = {"attributes": {"POSITION": position, "NORMAL": normal, "TEXCOORD_0": uv},
            "indices": buf.indices([0, 1, 2, 0, 2, 3])}
    fixture("quantized_" + quantized, buf, [mesh], [{"mesh": 0, "scale": [0.01, 0.01, 0.01]}],
            {"extensionsUsed": ["KHR_mesh_quantization"], "extensionsRequired": ["KHR_mesh_quantization"]})

def quirk_fixture(name, buf, meshes, nodes, extra=None, edit=None):
    doc = json.loads(gltf(buf, meshes, nodes, [0], embedded(buf), extra))
    if edit:
        edit(doc)
    write(TOP / "tests" / "fixtures" / "quirks" / (name + ".gltf"), json.dumps(doc, indent=1) + "\n")


def unindexed(buf, positions):
    return {"attributes": {"POSITION": buf.vec3(positions)}}


def textured_quad(buf):
    mesh = quad(buf)
    mesh["attributes"]["TEXCOORD_0"] = buf.vec2([(0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0)])
    mesh["material"] = 0
    return mesh


def png_data_uri():
    return "data:image/png;base64," + base64.b64encode(png(8, 8, checker)).decode()


def fold(buf, gap):
    """Two triangles at an angle, without normals, sharing the corner at the origin; the corner at (1, 0, 0)
    of the first lies `gap` away from one of the second."""
    return {"attributes": {"POSITION": buf.vec3([(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (0.0, 1.0, 0.0),
                                                 (1.0, gap, 0.0), (0.5, 0.0, -1.0)])},
            "indices": buf.indices([0, 1, 2, 3, 0, 4])}


def skinned_quad(buf, inverse_bind_matrices):
    mesh = quad(buf)
    mesh["attributes"]["JOINTS_0"] = buf.add([(0, 0, 0, 0)] * 4, "B", 5121, "VEC4", 34962)
    mesh["attributes"]["WEIGHTS_0"] = buf.add([(1.0, 0.0, 0.0, 0.0)] * 4, "f", 5126, "VEC4", 34962)
    skin = {"joints": [1]}
    if inverse_bind_matrices:
        identity = tuple(1.0 if i % 5 == 0 else 0.0 for i in range(16))
        skin["inverseBindMatrices"] = buf.add([identity], "f", 5126, "MAT4", None)
        del buf.views[-1]["target"]
    nodes = [{"children": [1, 2]}, {"name": "joint", "translation": [0.0, 5.0, 0.0]},
             {"mesh": 0, "skin": 0, "translation": [10.0, 0.0, 0.0]}]
    return mesh, nodes, {"skins": [skin]}


def meshopt_encoded(vertices, vertex_size):
    """The meshoptimizer vertex codec's encoding of `vertices`, by the library itself."""
    import ctypes
    import ctypes.util
    meshopt = ctypes.CDLL(ctypes.util.find_library("meshoptimizer") or "libmeshoptimizer.so")
    meshopt.meshopt_encodeVertexBufferBound.restype = ctypes.c_size_t
    meshopt.meshopt_encodeVertexBuffer.restype = ctypes.c_size_t
    count = len(vertices) // vertex_size
    bound = meshopt.meshopt_encodeVertexBufferBound(ctypes.c_size_t(count), ctypes.c_size_t(vertex_size))
    out = ctypes.create_string_buffer(bound)
    size = meshopt.meshopt_encodeVertexBuffer(out, ctypes.c_size_t(bound), vertices, ctypes.c_size_t(count),
                                               ctypes.c_size_t(vertex_size))
    return out.raw[:size]


def meshopt_quad():
    """The quad's positions compressed with EXT_meshopt_compression over a fallback buffer of zeros."""
    buf = Buffer()
    mesh = quad(buf)
    positions_view = buf.views[buf.accessors[mesh["attributes"]["POSITION"]]["bufferView"]]
    start = positions_view["byteOffset"]
    compressed = meshopt_encoded(bytes(buf.data[start:start + 48]), 12)
    buf.data[start:start + 48] = bytes(48)  # what a reader that ignores the extension gets
    offset = len(buf.data)
    buf.data += compressed
    positions_view["byteStride"] = 12
    positions_view["extensions"] = {"EXT_meshopt_compression": {
        "buffer": 0, "byteOffset": offset, "byteLength": len(compressed), "byteStride": 12, "count": 4,
        "mode": "ATTRIBUTES"}}
    return buf, mesh


def quirk_fixtures():
    """One model for each library behaviour the converter answers, named after the behaviour; the bare
    library calls still show the behaviour on it."""
    buf = Buffer()
    quirk_fixture("normals_multiplied_by_node_matrix", buf, [quad(buf)], [{"mesh": 0, "scale": [2.0, 2.0, 2.0]}])

    buf = Buffer()
    quirk_fixture("mirrored_winding_kept", buf, [quad(buf)], [{"mesh": 0, "scale": [-1.0, 1.0, 1.0]}])

    buf = Buffer()
    tilted = {"attributes": {"POSITION": buf.vec3([(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (1.0, 1.0, 1.0), (0.0, 1.0, 1.0)])},
              "indices": buf.indices([0, 1, 2, 0, 2, 3])}
    quirk_fixture("normals_generated_in_mesh_space", buf, [tilted], [{"mesh": 0, "scale": [1.0, 1.0, 2.0]}])

    buf = Buffer()
    meshes = []
    for material in range(4):
        mesh = quad(buf)
        mesh["material"] = material
        meshes.append(mesh)
    quirk_fixture("material_names_copied_as_written", buf, meshes,
                  [{"children": [1, 2, 3, 4]}] + [{"mesh": m, "translation": [2.0 * m, 0.0, 0.0]} for m in range(4)],
                  {"materials": [{"name": "glTF Material"}, {"name": "twin"}, {"name": "twin"}, {}]})

    def name_mesh(doc):
        doc["meshes"][0]["name"] = "quad\nmtllib injected.mtl"
    buf = Buffer()
    quirk_fixture("control_characters_in_names", buf, [quad(buf)], [{"mesh": 0, "name": "quad\nmtllib injected.mtl"}],
                  edit=name_mesh)

    buf = Buffer()
    mesh = {"attributes": {"POSITION": buf.vec3([(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (1.0, 1.0, 0.0), (0.0, 1.0, 0.0)]),
                           "NORMAL": buf.vec3([(0.0, 0.0, 0.0)] * 4)},
            "indices": buf.indices([0, 1, 2, 0, 2, 3])}
    quirk_fixture("unusable_normals_kept", buf, [mesh], [{"mesh": 0}])

    buf = Buffer()
    lone = unindexed(buf, [(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (0.0, 1.0, 0.0)])
    quirk_fixture("unshared_vertices_flagged_indexed", buf, [lone], [{"mesh": 0}])

    # Each fold's extent is sqrt(3): the normals step takes positions closer than 1.73e-4 as one.
    buf = Buffer()
    quirk_fixture("smooth_normals_position_epsilon", buf, [fold(buf, 1.0e-4), fold(buf, 2.8e-4)],
                  [{"children": [1, 2]}, {"mesh": 0}, {"mesh": 1, "translation": [3.0, 0.0, 0.0]}])

    # The join takes attributes within 1e-5 of each other as the same: at the corner (1, 0, 0) the two
    # normals are joined, at (0, 1, 0) they are not.
    buf = Buffer()
    corners = [(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (1.0, 0.0, 0.0), (1.0, 1.0, 0.0), (0.0, 1.0, 0.0)]
    normals = [(0.0, 0.0, 1.0)] * 3 + [(0.0, 5e-6, 1.0), (0.0, 0.0, 1.0), (0.0, 2.1e-5, 1.0)]
    near = {"attributes": {"POSITION": buf.vec3(corners), "NORMAL": buf.vec3(normals)}}
    quirk_fixture("near_attributes_joined", buf, [near], [{"mesh": 0}])

    buf = Buffer()
    quirk_fixture("embedded_image_named_by_index", buf, [textured_quad(buf)], [{"mesh": 0}],
                  {"materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}],
                   "textures": [{"source": 0}], "images": [{"uri": png_data_uri()}]})

    buf = Buffer()
    second = textured_quad(buf)
    second["material"] = 1
    quirk_fixture("image_uris_kept_as_written", buf, [textured_quad(buf), second],
                  [{"children": [1, 2]}, {"mesh": 0}, {"mesh": 1, "translation": [2.0, 0.0, 0.0]}],
                  {"materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}},
                                 {"pbrMetallicRoughness": {"baseColorTexture": {"index": 1}}}],
                   "textures": [{"source": 0}, {"source": 1}],
                   "images": [{"uri": "checker%20tile.png"}, {"uri": "../outside.png"}]})

    buf = Buffer()
    mesh = quad(buf)
    mesh["targets"] = [{"POSITION": buf.vec3([(0.0, 0.0, 1.0)] * 4)}]
    quirk_fixture("morph_targets_left_unexpanded", buf, [mesh], [{"mesh": 0}])

    buf = Buffer()
    quirk_fixture("node_extensions_as_nested_metadata", buf, [quad(buf)],
                  [{"mesh": 0, "extensions": {"EXT_example": {"outer": {"inner": [1, 2]}}}}],
                  {"extensionsUsed": ["EXT_example"]})

    def add_weights(doc):
        doc["meshes"][0]["weights"] = [1.0]
    buf = Buffer()
    mesh = quad(buf)
    mesh["targets"] = [{"POSITION": buf.vec3([(0.0, 0.0, 1.0)] * 4)}]
    quirk_fixture("default_morph_weights_ignored", buf, [mesh], [{"mesh": 0}], edit=add_weights)

    buf = Buffer()
    mesh = quad(buf)
    translations = buf.add([(0.0, 0.0, 0.0), (5.0, 0.0, 0.0)], "f", 5126, "VEC3", None)
    del buf.views[-1]["target"]
    quirk_fixture("gpu_instances_dropped", buf, [mesh],
                  [{"mesh": 0, "extensions": {"EXT_mesh_gpu_instancing": {"attributes": {"TRANSLATION": translations}}}}],
                  {"extensionsUsed": ["EXT_mesh_gpu_instancing"]})

    buf = Buffer()
    mesh = quad(buf)
    mesh["attributes"]["TEXCOORD_0"] = buf.add([(0, 0), (65535, 0), (65535, 65535), (0, 65535)], "H", 5123, "VEC2", 34962)
    buf.accessors[-1]["normalized"] = True
    quirk_fixture("integer_attributes_copied_unconverted", buf, [mesh], [{"mesh": 0}])

    buf, mesh = meshopt_quad()
    quirk_fixture("meshopt_fallback_read", buf, [mesh], [{"mesh": 0}],
                  {"extensionsUsed": ["EXT_meshopt_compression"], "extensionsRequired": ["EXT_meshopt_compression"]})

    # (0, 0, 1, 1) is 90 degrees about z once normalised; read as it is, it takes (1, 0, 0) to (-1, 2, 0).
    buf = Buffer()
    quirk_fixture("rotation_read_as_unit", buf, [quad(buf)], [{"mesh": 0, "rotation": [0.0, 0.0, 1.0, 1.0]}])

    def drop_scenes(doc):
        del doc["scene"]
        del doc["scenes"]
    buf = Buffer()
    quirk_fixture("no_scene_refused", buf, [quad(buf)], [{"mesh": 0}], edit=drop_scenes)

    # glTF 1.0 without a scene: its reader gives a scene without a root node.
    write(TOP / "tests" / "fixtures" / "quirks" / "gltf1_scene_without_root_node.gltf", '{"asset": {"version": "1.0"}}\n')

    buf = Buffer()
    quirk_fixture("node_extras_read_into_metadata", buf, [quad(buf)],
                  [{"mesh": 0, "extras": {"outer": {"inner": [1, 2]}, "plain": 3}}])

    buf = Buffer()
    mesh, nodes, skins = skinned_quad(buf, True)
    quirk_fixture("skin_at_bind_pose", buf, [mesh], nodes, skins)

    buf = Buffer()
    mesh, nodes, skins = skinned_quad(buf, False)
    quirk_fixture("skin_without_inverse_bind_matrices", buf, [mesh], nodes, skins)

    buf = Buffer()
    quirk_fixture("texture_transform_not_written", buf, [textured_quad(buf)], [{"mesh": 0}],
                  {"materials": [{"pbrMetallicRoughness": {"baseColorTexture": {
                      "index": 0, "extensions": {"KHR_texture_transform": {"offset": [0.5, 0.0]}}}}}],
                   "textures": [{"source": 0}], "images": [{"uri": png_data_uri()}],
                   "extensionsUsed": ["KHR_texture_transform"]})

    buf = Buffer()
    huge = {"attributes": {"POSITION": buf.vec3([(0.0, 0.0, 0.0), (1e20, 0.0, 0.0), (1e20, 1e20, 0.0), (0.0, 1e20, 0.0)])},
            "indices": buf.indices([0, 1, 2, 0, 2, 3])}
    quirk_fixture("normals_overflow_at_huge_positions", buf, [huge], [{"mesh": 0}])

    buf = Buffer()
    quirk_fixture("image_media_type_without_slash", buf, [textured_quad(buf)], [{"mesh": 0}],
                  {"materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}],
                   "textures": [{"source": 0}], "images": [{"uri": png_data_uri().replace("image/png", "png")}]})

    buf = Buffer()
    quirk_fixture("texture_transform_without_index", buf, [textured_quad(buf)], [{"mesh": 0}],
                  {"extensionsUsed": ["KHR_texture_transform"],
                   "materials": [{"pbrMetallicRoughness": {"baseColorTexture": {
                       "extensions": {"KHR_texture_transform": {"offset": []}}}}}]})

    buf = Buffer()
    quad_with_material = quad(buf)
    quad_with_material["material"] = 0
    quirk_fixture("factor_beyond_its_range_computed_with", buf, [quad_with_material], [{"mesh": 0}],
                  {"materials": [{"pbrMetallicRoughness": {"roughnessFactor": 1e39}}]})

    buf = Buffer()
    mesh = {"attributes": {"POSITION": buf.add([(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (float("nan"), 1.0, 0.0)],
                                               "f", 5126, "VEC3", 34962)}}
    quirk_fixture("non_finite_values_written", buf, [mesh], [{"mesh": 0}])


def metallic_roughness(x, y):
    """Roughness in green, metallic in blue, as glTF keeps them; red is neither."""
    return (200, 60 * x, 80 * y)


def specular_glossiness(x, y):
    """Glossiness in alpha, as KHR_materials_pbrSpecularGlossiness keeps it; the colour is the specular."""
    return (10, 20, 30, 80 * x)


def pbr_materials_fixture():
    """One cube for each kind of PBR value the MTL carries, named by what it shows."""
    def khr(name, values):
        return {"extensions": {name: values}}

    mr_png = png(4, 4, metallic_roughness)
    materials = [
        {"name": "metal", "pbrMetallicRoughness": {"metallicFactor": 0.9, "roughnessFactor": 0.15}},
        {"name": "defaults"},
        {"name": "textured", "pbrMetallicRoughness": {"metallicFactor": 0.5, "metallicRoughnessTexture": {"index": 0}}},
        {"name": "jpeg_textured", "pbrMetallicRoughness": {"metallicRoughnessTexture": {"index": 1}}},
        {"name": "truncated_texture",
         "pbrMetallicRoughness": {"metallicFactor": 0.25, "roughnessFactor": 0.75, "metallicRoughnessTexture": {"index": 2}}},
        {"name": "glass", "pbrMetallicRoughness": {"metallicFactor": 0.0, "roughnessFactor": 0.0},
         "extensions": {"KHR_materials_transmission": {"transmissionFactor": 0.7}, "KHR_materials_ior": {"ior": 1.33}}},
        {"name": "textured_glass", "extensions": {"KHR_materials_transmission": {
            "transmissionFactor": 1.0, "transmissionTexture": {"index": 0}}}},
        {"name": "coated", **khr("KHR_materials_clearcoat", {"clearcoatFactor": 0.8, "clearcoatRoughnessFactor": 0.2})},
        {"name": "sheen", **khr("KHR_materials_sheen", {"sheenColorFactor": [1.0, 0.5, 0.25], "sheenRoughnessFactor": 0.5})},
        {"name": "specular_glossiness", **khr("KHR_materials_pbrSpecularGlossiness",
                                              {"diffuseFactor": [0.5, 0.6, 0.7, 1.0], "specularFactor": [0.2, 0.3, 0.4],
                                               "glossinessFactor": 0.75})},
        {"name": "unlit", "pbrMetallicRoughness": {"baseColorFactor": [0.2, 0.8, 0.2, 1.0]}, **khr("KHR_materials_unlit", {})},
        {"name": "glowing", "emissiveFactor": [0.5, 0.2, 0.1], **khr("KHR_materials_emissive_strength", {"emissiveStrength": 4.0})},
        {"name": "textured_specular_glossiness", **khr("KHR_materials_pbrSpecularGlossiness",
                                                       {"specularGlossinessTexture": {"index": 3}, "glossinessFactor": 0.5})},
    ]
    buf = Buffer()
    meshes = [cube(buf, m) for m in range(len(materials))]
    nodes = [{"children": list(range(1, len(meshes) + 1))}]
    nodes += [{"mesh": m, "translation": [2.0 * (m % 5), 2.0 * (m // 5), 0.0]} for m in range(len(meshes))]
    fixture("pbr_materials", buf, meshes, nodes, {
        "extensionsUsed": ["KHR_materials_transmission", "KHR_materials_ior", "KHR_materials_clearcoat",
                           "KHR_materials_sheen", "KHR_materials_pbrSpecularGlossiness",
                           "KHR_materials_emissive_strength", "KHR_materials_unlit"],
        "materials": materials,
        "textures": [{"source": 0}, {"source": 1}, {"source": 2}, {"source": 3}],
        "images": [{"uri": "data:image/png;base64," + base64.b64encode(mr_png).decode()},
                   {"uri": "data:image/jpeg;base64," + base64.b64encode(tiny_jpeg()).decode()},
                   {"uri": "data:image/png;base64," + base64.b64encode(mr_png[:len(mr_png) - 30]).decode()},
                   {"uri": "data:image/png;base64," + base64.b64encode(png(4, 4, specular_glossiness)).decode()}]})


if __name__ == "__main__":
    example_cube()
    transformed_quad()
    geometry_fixtures()
    quirk_fixtures()
    pbr_materials_fixture()
