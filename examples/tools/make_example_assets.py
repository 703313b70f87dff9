#!/usr/bin/env python3
"""Writes the example scenes' own assets, made here from mathematics (no third-party files):

  examples/models/vase.gltf + vase.bin  a lathed vase, glTF 2.0 with an external buffer,
                                        +Y up as glTF models are, with smooth normals and a
                                        base colour the renderer does not use
  examples/textures/checker.png         an 8 x 8 grey checkerboard, 128 x 128 pixels

Run from anywhere: python3 examples/tools/make_example_assets.py
"""

import json
import math
import os
import struct
import zlib

EXAMPLES = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def vase_profile(t):
    """Radius and height (metres) at t in [0, 1] from the foot to the lip."""
    y = 1.2 * t
    r = 0.22 + 0.12 * math.sin(math.pi * (0.15 + 1.1 * t)) - 0.06 * t
    return r, y


def make_vase():
    segments, rings = 48, 40
    positions, normals, indices = [], [], []
    for j in range(rings + 1):
        t = j / rings
        r, y = vase_profile(t)
        # Slope of the profile for the normal: n is perpendicular to (dr, dy) in the (r, y) plane.
        e = 1e-4
        r0, y0 = vase_profile(max(t - e, 0.0))
        r1, y1 = vase_profile(min(t + e, 1.0))
        dr, dy = r1 - r0, y1 - y0
        nr, ny = dy, -dr
        length = math.hypot(nr, ny)
        nr, ny = nr / length, ny / length
        for i in range(segments + 1):
            a = 2 * math.pi * i / segments
            c, s = math.cos(a), math.sin(a)
            positions += [r * c, y, -r * s]
            normals += [nr * c, ny, -nr * s]
    row = segments + 1
    for j in range(rings):
        for i in range(segments):
            a, b = j * row + i, j * row + i + 1
            c, d = a + row, b + row
            # Counter-clockwise seen from outside (+Y up, angle growing towards -Z).
            indices += [a, b, d, a, d, c]
    # Foot: a disc facing down.
    centre = len(positions) // 3
    positions += [0.0, 0.0, 0.0]
    normals += [0.0, -1.0, 0.0]
    first = len(positions) // 3
    r, _ = vase_profile(0.0)
    for i in range(segments + 1):
        a = 2 * math.pi * i / segments
        positions += [r * math.cos(a), 0.0, -r * math.sin(a)]
        normals += [0.0, -1.0, 0.0]
    for i in range(segments):
        indices += [centre, first + i + 1, first + i]

    count = len(positions) // 3
    pos_bytes = struct.pack('<%df' % len(positions), *positions)
    nor_bytes = struct.pack('<%df' % len(normals), *normals)
    idx_bytes = struct.pack('<%dI' % len(indices), *indices)
    binary = pos_bytes + nor_bytes + idx_bytes
    lo = [min(positions[k::3]) for k in range(3)]
    hi = [max(positions[k::3]) for k in range(3)]
    gltf = {
        "asset": {"version": "2.0", "generator": "Veltra examples/tools/make_example_assets.py"},
        "buffers": [{"byteLength": len(binary), "uri": "vase.bin"}],
        "bufferViews": [
            {"buffer": 0, "byteOffset": 0, "byteLength": len(pos_bytes), "target": 34962},
            {"buffer": 0, "byteOffset": len(pos_bytes), "byteLength": len(nor_bytes), "target": 34962},
            {"buffer": 0, "byteOffset": len(pos_bytes) + len(nor_bytes), "byteLength": len(idx_bytes), "target": 34963},
        ],
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": count, "type": "VEC3", "min": lo, "max": hi},
            {"bufferView": 1, "componentType": 5126, "count": count, "type": "VEC3"},
            {"bufferView": 2, "componentType": 5125, "count": len(indices), "type": "SCALAR"},
        ],
        "materials": [{"name": "glaze", "pbrMetallicRoughness": {"baseColorFactor": [0.1, 0.3, 0.8, 1.0]}}],
        "meshes": [{"name": "vase", "primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1}, "indices": 2, "material": 0}]}],
        "nodes": [{"name": "vase", "mesh": 0}],
        "scenes": [{"nodes": [0]}],
        "scene": 0,
    }
    os.makedirs(os.path.join(EXAMPLES, "models"), exist_ok=True)
    with open(os.path.join(EXAMPLES, "models", "vase.bin"), "wb") as f:
        f.write(binary)
    with open(os.path.join(EXAMPLES, "models", "vase.gltf"), "w", newline="\n") as f:
        json.dump(gltf, f, indent=1)
        f.write("\n")


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)
    raw = b''.join(b'\x00' + bytes(r) for r in rows)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 0, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def make_checker():
    # Albedos 0.7 and 0.1 after the texture's 2.2 gamma.
    light = round(255 * 0.7 ** (1 / 2.2))
    dark = round(255 * 0.1 ** (1 / 2.2))
    size, squares = 128, 8
    step = size // squares
    rows = [[light if ((x // step) + (y // step)) % 2 == 0 else dark for x in range(size)] for y in range(size)]
    os.makedirs(os.path.join(EXAMPLES, "textures"), exist_ok=True)
    with open(os.path.join(EXAMPLES, "textures", "checker.png"), "wb") as f:
        f.write(png(size, size, rows))


if __name__ == "__main__":
    make_vase()
    make_checker()
