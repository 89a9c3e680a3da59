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
