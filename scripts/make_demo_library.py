#!/usr/bin/env python3
"""Writes a demo library of generated model files of every type Brimwell
indexes (STL, 3MF, OBJ, STEP, G-code and zip archives),
spread over nested folders, with some exact duplicates. The meshes are simple
solids (boxes, cylinders, spheres, tori, pyramids) of varied proportions, so
the Core helper draws real thumbnails from them.

usage: make_demo_library.py <library folder> [model count]
"""

import io
import math
import os
import random
import struct
import sys
import zipfile

NAMES = [
    "Cable Clip", "Hex Bin", "Desk Organiser", "Headphone Hook", "Planter", "Spool Holder", "Gear Set",
    "Phone Stand", "Dice Tower", "Knob", "Bracket", "Lamp Shade", "Filament Guide", "Hinge", "Coaster",
    "Pen Cup", "Wall Mount", "Drawer Handle", "Fan Duct", "Vase", "Rocket", "Chess Knight", "Keychain",
    "Tool Rack", "Battery Box", "Clamp", "Nozzle Stand", "Enclosure Corner", "Cookie Cutter", "Bolt",
]
FOLDERS = ["", "Workshop", "Workshop/Jigs", "Workshop/Jigs/Drilling", "Household", "Household/Kitchen", "Toys",
           "Cosplay", "Printer Upgrades", "Imports to Review"]


def box(w, d, h):
    x, y, z = w / 2, d / 2, h
    v = [(-x, -y, 0), (x, -y, 0), (x, y, 0), (-x, y, 0), (-x, -y, z), (x, -y, z), (x, y, z), (-x, y, z)]
    f = [(0, 2, 1), (0, 3, 2), (4, 5, 6), (4, 6, 7), (0, 1, 5), (0, 5, 4), (1, 2, 6), (1, 6, 5), (2, 3, 7),
         (2, 7, 6), (3, 0, 4), (3, 4, 7)]
    return v, f


def revolve(profile, segments):
    """A solid of revolution of (radius, height) points around the Z axis."""
    v, f = [], []
    for r, z in profile:
        for s in range(segments):
            a = 2 * math.pi * s / segments
            v.append((r * math.cos(a), r * math.sin(a), z))
    rings = len(profile)
    for i in range(rings - 1):
        for s in range(segments):
            a = i * segments + s
            b = i * segments + (s + 1) % segments
            c = (i + 1) * segments + (s + 1) % segments
            d = (i + 1) * segments + s
            f += [(a, b, c), (a, c, d)]
    return v, f


def shape(kind, rng):
    if kind == 0:
        return box(rng.uniform(10, 40), rng.uniform(10, 40), rng.uniform(5, 30))
    if kind == 1:
        r, h = rng.uniform(5, 20), rng.uniform(10, 50)
        return revolve([(0.01, 0), (r, 0), (r, h), (0.01, h)], 32)
    if kind == 2:
        r = rng.uniform(8, 20)
        return revolve([(max(0.01, r * math.sin(math.pi * i / 16)), r - r * math.cos(math.pi * i / 16))
                        for i in range(17)], 32)
    if kind == 3:
        big, small = rng.uniform(12, 20), rng.uniform(3, 6)
        return revolve([(big + small * math.cos(2 * math.pi * i / 16), small + small * math.sin(2 * math.pi * i / 16))
                        for i in range(17)], 40)
    r, h = rng.uniform(10, 25), rng.uniform(10, 35)
    return revolve([(r, 0), (0.01, h)], 4)


def stl_bytes(mesh):
    v, f = mesh
    out = io.BytesIO()
    out.write(b"Brimwell demo".ljust(80, b" "))
    out.write(struct.pack("<I", len(f)))
    for a, b, c in f:
        out.write(struct.pack("<3f", 0, 0, 0))
        for i in (a, b, c):
            out.write(struct.pack("<3f", *v[i]))
        out.write(b"\0\0")
    return out.getvalue()


