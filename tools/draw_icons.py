#!/usr/bin/env python3
"""Draws the two programs' icons with the standard library alone.

Writes, for each program, a Windows icon file with 16, 32, 48 and 256 px
images (PNG payloads) and a 256 px PNG:

    autopilot/resources/STM_Tavro_Loader.ico, STM_Tavro_Loader.png
    transmitter/resources/halvek.ico, halvek.png

and the same images as PNG files for the icon theme of Linux desktops:

    packaging/icons/<size>x<size>/STM_Tavro_Loader.png, Quellan_Loader.png

Shapes are signed distance functions over the unit square; each pixel's
coverage comes from its distance to the edge, which anti-aliases at every
size without supersampling. Run from anywhere: python3 tools/draw_icons.py
"""

import math
import pathlib
import struct
import zlib

ROOT = pathlib.Path(__file__).resolve().parent.parent
SIZES = (16, 32, 48, 256)

BLUE = (0x18, 0x77, 0xF2)
GREEN = (0x31, 0xA2, 0x4C)
WHITE = (0xFF, 0xFF, 0xFF)
DARK = (0x1C, 0x1E, 0x21)


# Signed distances: negative inside, in units of the icon's side.

def rounded_box(cx, cy, half_w, half_h, radius):
    def sdf(x, y):
        qx = abs(x - cx) - half_w + radius
        qy = abs(y - cy) - half_h + radius
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - radius
    return sdf


def circle(cx, cy, radius):
    return lambda x, y: math.hypot(x - cx, y - cy) - radius


def ring(cx, cy, radius, width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - radius) - width / 2


def segment(ax, ay, bx, by, width):
    def sdf(x, y):
        px, py, dx, dy = x - ax, y - ay, bx - ax, by - ay
        t = max(0.0, min(1.0, (px * dx + py * dy) / (dx * dx + dy * dy)))
        return math.hypot(px - dx * t, py - dy * t) - width / 2
    return sdf


def union(*shapes):
    return lambda x, y: min(shape(x, y) for shape in shapes)


def triangle(ax, ay, bx, by, cx, cy):
    """A triangle whose vertices run anticlockwise as seen on screen."""
    edges = ((ax, ay, bx, by), (bx, by, cx, cy), (cx, cy, ax, ay))

    def sdf(x, y):
        distances = []
        for x0, y0, x1, y1 in edges:
            nx, ny = y0 - y1, x1 - x0
            length = math.hypot(nx, ny)
            distances.append(((x - x0) * nx + (y - y0) * ny) / length)
        return max(distances)
    return sdf


def autopilot_layers():
    """A blue tile with a white chip that a blue arrow writes into."""
    pins = []
    for i in range(4):
        offset = 0.36 + i * 0.093
        pins += [segment(offset, 0.17, offset, 0.27, 0.045), segment(offset, 0.73, offset, 0.83, 0.045),
                 segment(0.17, offset, 0.27, offset, 0.045), segment(0.73, offset, 0.83, offset, 0.045)]
    arrow = union(segment(0.5, 0.34, 0.5, 0.55, 0.09), triangle(0.37, 0.5, 0.5, 0.66, 0.63, 0.5))
    return [
        (rounded_box(0.5, 0.5, 0.47, 0.47, 0.12), BLUE),
        (union(rounded_box(0.5, 0.5, 0.25, 0.25, 0.05), *pins), WHITE),
        (arrow, BLUE),
    ]


def transmitter_layers():
    """A green tile with a white handset: antenna, two sticks, a display."""
    return [
        (rounded_box(0.5, 0.5, 0.47, 0.47, 0.12), GREEN),
        (union(rounded_box(0.5, 0.62, 0.33, 0.22, 0.08), segment(0.74, 0.40, 0.80, 0.12, 0.05),
               circle(0.80, 0.12, 0.045)), WHITE),
        (ring(0.33, 0.66, 0.085, 0.04), DARK),
        (ring(0.67, 0.66, 0.085, 0.04), DARK),
        (circle(0.33, 0.66, 0.03), DARK),
        (circle(0.67, 0.66, 0.03), DARK),
        (rounded_box(0.5, 0.5, 0.09, 0.045, 0.015), GREEN),
    ]


def render(layers, size):
    """RGBA rows of the layers painted over transparency, bottom first."""
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            x, y = (px + 0.5) / size, (py + 0.5) / size
            r = g = b = a = 0.0
            for sdf, color in layers:
                coverage = max(0.0, min(1.0, 0.5 - sdf(x, y) * size))
                if coverage == 0.0:
                    continue
                out_a = coverage + a * (1 - coverage)
                r = (color[0] * coverage + r * a * (1 - coverage)) / out_a
                g = (color[1] * coverage + g * a * (1 - coverage)) / out_a
                b = (color[2] * coverage + b * a * (1 - coverage)) / out_a
                a = out_a
            row += bytes((round(r), round(g), round(b), round(a * 255)))
        rows.append(bytes(row))
    return rows


def png_bytes(rows, size):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def ico_bytes(images):
    """A Windows icon file holding (size, PNG bytes) images."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries, payload = b"", b""
    for size, png in images:
        side = size if size < 256 else 0  # 0 stands for 256
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(png), offset + len(payload))
        payload += png
    return directory + entries + payload


def write_icons(layers, folder, ico_name, png_name, theme_name):
    images = [(size, png_bytes(render(layers, size), size)) for size in SIZES]
    (folder / ico_name).write_bytes(ico_bytes(images))
    (folder / png_name).write_bytes(images[-1][1])
    for size, png in images:
        theme_folder = ROOT / "packaging" / "icons" / f"{size}x{size}"
        theme_folder.mkdir(parents=True, exist_ok=True)
        (theme_folder / theme_name).write_bytes(png)


def main():
    write_icons(autopilot_layers(), ROOT / "autopilot" / "resources", "STM_Tavro_Loader.ico",
                "STM_Tavro_Loader.png", "STM_Tavro_Loader.png")
    write_icons(transmitter_layers(), ROOT / "transmitter" / "resources", "halvek.ico", "halvek.png",
                "Quellan_Loader.png")


if __name__ == "__main__":
    main()
