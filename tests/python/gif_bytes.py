"""A small GIF writer for the module's tests, every byte ours to choose.

The code stream holds each pixel as a literal code, with a clear code often
enough that codes never widen: what any decoder reads the same way, and no
encoder to get wrong."""

import struct


def lzw_literals(indices, min_code_size):
    clear = 1 << min_code_size
    width = min_code_size + 1
    run = clear - 2  # literals after a clear before the table would reach a wider code
    codes = []
    for i, index in enumerate(indices):
        if i % run == 0:
            codes.append(clear)
        codes.append(index)
    codes.append(clear + 1)
    value = bits = 0
    out = bytearray()
    for code in codes:
        value |= code << bits
        bits += width
        while bits >= 8:
            out.append(value & 0xFF)
            value >>= 8
            bits -= 8
    if bits:
        out.append(value)
    return bytes(out)


def sub_blocks(data):
    out = bytearray()
    for at in range(0, len(data), 255):
        chunk = data[at : at + 255]
        out += bytes([len(chunk)]) + chunk
    return bytes(out + b"\0")


def grey_palette(entries):
    return b"".join(bytes([i * 255 // (entries - 1)] * 3) for i in range(entries))


class Gif:
    """Blocks appended in file order; bytes() gives the file."""

    def __init__(self, width, height, palette=None, version=b"89a", background=0):
        self.parts = [b"GIF" + version]
        flags = 0
        if palette:
            bits = max(1, (len(palette) // 3 - 1).bit_length())
            flags = 0x80 | ((bits - 1) << 4) | (bits - 1)
            palette = palette.ljust(3 << bits, b"\0")
        self.parts.append(struct.pack("<HHBBB", width, height, flags, background, 0) + (palette or b""))

    def loop(self, count=0):
        self.parts.append(b"!\xff\x0bNETSCAPE2.0\x03\x01" + struct.pack("<H", count) + b"\0")
        return self

    def control(self, delay=0, disposal=0, transparent=None):
        flags = (disposal << 2) | (1 if transparent is not None else 0)
        self.parts.append(b"!\xf9\x04" + struct.pack("<BHB", flags, delay, transparent or 0) + b"\0")
        return self

    def image(self, left, top, width, height, indices, min_code_size=2, palette=None):
        flags = 0
        if palette:
            bits = max(1, (len(palette) // 3 - 1).bit_length())
            flags = 0x80 | (bits - 1)
            palette = palette.ljust(3 << bits, b"\0")
        self.parts.append(b"," + struct.pack("<HHHHB", left, top, width, height, flags) + (palette or b""))
        self.parts.append(bytes([min_code_size]) + sub_blocks(lzw_literals(indices, min_code_size)))
        return self

    def raw(self, data):
        self.parts.append(data)
        return self

    def trailer(self):
        self.parts.append(b";")
        return self

    def __bytes__(self):
        return b"".join(self.parts)
