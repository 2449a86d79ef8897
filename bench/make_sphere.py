#!/usr/bin/env python3
"""Writes a UV sphere of about N triangles as glTF (.gltf + .bin): positions, normals, texture
coordinates and uint32 indices, the shape of a typical scanned or sculpted model.

    make_sphere.py TRIANGLES OUT.gltf
"""
import json
import math
import struct
import sys
from array import array
from pathlib import Path


def sphere(triangles):
    # rings * segments * 2 triangles ~ triangles, with twice as many segments as rings.
    rings = max(2, int(math.sqrt(triangles / 4)))
    segments = 2 * rings
    positions, normals, uvs, indices = array("f"), array("f"), array("f"), array("I")
    for r in range(rings + 1):
        theta = math.pi * r / rings
        for s in range(segments + 1):
            phi = 2 * math.pi * s / segments
            n = (math.sin(theta) * math.cos(phi), math.cos(theta), math.sin(theta) * math.sin(phi))
            positions.extend(n)
            normals.extend(n)
            uvs.extend((s / segments, r / rings))
    for r in range(rings):
        for s in range(segments):
            a = r * (segments + 1) + s
            b = a + segments + 1
            indices.extend((a, b, a + 1, a + 1, b, b + 1))
    return positions, normals, uvs, indices


def main():
    triangles, out = int(sys.argv[1]), Path(sys.argv[2])
    positions, normals, uvs, indices = sphere(triangles)
    vertex_count = len(positions) // 3
    chunks = [positions.tobytes(), normals.tobytes(), uvs.tobytes(), indices.tobytes()]
    offsets = [sum(len(c) for c in chunks[:i]) for i in range(len(chunks))]
    bin_name = out.with_suffix(".bin").name
    doc = {
        "asset": {"version": "2.0", "generator": "gltf2obj bench/make_sphere.py"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"mesh": 0, "name": "sphere"}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1, "TEXCOORD_0": 2}, "indices": 3}]}],
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": vertex_count, "type": "VEC3",
             "min": [-1.0, -1.0, -1.0], "max": [1.0, 1.0, 1.0]},
            {"bufferView": 1, "componentType": 5126, "count": vertex_count, "type": "VEC3"},
            {"bufferView": 2, "componentType": 5126, "count": vertex_count, "type": "VEC2"},
            {"bufferView": 3, "componentType": 5125, "count": len(indices), "type": "SCALAR"},
        ],
        "bufferViews": [{"buffer": 0, "byteOffset": o, "byteLength": len(c)} for o, c in zip(offsets, chunks)],
        "buffers": [{"byteLength": sum(len(c) for c in chunks), "uri": bin_name}],
    }
    out.parent.mkdir(parents=True, exist_ok=True)
    out.write_text(json.dumps(doc, indent=1) + "\n")
    with open(out.with_suffix(".bin"), "wb") as f:
        for c in chunks:
            f.write(c)


if __name__ == "__main__":
    main()
