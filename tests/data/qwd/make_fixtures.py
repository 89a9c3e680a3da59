#!/usr/bin/env python3
"""Writes the small QWD fixtures of the bad-input tests and fuzz seeds.

Each file is a short chain of QWD blocks: a float time, a type byte (0
client, 1 server, 2 frame) and the block's rest. sample.qwd is a sound
recording of protocol 28 holding one message of most kinds; the others each
carry one fault after a good first block. Run it from this folder; the
outputs are committed.
"""
import struct


def f32(x):
    return struct.pack("<f", x)


def i32(x):
    return struct.pack("<i", x)


def u32(x):
    return struct.pack("<I", x)


def i16(x):
    return struct.pack("<H", x & 0xFFFF)


def cstr(text):
    return text.encode() + b"\0"


def coords(*values):
    return b"".join(i16(int(v * 8)) for v in values)


def server(packet, time=0.0):
    return f32(time) + b"\x01" + i32(len(packet)) + packet


def sequenced(messages, s1=1, s2=1, time=0.0):
    return server(u32(s1) + u32(s2) + messages, time)


def client(time=0.0, buttons=1, impulse=0):
    return (f32(time) + b"\x00" + i32(13) + f32(10) + f32(90) + f32(0) + i16(320) + i16(0) + i16(0)
            + bytes([buttons, impulse]) + f32(10) + f32(90) + f32(0))


def frame(seq1, seq2, time=0.0):
    return f32(time) + b"\x02" + i32(seq1) + i32(seq2)


def serverdata(version):
    body = b"\x0b" + i32(version) + i32(3) + cstr("qw") + b"\x00" + cstr("e1m1")
    if version > 24:
        body += b"".join(f32(1.0) for _ in range(10))
    return body


def spawnstatic(model):
    return b"\x14" + bytes([model, 0, 0, 0]) + (coords(0) + b"\x00") * 3


def write(name, data):
    with open(name, "wb") as f:
        f.write(data)


good_start = sequenced(serverdata(28) + b"\x2d\x00" + cstr("maps/e1m1.bsp") + cstr("progs/player.mdl") + b"\x00\x00"
                       + b"\x2e\x00" + cstr("weapons/r_exp3.wav") + b"\x00\x00")

sample = (
    server(i32(-1) + b"c" + cstr("12345"))
    + good_start
    + sequenced(b"\x09" + cstr("reconnect\n") + b"\x08\x02" + cstr("hello\n")
                + spawnstatic(2)
                + b"\x06" + i16((1 << 15) | (5 << 3) | 1) + b"\xff\x02" + coords(4, 5, 6)
                + b"\x2a\x00" + i16(0x1E7) + coords(1, 2, 3) + b"\x05\x32\xff" + i16(16384) + i16(0) + i16(0)
                + i16(100) + i16(0) + i16(0) + b"\x01\x00\x0c" + coords(1) + b"\x02\x00\x02\x01"
                + b"\x2b\x01\x00\x08\x80\x00\x08\x40"
                + b"\x2f" + i16(0xA205) + b"\x05\x02\x03" + coords(2) + b"\x40" + i16(0)
                + b"\x30\x07" + i16(7 | 0x4000) + i16(0)
                + b"\x17\x02\x14" + coords(1, 2, 3)
                + b"\x29" + i16(2) + b"\x32\xab\xcd", 0x80000002, 1, 0.5)
    + client(0.5)
    + frame(2, 1, 0.5)
)
write("sample.qwd", sample)

# A string message without its zero byte: it runs to the packet's end.
write("unterminated_string.qwd", good_start + sequenced(b"\x09" + b"no zero"))
# A packet whose last message wants more bytes than the packet holds.
write("past_block.qwd", good_start + sequenced(b"\x0e\x01"))
# An old-layout model list (protocol 25) of 257 names.
write("too_many_names.qwd",
      sequenced(serverdata(25) + b"\x2d" + b"".join(cstr("m%d" % i) for i in range(257)) + b"\x00"))
# A server block cut short by the end of the file.
write("cut.qwd", good_start + server(b"\x00" * 20)[:-5])
# A block of type 3: refused by the reader (the walk takes such a file for no QWD file at all).
write("type3.qwd", good_start + f32(0) + b"\x03" + b"\x00" * 8)
# Model and entity numbers outside every list: decoded as they stand, without names.
write("outside_lists.qwd",
      good_start + sequenced(spawnstatic(200)
                             + b"\x2f" + i16(511 | 0x8000) + b"\x04\xfa" + i16(0)
                             + b"\x06" + i16(1023 << 3) + b"\xf0" + coords(0, 0, 0)))
