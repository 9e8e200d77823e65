#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus (tests/fuzz/corpus): for every native a plain call and one
with every refusal of the fake JVM, in the input format of fuzz_natives.cpp."""
import os
import struct

NATIVES = """joybutton joyx joyy joyz joyr joyu joyv joystick inport outport opencom closecom
readbyte sendbyte RTS TXD DTR DSR CTS RI DCD timeout soundis soundcapin soundcapout
soundgetrate soundsetrate soundgetbytes soundsetbytes soundin soundout soundbusy delay
timeinit timeread delayus timeinitus timereadus realtime""".split()


def i32(v):  # a raw int: selector 0x80, then four bytes
    return b"\x80" + struct.pack("<i", v)


def i64(v):
    return b"\x80" + struct.pack("<q", v)


def width(v):  # a raw width: selector 0xC0, then four bytes
    return b"\xc0" + struct.pack("<i", v)


def array(values):
    return b"\x00" + struct.pack("<H", len(values)) + b"".join(struct.pack("<i", v) for v in values)


def string(text):
    return b"\x00" + struct.pack("<H", len(text)) + text


ARGS = {
    "joystick": b"".join(i32(v) for v in (1, -2, 3, -4, 5, 65536, -1)) + i32(0),
    "inport": i32(0x378) + i32(0x1FF),
    "outport": i32(0x378) + i32(255) + i32(0),
    "opencom": string(b"COM1:9600,N,8,1") + i32(1),
    "sendbyte": i32(65) + i32(0),
    "RTS": b"\x02" + i32(256),
    "TXD": b"\x01" + i32(2),
    "DTR": b"\x00" + i32(1),
    "timeout": i32(1000) + i32(-1),
    "soundsetrate": i32(44100) + i32(-1),
    "soundsetbytes": i32(2) + i32(2),
    "soundin": i32(16) + width(2) + b"\x04\xff\x7f\x00\x80",
    "soundout": array([255, 256, -1, 300, 65535, 32768]) + width(1),
    "delay": i32(65535) + i32(0),
    "delayus": i64(4294967295) + i32(0),
    "realtime": b"\x01" + i32(0),
}

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
os.makedirs(here, exist_ok=True)
for index, name in enumerate(NATIVES):
    args = ARGS.get(name, i32(0x12345678))
    for suffix, refusals in (("", 0), ("-refused", 0x0F)):
        with open(os.path.join(here, name + suffix), "wb") as f:
            f.write(bytes([index, refusals]) + args)
