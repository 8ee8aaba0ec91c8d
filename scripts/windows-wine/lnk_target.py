#!/usr/bin/env python3
"""Prints what a Windows shortcut (.lnk) starts: the target path from its link
information (the local base path), or an empty line when it holds none; then
the arguments it passes, or an empty line.
    lnk_target.py SHORTCUT.lnk"""
import struct
import sys

data = open(sys.argv[1], 'rb').read()
HAS_ID_LIST, HAS_LINK_INFO, IS_UNICODE = 0x1, 0x2, 0x80
# The strings that follow the link information, in this order.
HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR, HAS_ARGUMENTS = 0x4, 0x8, 0x10, 0x20
header_size, = struct.unpack_from('<I', data, 0)
flags, = struct.unpack_from('<I', data, 0x14)
at = header_size
if flags & HAS_ID_LIST:
    id_list_size, = struct.unpack_from('<H', data, at)
    at += 2 + id_list_size
target = ''
if flags & HAS_LINK_INFO:
    info_size, info_header_size = struct.unpack_from('<II', data, at)
    info = data[at:at + info_size]
    if info_header_size >= 0x24:  # with a Unicode copy of the path
        start, = struct.unpack_from('<I', info, 28)
        text = info[start:start + (len(info) - start) // 2 * 2].decode('utf-16-le')
    else:
        start, = struct.unpack_from('<I', info, 16)
        text = info[start:].decode('cp1252')
    target = text.split('\0')[0]
    at += info_size
arguments = ''
unit = 2 if flags & IS_UNICODE else 1
for string_flag in (HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR, HAS_ARGUMENTS):
    if flags & string_flag:
        count, = struct.unpack_from('<H', data, at)
        text = data[at + 2:at + 2 + count * unit].decode('utf-16-le' if unit == 2 else 'cp1252')
        at += 2 + count * unit
        if string_flag == HAS_ARGUMENTS:
            arguments = text.rstrip('\0')  # Wine counts the terminating null too
print(target)
print(arguments)
