#!/usr/bin/env python3
"""Writes the small DEM fixtures of the summary and decoding tests.

A binary DEM file is a CD track text (no terminating zero) followed by
blocks: int32 message length, three float view angles, the messages. The
messages below are built byte by byte after the DEM message layouts. Run it
from this folder; the outputs are committed. default_track.expected.txt is
the text of default_track.dem with offset comments, checked by hand
against the bytes below.
"""
import struct

def block(messages, angles=(0.0, 0.0, 0.0)):
    return struct.pack("<i3f", len(messages), *angles) + bytes(messages)

def write(name, data):
    with open(name, "wb") as f:
        f.write(data)

def string(text):
    return text.encode() + b"\0"

# A small signon: serverinfo with two models and one sound, a time, a
# spawnbaseline that names model 1, an updateentity and a clientdata.
serverinfo = (bytes([11]) + struct.pack("<i", 15) + bytes([1, 0]) + string("Test map")
              + string("maps/test.bsp") + string("progs/player.mdl") + b"\0"
              + string("weapons/r_exp3.wav") + b"\0")
baseline = bytes([22]) + struct.pack("<h", 1) + bytes([2, 0, 0, 0]) + struct.pack("<hbhbhb", 8, 0, 16, 64, -8, 0)
time_message = bytes([7]) + struct.pack("<f", 1.5)
entity = bytes([0x80 | 0x40 | 0x02, 1, 3]) + struct.pack("<h", 80)  # frame and origin_x of entity 1
clientdata = (bytes([15]) + struct.pack("<h", 0x0200) + struct.pack("<i", 0x1001)
              + struct.pack("<h", 100) + bytes([25, 25, 0, 0, 0, 1]))

# The default track and two blocks.
write("default_track.dem", b"-1\n" + block(serverinfo + time_message, (0.0, 90.0, 0.0))
      + block(baseline + entity + clientdata + bytes([1])))
# No CD track text at all: the first block starts at offset 0.
write("no_track.dem", block(time_message + bytes([1])))
# Only a CD track text: it fits, but holds no block.
write("track_only.dem", b"-1\n")
# The default track, then a block whose length field says 65537.
write("too_long.dem", b"-1\n" + struct.pack("<i3f", 65537, 0, 0, 0) + bytes(40))
# A block cut inside its messages: no candidate track length fits.
write("cut.dem", b"-1\n" + block(serverinfo + time_message)[:-3])
# A DEM text: a comment line, then the track statement.
write("text.txt", b"// a hand-made DEM text\r\n\r\ntrack \"-1\\n\"; // default track\r\n")
# Recordings cut short by a crash: the two blocks of default_track.dem and a
# third cut inside its messages (20 of its 25 bytes), and the same two
# blocks with only 2 bytes of a third block's length field.
two_blocks = (b"-1\n" + block(serverinfo + time_message, (0.0, 90.0, 0.0))
              + block(baseline + entity + clientdata + bytes([1])))
write("cut_messages.dem", two_blocks + block(time_message + bytes([1]) * 4)[:20])
write("cut_length.dem", two_blocks + struct.pack("<i", 9)[:2])
# Protocols 666 and 999, for the fuzz seeds: a 999 serverinfo choosing float
# coords and short angles, an updateentity beyond 4096 with the extension
# bits, a sound with a large entity and sound number, a spawnbaseline2 with
# every B-bit; then a 666 level whose updateentity and clientdata carry bits
# the writer would not derive (kept as `mask`).
def info(protocol, flags=None):
    head = bytes([11]) + struct.pack("<i", protocol)
    if flags is not None:
        head += struct.pack("<i", flags)
    return head + bytes([1, 0]) + string("m") + string("maps/m.bsp") + b"\0" + string("s.wav") + b"\0"
wide = (info(999, 0x12)
        + bytes([0x8F, 0xC0, 0x11]) + struct.pack("<h", 300) + struct.pack("<3f", 5000.5, -70000.25, 3.0)
        + bytes([0x80, 0x20])
        + bytes([6, 0x18]) + struct.pack("<hBh3f", 9000, 3, 300, 1.0, 2.0, 3.0)
        + bytes([42]) + struct.pack("<hBhhBB", 7, 0x0F, 300, 1000, 1, 2)
        + struct.pack("<fhfhfh", 8.0, 0, 16.0, 16384, 24.0, 0) + bytes([0x80, 0x10]))
kept_bits = (info(666) + bytes([0x81, 0x40]) + struct.pack("<h", 9) + bytes([0x81, 0x80, 0x60, 5])
             + bytes([15]) + struct.pack("<H", 0x8100) + bytes([0]) + struct.pack("<i", 0)
             + struct.pack("<h", 100) + bytes([25, 25, 0, 0, 0, 1]))
write("extended_protocols.dem", b"-1\n" + block(wide) + block(kept_bits))
