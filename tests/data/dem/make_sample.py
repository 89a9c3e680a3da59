#!/usr/bin/env python3
"""Writes sample.dem, the bundled protocol-15 recording of `make run` and of
the conversion tests, and the outputs the conversions must give for it.

sample.dem: the CD track "2\n" and nine blocks, built byte by byte after the
DEM message layouts: a signon, two blocks of play, an empty block, the end
of a level with a `stufftext` "reconnect\n", a block holding only that
command, the next level's serverinfo with a stufftext that does more than
reconnect, and a last block of play.

The expected outputs are written here independently of the program:
- sample_back.dem: the blocks again without the empty one (a block that
  holds only its camera is never written);
- sample_fixed.dem: also without the two reconnect messages, and so without
  the block that held nothing else (what -f gives);
- sample.txt, sample_fixed.txt, sample_marked.txt: the texts of -s, -s -f
  and -s -m 1, written out by hand from the bytes below (the offsets of
  sample_marked.txt count from the start of the file: 2 bytes of CD track
  text, then for each block 16 header bytes and its messages);
- sample_again.txt: sample.txt read back as text (-s sample.txt), its own
  source line and no comments, since the parser keeps none.
The texts end their lines with CR LF; they carry the source line of the
name "sample.dem" (the tests run the program inside this folder).
Run it from this folder; the outputs are committed.
"""
import struct


def block(messages, angles):
    return struct.pack("<i3f", len(messages), *angles) + messages


def string(text):
    return text.encode() + b"\0"


def coords(x, y, z):
    return struct.pack("<3h", int(x * 8), int(y * 8), int(z * 8))


def serverinfo(mapname, models, sounds):
    m = bytes([11]) + struct.pack("<i", 15) + bytes([1, 0]) + string(mapname)
    m += b"".join(string(n) for n in models) + b"\0"
    return m + b"".join(string(n) for n in sounds) + b"\0"


def clientdata(health, shells):
    # Item bits: shotgun (bit 0) and axe (bit 12); active weapon: shotgun.
    return (bytes([15]) + struct.pack("<h", 0x0200) + struct.pack("<i", 0x1001)
            + struct.pack("<h", health) + bytes([shells, shells, 0, 0, 0, 1]))


def time(seconds):
    return bytes([7]) + struct.pack("<f", seconds)


reconnect = bytes([9]) + string("reconnect\n")
# Each block: its camera angles and its messages, one item per message.
blocks = [
    ((0.0, 0.0, 0.0),
     [serverinfo("Sample start", ["maps/start.bsp", "progs/player.mdl"], ["weapons/r_exp3.wav"]),
      bytes([32, 2, 2]), bytes([5]) + struct.pack("<h", 1), bytes([25, 1])]),
    ((0.0, 90.0, 0.0),
     # spawnbaseline: entity 1, model 2, then origin and angle interleaved
     [bytes([22]) + struct.pack("<h", 1) + bytes([2, 0, 0, 0]) + struct.pack("<hbhbhb", 8, 0, 24, 64, -8, 0),
      bytes([25, 2])]),
    ((10.5, 90.0, 0.0),
     [time(0.5), bytes([0x80 | 0x40 | 0x02, 1, 3]) + struct.pack("<h", 80), clientdata(100, 25),
      bytes([6, 3, 255, 64]) + struct.pack("<h", 1 | 1 << 3) + bytes([1]) + coords(1, 3, 4)]),
    ((10.5, 91.40625, 0.0),
     [time(1.0), bytes([8]) + string("You got the shells\n"), bytes([19, 0, 20]) + coords(0, 0, 4),
      clientdata(80, 45)]),
    ((10.5, 91.40625, 0.0), []),
    ((-4.0, 180.0, 0.0), [time(1.25), bytes([26]) + string("Level complete\n"), reconnect]),
    ((-4.0, 180.0, 0.0), [reconnect]),
    ((0.0, 0.0, 0.0),
     [serverinfo("Second level", ["maps/second.bsp", "progs/player.mdl"], ["misc/talk.wav"]),
      bytes([9]) + string("reconnect\nbf\n")]),
    ((0.0, 270.0, 0.0), [time(1.5), clientdata(80, 45), bytes([1])]),
]

TRACK = b"2\n"


def demo(blocks):
    return TRACK + b"".join(block(b"".join(m), a) for a, m in blocks if m)


def message_offsets():
    """The file offset of every message, block by block."""
    offsets, at = [], len(TRACK)
    for _, messages in blocks:
        at += 16
        offsets.append([])
        for m in messages:
            offsets[-1].append(at)
            at += len(m)
    return offsets


def write(name, data):
    with open(name, "wb") as f:
        f.write(data)


def write_text(name, lines):
    write(name, "".join(line + "\r\n" for line in lines).encode())


write("sample.dem", TRACK + b"".join(block(b"".join(m), a) for a, m in blocks))
write("sample_back.dem", demo(blocks))
write("sample_fixed.dem", demo([(a, [m for m in ms if m != reconnect]) for a, ms in blocks]))
OFFSETS = message_offsets()

