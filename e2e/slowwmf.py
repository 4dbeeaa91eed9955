#!/usr/bin/env python3
# Writes a WMF that takes its renderer seconds: a placeable picture, one inch
# square, whose records stroke one long polyline with a wide pen many times
# over. Every record is valid; only the work is too much.
#
#   slowwmf.py FILE POINTS COPIES
import struct
import sys


def record(function, words):
    return struct.pack('<IH', 3 + len(words), function) + b''.join(struct.pack('<h', w) for w in words)


def main():
    path, points, copies = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    body = record(0x0103, [8])                # SetMapMode MM_ANISOTROPIC
    body += record(0x020B, [0, 0])            # SetWindowOrg
    body += record(0x020C, [1000, 1000])      # SetWindowExt
    body += record(0x02FA, [0, 60, 0, 0, 0])  # CreatePenIndirect: solid, 60 units wide
    body += record(0x012D, [0])               # SelectObject
    xy = []
    for i in range(points):
        xy += [(i * 37) % 1000, (i * 91) % 1000]
    polyline = record(0x0325, [points] + xy)
    body += polyline * copies
    body += struct.pack('<IH', 3, 0)          # EOF
    header = struct.pack('<HHHIHIH', 1, 9, 0x300, (18 + len(body)) // 2, 1, 4 + 2 * points, 0)
    placeable = struct.pack('<IHhhhhHI', 0x9AC6CDD7, 0, 0, 0, 1000, 1000, 1000, 0)
    checksum = 0
    for i in range(0, 20, 2):
        checksum ^= struct.unpack('<H', placeable[i:i + 2])[0]
    placeable += struct.pack('<H', checksum)
    with open(path, 'wb') as out:
        out.write(placeable + header + body)


main()
