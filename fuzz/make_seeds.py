#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

Small valid inputs of each kind, so the fuzzer starts from the interesting
paths: session texts with lookups, recorded files, shared-memory images.
Run from anywhere: python3 fuzz/make_seeds.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

TEXT = (
    "WeekendInfo:\n"
    " TrackName: stand-in ring\n"
    "SessionInfo:\n"
    " CurrentSessionNum: 1\n"
    " Sessions:\n"
    " - SessionNum: 0\n"
    "   SessionType: Practice\n"
    " - SessionNum: 1\n"
    "   Laps: 20\n"
    "   SessionType: Race\n"
    "A:\n"
    " Empty:\n"
    " Dash: -5\n"
)

# (name, type code, count); placed in order, each aligned to its width.
VARS = [("Speed", 4, 1), ("Gear", 2, 1), ("SessionTime", 5, 1), ("OnPitRoad", 1, 1),
        ("Temps", 4, 4), ("Raw", 0, 2), ("Flags", 3, 1)]
WIDTH = [1, 1, 4, 4, 4, 8]


def var_headers():
    out, end = b"", 0
    for name, code, count in VARS:
        w = WIDTH[code]
        offset = (end + w - 1) // w * w
        end = offset + w * count
        out += struct.pack("<4i", code, offset, count, 0) + name.encode().ljust(32, b"\0") + b"\0" * 96
    return out, end


def sample(k, length):
    s = bytearray(length)
    struct.pack_into("<f", s, 0, 10.0 + k)
    struct.pack_into("<i", s, 4, k % 7)
    struct.pack_into("<d", s, 8, k / 60.0)
    s[16] = k & 1
    struct.pack_into("<4f", s, 20, 80.0, 81.0, 82.0 + k, -1.5)
    s[36:38] = b"\x7f\xff"
    struct.pack_into("<I", s, 40, 0x80000001)
    return bytes(s)


def header(info_len, info_off, var_off, buf_count, sample_len, bufs, status=1, rate=60):
    h = struct.pack("<10i", 2, status, rate, 0, info_len, info_off, len(VARS), var_off, buf_count, sample_len)
    h += b"\0" * 8
    for tick, offset in bufs + [(0, 0)] * (4 - len(bufs)):
        h += struct.pack("<2i", tick, offset) + b"\0" * 8
    assert len(h) == 112
    return h


def recorded_file(samples, tail=b""):
    vh, length = var_headers()
    text = TEXT.encode() + b"\0"
    var_off = 144
    info_off = var_off + len(vh)
    first = info_off + len(text)
    h = header(len(text), info_off, var_off, 1, length, [(0, first)])
    return h + b"\0" * 32 + vh + text + b"".join(sample(k, length) for k in range(samples)) + tail


def memory_image(buf_count):
    vh, length = var_headers()
    text = TEXT.encode() + b"\0"
    var_off = 144
    info_off = var_off + len(vh)
    buf_off = (info_off + len(text) + 15) // 16 * 16
    bufs = [(k + 1, buf_off + k * length) for k in range(buf_count)]
    h = header(len(text), info_off, var_off, buf_count, length, bufs)
    body = h + b"\0" * 32 + vh + text
    body += b"\0" * (buf_off - len(body))
    return body + b"".join(sample(k, length) for k in range(buf_count))


def write(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def main():
    for i, path in enumerate([
        "SessionInfo:CurrentSessionNum:",
        "SessionInfo:Sessions:SessionNum:{1}SessionType:",
        "SessionInfo:Sessions:SessionNum:{0}Laps:",
        "SessionInfo:Sessions:SessionNum:{1}",
        "A:Empty:",
        "Dash:",
        "SessionInfo:Sessions:SessionNum:{2",
    ]):
        write("fuzz_yaml", "lookup-%d" % i, path.encode() + b"\0" + TEXT.encode())
    write("fuzz_yaml", "crlf", b"A:B:\0A:\r\n B: x\r\n")
    write("fuzz_yaml", "no-line-end", b"A:\0A: last")

    write("fuzz_diskclient", "three-samples", recorded_file(3))
    write("fuzz_diskclient", "short-tail", recorded_file(1, b"\x01\x02\x03"))
    write("fuzz_diskclient", "no-samples", recorded_file(0))
    write("fuzz_diskclient", "headers-only", recorded_file(0)[:144])

    write("fuzz_live", "three-buffers", memory_image(3))
    write("fuzz_live", "one-buffer", memory_image(1))
    write("fuzz_live", "four-buffers", memory_image(4))


if __name__ == "__main__":
    main()
