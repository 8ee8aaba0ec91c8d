#!/usr/bin/env python3
"""Prints the target path a Windows shortcut (.lnk) points at, from its link
information (the local base path), or nothing when it holds none.
    lnk_target.py SHORTCUT.lnk"""
import struct
import sys

data = open(sys.argv[1], 'rb').read()
HAS_ID_LIST, HAS_LINK_INFO = 0x1, 0x2
header_size, = struct.unpack_from('<I', data, 0)
flags, = struct.unpack_from('<I', data, 0x14)
at = header_size
if flags & HAS_ID_LIST:
    id_list_size, = struct.unpack_from('<H', data, at)
    at += 2 + id_list_size
if flags & HAS_LINK_INFO:
    info_size, info_header_size = struct.unpack_from('<II', data, at)
    info = data[at:at + info_size]
    if info_header_size >= 0x24:  # with a Unicode copy of the path
        start, = struct.unpack_from('<I', info, 28)
        text = info[start:start + (len(info) - start) // 2 * 2].decode('utf-16-le')
    else:
        start, = struct.unpack_from('<I', info, 16)
        text = info[start:].decode('cp1252')
    print(text.split('\0')[0])
