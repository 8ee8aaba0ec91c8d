#!/usr/bin/env python3
"""Checks a flash dump of the virtual transmitter against the image written:
the image from 0x1800 on, every other byte erased (0xFF).
    check_flash.py FLASH IMAGE
Prints one line; the exit status is 0 when they match."""
import sys

START = 0x1800
flash = open(sys.argv[1], 'rb').read()
image = open(sys.argv[2], 'rb').read()
expected = b'\xff' * START + image + b'\xff' * (len(flash) - START - len(image))
if flash == expected:
    print(f'flash holds the image: {len(image)} bytes from 0x{START:04x}, the rest erased')
    sys.exit(0)
wrong = [i for i in range(len(flash)) if flash[i] != expected[i]]
print(f'flash differs from the image in {len(wrong)} bytes, '
      f'0x{wrong[0]:04x} to 0x{wrong[-1]:04x}' if wrong else 'flash dump has the wrong size')
sys.exit(1)