def obj_text(mesh):
    v, f = mesh
    lines = ["# Brimwell demo"] + ["v %.4f %.4f %.4f" % p for p in v] + ["f %d %d %d" % (a + 1, b + 1, c + 1) for a, b, c in f]
    return "\n".join(lines) + "\n"


def three_mf_bytes(mesh):
    v, f = mesh
    vertices = "".join('<vertex x="%.4f" y="%.4f" z="%.4f"/>' % p for p in v)
    triangles = "".join('<triangle v1="%d" v2="%d" v3="%d"/>' % t for t in f)
    model = ('<?xml version="1.0" encoding="UTF-8"?>'
             '<model unit="millimeter" xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02">'
             '<resources><object id="1" type="model"><mesh><vertices>%s</vertices><triangles>%s</triangles>'
             '</mesh></object></resources><build><item objectid="1"/></build></model>') % (vertices, triangles)
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/'
                   'content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.'
                   'relationships+xml"/><Default Extension="model" ContentType="application/vnd.ms-package.3dmanufactur'
                   'ing-3dmodel+xml"/></Types>')
        z.writestr("_rels/.rels",
                   '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/'
                   'package/2006/relationships"><Relationship Target="/3D/3dmodel.model" Id="rel0" Type="http://'
                   'schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/></Relationships>')
        z.writestr("3D/3dmodel.model", model)
    return out.getvalue()


def step_text(name):
    return ("ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('Brimwell demo'),'2;1');\nFILE_NAME('%s','2026-01-01',(''),(''),"
            "'','','');\nFILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\nENDSEC;\nEND-ISO-10303-21;\n" % name)


def gcode_text(rng):
    lines = ["; generated by Brimwell demo", "G21", "G90", "M82", "G28"]
    z = 0.2
    for layer in range(20):
        lines.append("G1 Z%.2f F600" % z)
        for i in range(12):
            a = 2 * math.pi * i / 12
            lines.append("G1 X%.2f Y%.2f E%.4f F1800" % (100 + 20 * math.cos(a), 100 + 20 * math.sin(a), 0.05 * i))
        z += 0.2
    lines.append("; estimated printing time (normal mode) = %dm %ds" % (rng.randint(5, 300), rng.randint(0, 59)))
    return "\n".join(lines) + "\n"


def main():
    root = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    rng = random.Random(11)
    kinds = ["stl", "stl", "stl", "3mf", "3mf", "obj", "step", "gcode", "zip", "zip-pack"]
    written = 0
    duplicate = None
    for i in range(count):
        kind = kinds[i % len(kinds)]
        folder = FOLDERS[rng.randrange(len(FOLDERS))]
        name = "%s %d" % (NAMES[i % len(NAMES)], i + 1)
        directory = os.path.join(root, folder)
        os.makedirs(directory, exist_ok=True)
        mesh = shape(rng.randrange(5), rng)
        base = os.path.join(directory, name)
        if kind == "stl":
            data = stl_bytes(mesh)
            if i % 40 == 0:
                duplicate = data
            elif duplicate is not None and i % 40 == 20:
                data = duplicate  # the same content under another name: a duplicate
            open(base + ".stl", "wb").write(data)
        elif kind == "3mf":
            open(base + ".3mf", "wb").write(three_mf_bytes(mesh))
        elif kind == "obj":
            open(base + ".obj", "w").write(obj_text(mesh))
        elif kind == "step":
            open(base + (".stp" if i % 2 else ".step"), "w").write(step_text(name))
        elif kind == "gcode":
            open(base + ".gcode", "w").write(gcode_text(rng))
        elif kind in ("zip", "zip-pack"):
            with zipfile.ZipFile(base + ".zip", "w", zipfile.ZIP_DEFLATED) as z:
                z.writestr("%s/part_a.stl" % name, stl_bytes(mesh))
                z.writestr("%s/part_b.stl" % name, stl_bytes(shape(rng.randrange(5), rng)))
                if kind == "zip-pack":
                    z.writestr("%s/readme.txt" % name, "Printed in PLA at 0.2 mm.\n")
        written += 1
    print("wrote %d files under %s" % (written, root))


if __name__ == "__main__":
    main()
