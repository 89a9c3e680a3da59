#!/usr/bin/env python3
"""Writes the small LMP fixtures of the summary tests.

Each file is a header of its layout, a few tic records and the end marker
0x80. Tic bytes are nonzero so that no small file happens to fit the block
layout of a Quake DEM file, which the dispatcher tests first; nor may a file
form a chain of QuakeWorld QWD blocks (tested before LMP as well). Record counts are chosen so that the file size fits the intended
layout (and, where the test needs it, other layouts too). Run it from this
folder; the outputs are committed.
"""

def tics(count, size, pattern):
    data = bytearray()
    for i in range(count):
        data += bytes(pattern[(i + j) % len(pattern)] for j in range(size))
    return data

def write(name, header, body):
    with open(name, "wb") as f:
        f.write(bytes(header) + bytes(body) + b"\x80")

# DOOM before 1.4: 7-byte header, 4-byte tics; 5 records make 28 bytes,
# a size that fits no other layout.
write("doom_old.lmp", [2, 1, 3, 1, 0, 0, 0], tics(5, 4, [25, 3, 2, 1]))
# DOOM 1.9 (episode 2 decides DOOM), two players cooperative, view player 1.
write("doom_coop.lmp", [109, 3, 2, 7, 0, 0, 0, 0, 1, 1, 1, 0, 0], tics(6, 4, [50, 3, 2, 1]))
# DOOM or DOOM II: episode 1 and map 5 name neither.
write("doom_either.lmp", [109, 1, 1, 5, 0, 0, 0, 0, 0, 1, 0, 0, 0], tics(4, 4, [25, 3, 2, 1]))
# DOOM II 1.666, three players deathmatch, respawn and fast.
write("doom2_dm.lmp", [106, 4, 1, 11, 1, 1, 1, 0, 2, 1, 1, 1, 0], tics(9, 4, [50, 40, 2, 1]))
# Heretic: episode 2 rules out Hexen; an odd record count rules out DOOM.
write("heretic.lmp", [1, 2, 4, 1, 0, 0, 0], tics(3, 6, [25, 3, 2, 1, 1, 1]))
# Hexen 1.0: 11-byte header, fighter and mage, odd record count.
write("hexen10.lmp", [2, 1, 5, 1, 0, 1, 2, 0, 0, 0, 0], tics(5, 6, [29, 3, 2, 1, 1, 1]))
# Hexen 1.1: 19-byte header, a mage in byte 4 rules out the 7-byte layouts.
write("hexen11.lmp", [3, 1, 12, 1, 2] + [0] * 14, tics(3, 6, [22, 3, 2, 1, 1, 1]))
# Strife 1.0: 16-byte header, two players altdeath, nomonsters; six records,
# as four would make a 41-byte file with a 0 in byte 4: one QWD client block.
write("strife.lmp", [101, 1, 2, 2, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0], tics(6, 6, [40, 3, 2, 1, 1, 1]))
