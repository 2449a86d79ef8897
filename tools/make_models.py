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
    """An 8-bit RGB PNG whose pixel (x, y) is pixel(x, y)."""
    raw = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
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


def cube(buf):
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
        "material": 0,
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


if __name__ == "__main__":
    example_cube()
    transformed_quad()
