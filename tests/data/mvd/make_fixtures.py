#!/usr/bin/env python3
"""Cuts the MVD fixtures and fuzz seeds from real recordings at block ends.

Run from the repository root with the shared recordings beside it
(../shared/demos2/mvd). Writes:
  tests/data/mvd/hidden.mvd          the first block of a current server's
                                     file (serverdata with the MVD1 word),
                                     two blocks of hidden messages, its end
  tests/data/mvd/start_and_set.mvd   an old server's first three blocks
                                     and its set block
  fuzz/seeds/mvd/*.mvd               the first blocks within 4 KiB of two
                                     files, and a mix of block types
"""
import struct

D = '../shared/demos2/mvd/'


def blocks(data):
    """(offset, size, type, mask) of every block."""
    pos, out = 0, []
    while pos < len(data):
        t = data[pos + 1] & 7
        if t == 2:
            n = 10
        else:
            h = 10 if t == 3 else 6
            n = h + struct.unpack_from('<i', data, pos + h - 4)[0]
        out.append((pos, n, t, struct.unpack_from('<I', data, pos + 2)[0] if t == 3 else None))
        pos += n
    return out


def start_within(name, limit):
    data = open(D + name, 'rb').read()
    end = 0
    for p, n, _, _ in blocks(data):
        if p + n > limit:
            break
        end = p + n
    return data[:end]


def main():
    open('fuzz/seeds/mvd/speed4_start.mvd', 'wb').write(start_within('QW-Group_speed-4.mvd', 4096))
    open('fuzz/seeds/mvd/aerowalk_start.mvd', 'wb').write(
        start_within('Suddendeath-qw_1on1_reppie_vs_locust_aerowalk.mvd', 4096))

    data = open(D + 'vikpe_ffa_5_dm4_20240501-1229.mvd', 'rb').read()
    b = blocks(data)
    piece = lambda p, n: data[p:p + n]
    first = piece(b[0][0], b[0][1])
    hidden = [piece(p, n) for p, n, t, m in b if t == 3 and m == 0 and n < 200][:3]
    single = [piece(p, n) for p, n, t, m in b if t == 4 and n < 120][:2]
    stats = [piece(p, n) for p, n, t, m in b if t == 5 and n < 120][:2]
    everyone = [piece(p, n) for p, n, t, m in b[-40:] if t == 6 and n < 400][:6]
    last = data[b[-1][0]:]
    open('fuzz/seeds/mvd/ffa_hidden.mvd', 'wb').write(first + b''.join(hidden + single + stats + everyone) + last)
    open('tests/data/mvd/hidden.mvd', 'wb').write(first + b''.join(hidden[:2]) + last)

    data = open(D + 'Suddendeath-qw_1on1_reppie_vs_locust_aerowalk.mvd', 'rb').read()
    b = blocks(data)
    s = [p for p, n, t, m in b if t == 2][0]
    pieces = [data[p:p + n] for p, n, _, _ in b[:3]] + [data[s:s + 10]]
    open('tests/data/mvd/start_and_set.mvd', 'wb').write(b''.join(pieces))


if __name__ == '__main__':
    main()
