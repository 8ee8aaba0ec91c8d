#!/usr/bin/env python3
"""Prints the centre (x y) of the pixels of one colour in a binary PPM picture,
or nothing when there are none.
    find_colour.py PICTURE.ppm RRGGBB
The Wine run finds buttons this way: Wine's fonts move them from where they
sit on Linux, and each is the one area of its window painted in its colour."""
import sys

data = open(sys.argv[1], 'rb').read()
colour = bytes.fromhex(sys.argv[2])
fields, at = [], 0
while len(fields) < 4:  # P6 width height maxval, with comment lines
    line_end = data.index(b'\n', at)
    fields += data[at:line_end].split(b'#')[0].split()
    at = line_end + 1
width, height = int(fields[1]), int(fields[2])
xs, ys = [], []
for y in range(height):
    row = data[at + 3 * width * y: at + 3 * width * (y + 1)]
    start = row.find(colour)
    while start >= 0:
        if start % 3 == 0:
            xs.append(start // 3)
            ys.append(y)
        start = row.find(colour, start + 1)
if xs:
    print((min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2)
