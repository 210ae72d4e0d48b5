#!/usr/bin/env python3
# Seeds of the disc fuzzers: the non-zero sectors below 1,024 of an image in
# the sparse format of tests/fuzz/SparseDisc.h (at most 64 of them).
import struct, sys
src, dst = sys.argv[1], sys.argv[2]
data = open(src, 'rb').read()
out = bytearray()
pieces = 0
for s in range(min(len(data) // 2048, 1024)):
    sector = data[s * 2048:(s + 1) * 2048]
    if any(sector) and pieces < 64:
        out += struct.pack('<I', s) + sector
        pieces += 1
open(dst, 'wb').write(out)