HEAD = ["// source: DEM binary file sample.dem", "", 'track "2\\n";']
B0 = ["block {",
      " camera 0.00000000 0.00000000 0.00000000;",
      " serverinfo {",
      "  serverversion 15;",
      "  maxclients 1;",
      "  multi 0;",
      '  mapname "Sample start";',
      '  models "maps/start.bsp" "progs/player.mdl";',
      '  sounds "weapons/r_exp3.wav";',
      " }",
      " cdtrack {",
      "  fromtrack 2;",
      "  totrack 2;",
      " }",
      " setview 1;",
      " signonnum 1;",
      "}"]
B1 = ["block {",
      " camera 0.00000000 90.0000000 0.00000000;",
      " spawnbaseline {",
      "  entity 1;",
      "  default_modelindex 2; // progs/player.mdl",
      "  default_frame 0;",
      "  default_colormap 0;",
      "  default_skin 0;",
      "  default_origin 1.00000000 3.00000000 -1.00000000;",
      "  default_angles 0.00000000 90.0000000 0.00000000;",
      " }",
      " signonnum 2;",
      "}"]
CLIENT100 = [" clientdata {",
             "  weapons 1 2;",
             "  health 100;",
             "  currentammo 25;",
             "  ammo_shells 25;",
             "  ammo_nails 0;",
             "  ammo_rockets 0;",
             "  ammo_cells 0;",
             "  weapon 2;",
             " }"]
CLIENT80 = [" clientdata {",
            "  weapons 1 2;",
            "  health 80;",
            "  currentammo 45;",
            "  ammo_shells 45;",
            "  ammo_nails 0;",
            "  ammo_rockets 0;",
            "  ammo_cells 0;",
            "  weapon 2;",
            " }"]
B2 = ["block {",
      " camera 10.5000000 90.0000000 0.00000000;",
      " time 0.50000000s;",
      " updateentity {",
      "  entity 1;",
      "  frame 3;",
      "  origin_x 10.0000000;",
      " }"] + CLIENT100 + [
      " sound {",
      "  vol 1.00000000;",
      "  attenuation 1.00000000;",
      "  channel 1;",
      "  entity 1;",
      "  soundnum 1; // weapons/r_exp3.wav",
      "  origin 1.00000000 3.00000000 4.00000000;",
      " }",
      "}"]
B3 = ["block {",
      " camera 10.5000000 91.4062500 0.00000000;",
      " time 1.00000000s;",
      ' print "You got the shells\\n";',
      " damage {",
      "  save 0;",
      "  take 20;",
      "  origin 0.00000000 0.00000000 4.00000000;",
      " }"] + CLIENT80 + ["}"]
B5_HEAD = ["block {",
           " camera -4.00000000 180.000000 0.00000000;",
           " time 1.25000000s;",
           ' centerprint "Level complete\\n";']
B6 = ["block {",
      " camera -4.00000000 180.000000 0.00000000;",
      ' stufftext "reconnect\\n";',
      "}"]
B7 = ["block {",
      " camera 0.00000000 0.00000000 0.00000000;",
      " serverinfo {",
      "  serverversion 15;",
      "  maxclients 1;",
      "  multi 0;",
      '  mapname "Second level";',
      '  models "maps/second.bsp" "progs/player.mdl";',
      '  sounds "misc/talk.wav";',
      " }",
      ' stufftext "reconnect\\nbf\\n";',
      "}"]
B8 = ["block {",
      " camera 0.00000000 270.000000 0.00000000;",
      " time 1.50000000s;"] + CLIENT80 + [" nop;", "}"]

write_text("sample.txt", HEAD + B0 + B1 + B2 + B3 + B5_HEAD + [' stufftext "reconnect\\n";', "}"] + B6 + B7 + B8)
write_text("sample_fixed.txt", HEAD + B0 + B1 + B2 + B3 + B5_HEAD + ["}"] + B7 + B8)


def marked(lines, number, offsets):
    """A block's text with its number and the offset of every message."""
    out = [lines[0] + " // %d" % number, lines[1]]
    messages = iter(offsets)
    for line in lines[2:-1]:
        if not line.startswith("  ") and line != " }":
            out.append("  // 0x%08X" % next(messages))
        out.append(line)
    return out + [lines[-1]]


write_text("sample_marked.txt", HEAD
           + marked(B0, 0, OFFSETS[0]) + marked(B1, 1, OFFSETS[1]) + marked(B2, 2, OFFSETS[2])
           + marked(B3, 3, OFFSETS[3]) + marked(B5_HEAD + [' stufftext "reconnect\\n";', "}"], 5, OFFSETS[5])
           + marked(B6, 6, OFFSETS[6]) + marked(B7, 7, OFFSETS[7]) + marked(B8, 8, OFFSETS[8]))

# sample.txt read back as text (-s sample.txt): the parser keeps no
# comments, so the model and sound names after " // " are gone (no string
# of this sample holds " // ").
AGAIN = ["// source: DEM text file sample.txt"] + HEAD[1:] + B0 + B1 + B2 + B3 + B5_HEAD + [
    ' stufftext "reconnect\\n";', "}"] + B6 + B7 + B8
write_text("sample_again.txt", [line.split(" // ")[0] for line in AGAIN])
