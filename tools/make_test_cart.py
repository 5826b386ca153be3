#!/usr/bin/env python3
"""Writes the project's synthetic test cartridge and test ARM9 boot program.

Nothing here comes from the real game: the header carries the game code and
revision the program checks, our own ARM9 and ARM7 test programs, a small
file system (Course/courselist.clb, a nested folder, a QARC archive, an LZ77
file, a file spanning several card blocks), an overlay table with two
overlays sharing one load address (the second stored backward-compressed),
and padding to 1 MiB.
"""
import argparse
import struct

IMAGE_SIZE = 0x100000
ARM9_OFFSET, ARM9_LOAD = 0x4000, 0x02300000
ARM7_OFFSET, ARM7_LOAD = 0x30000, 0x02380000
FNT_OFFSET = 0x40000
OVERLAY_LOAD = 0x02200000
# Where overlay.s puts its static-initialiser table, and the uninitialised
# data behind each overlay's image.
OVERLAY_INIT_START, OVERLAY_INIT_END = 0x20, 0x2C
OVERLAY_BSS = [0x40, 0x20]


def lz77_stream(data):
    """LZ77 (type 0x10): "ABCD" as literals, one back-reference of 8 bytes at
    distance 4, then literals in groups of eight."""
    assert data[:12] == b"ABCDABCDABCD"
    out = bytearray([0x10]) + struct.pack("<I", len(data))[:3]
    rest = data[12:]
    out += bytes([0x08]) + b"ABCD" + bytes([0x50, 0x03]) + rest[:3]
    rest = rest[3:]
    while rest:
        out += bytes([0x00]) + rest[:8]
        rest = rest[8:]
    return bytes(out)


def blz_decode(buf, end):
    """Backward in-place expansion of the stream that ends at end (for checking)."""
    w0, growth = struct.unpack_from("<II", buf, end - 8)
    length, footer = w0 & 0xFFFFFF, w0 >> 24
    buf = bytearray(buf) + bytes(growth)
    src, bottom, dst = end - footer, end - length, end + growth
    while src > bottom:
        src -= 1
        flags = buf[src]
        for bit in range(7, -1, -1):
            if src <= bottom:
                break
            if not flags & (1 << bit):
                src -= 1
                dst -= 1
                buf[dst] = buf[src]
                continue
            h, l = buf[src - 1], buf[src - 2]
            src -= 2
            n, dist = (h >> 4) + 3, ((h & 0x0F) << 8 | l) + 3
            for _ in range(n):
                dst -= 1
                buf[dst] = buf[dst + dist]
    return bytes(buf)


def blz_encode(data):
    """Backward compression as overlays store it: the image's last part is an
    LZ stream read from the top down, its first bytes stay as they are, and a
    footer {stream length | footer length << 24, size increase} ends it. The
    plain prefix is the shortest that keeps the in-place expansion from
    overwriting bytes it has not read yet."""
    def stream(tail):
        rev = tail[::-1]
        tokens = []
        i = 0
        while i < len(rev):
            best_n, best_d = 0, 0
            for d in range(3, min(i, 4098) + 1):
                n = 0
                while n < 18 and i + n < len(rev) and rev[i + n] == rev[i + n - d]:
                    n += 1
                if n > best_n:
                    best_n, best_d = n, d
            if best_n >= 3:
                tokens.append((best_n, best_d))
                i += best_n
            else:
                tokens.append(rev[i])
                i += 1
        out = bytearray()  # in reading order: the highest byte first
        for g in range(0, len(tokens), 8):
            group = tokens[g:g + 8]
            flags = 0
            body = bytearray()
            for k, t in enumerate(group):
                if isinstance(t, tuple):
                    n, d = t
                    flags |= 0x80 >> k
                    body += bytes([((n - 3) << 4) | ((d - 3) >> 8), (d - 3) & 0xFF])
                else:
                    body.append(t)
            out += bytes([flags]) + body
        return bytes(out[::-1])
    for prefix in range(0, len(data) + 1, 4):
        body = stream(data[prefix:])
        pad = (-(len(body) + 8)) % 4
        footer = 8 + pad
        packed = data[:prefix] + body + b"\xff" * pad
        length = len(body) + footer
        total = len(packed) + 8
        if total >= len(data):
            break
        packed += struct.pack("<II", length | footer << 24, len(data) - total)
        try:
            if blz_decode(packed, len(packed))[:len(data)] == data:
                return packed
        except IndexError:  # the expansion overran bytes it still had to read
            pass
    raise ValueError("image does not compress")


def qarc(named_members):
    """A QARC file: FATB, FNTB (one root directory naming the members) and FIMG."""
    fnt, members = build_fs([(None, 0, named_members)])
    fntb = bytearray(b"BTNF") + struct.pack("<I", 8 + len(fnt)) + fnt
    while len(fntb) % 4:
        fntb += b"\0"
    struct.pack_into("<I", fntb, 4, len(fntb))
    fatb = bytearray(b"BTAF")
    fatb += struct.pack("<I", 12 + 8 * len(members))
    fatb += struct.pack("<HH", len(members), 0)
    data = bytearray()
    for m in members:
        fatb += struct.pack("<II", len(data), len(data) + len(m))
        data += m
        while len(data) % 4:
            data += b"\0"
    fimg = bytearray(b"GMIF") + struct.pack("<I", 8 + len(data)) + data
    head = bytearray(b"QARC") + b"\xfe\xff\x00\x01" + struct.pack("<I", 16 + len(fatb) + len(fntb) + len(fimg))
    head += struct.pack("<HH", 16, 3)
    return bytes(head + fatb + fntb + fimg)


def build_fs(files_by_dir):
    """files_by_dir: list of (dir name or None for root, parent index, [(name, data)]).
    Returns (fnt bytes, list of file data in ID order)."""
    dirs = files_by_dir
    file_data = []
    first_ids = []
    for _, _, files in dirs:
        first_ids.append(len(file_data))
        file_data += [d for _, d in files]
    table = bytearray()
    lists = bytearray()
    lists_offsets = []
    for idx, (_, _, files) in enumerate(dirs):
        lists_offsets.append(len(lists))
        entries = bytearray()
        for name, _ in files:
            entries += bytes([len(name)]) + name.encode()
        for sub, (name, parent, _) in enumerate(dirs):
            if parent == idx and sub != idx:
                entries += bytes([0x80 | len(name)]) + name.encode() + struct.pack("<H", 0xF000 + sub)
        entries += b"\0"
        lists += entries
    base = 8 * len(dirs)
    for idx in range(len(dirs)):
        parent = dirs[idx][1] if idx else len(dirs)
        table += struct.pack("<IHH", base + lists_offsets[idx], first_ids[idx], 0xF000 + parent if idx else len(dirs))
    return bytes(table + lists), file_data


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--arm9", required=True)
    ap.add_argument("--arm7", required=True)
    ap.add_argument("--overlay0", required=True)
    ap.add_argument("--overlay1", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--bios9", required=True)
    args = ap.parse_args()
    arm9 = open(args.arm9, "rb").read()
    arm7 = open(args.arm7, "rb").read()
    ovl = [open(args.overlay0, "rb").read(), open(args.overlay1, "rb").read()]

    img = bytearray(IMAGE_SIZE)
    img[0:12] = b"QMTESTCART\0\0"
    img[0x0C:0x10] = b"QMLE"
    img[0x10:0x12] = b"01"
    img[0x1E] = 0
    struct.pack_into("<IIII", img, 0x20, ARM9_OFFSET, ARM9_LOAD, ARM9_LOAD, len(arm9))
    struct.pack_into("<IIII", img, 0x30, ARM7_OFFSET, ARM7_LOAD, ARM7_LOAD, len(arm7))
    img[ARM9_OFFSET:ARM9_OFFSET + len(arm9)] = arm9
    img[ARM7_OFFSET:ARM7_OFFSET + len(arm7)] = arm7
    # The word the ARM9 program reads from the card.
    struct.pack_into("<I", img, 0x8000, 0xCA7D0001)

    text = b"ABCDABCDABCD then some plain text for the LZ77 test file.\n"
    course_list = b"CLB0" + struct.pack("<I", 3) + b"sea\0land\0dungeon\0"
    dirs = [
        (None, 0, [("readme.txt", b"synthetic test cartridge\n")]),
        ("Course", 0, [("courselist.clb", course_list)]),
        ("Map", 0, [("packed.bin", qarc([("first.txt", b"first member"), ("second.txt", b"second"),
                                        ("empty.bin", b"")]))]),
        ("sea", 2, [("text.lz", lz77_stream(text)), ("plain.txt", text)]),
        # A file that spans several 512-byte card blocks: byte i is
        # (i * 7 + (i >> 8)) & 0xFF.
        ("Data", 0, [("blocks.bin", bytes((i * 7 + (i >> 8)) & 0xFF for i in range(1500)))]),
    ]
    fnt, files = build_fs(dirs)
    # Overlay files come after the named files; the second is stored compressed.
    stored = [ovl[0], blz_encode(ovl[1])]
    files += stored
    fat_offset = FNT_OFFSET + ((len(fnt) + 3) & ~3)
    ovt_offset = fat_offset + 8 * len(files)
    data_offset = (ovt_offset + 32 * 2 + 0x1FF) & ~0x1FF
    img[FNT_OFFSET:FNT_OFFSET + len(fnt)] = fnt
    pos = data_offset
    for i, d in enumerate(files):
        struct.pack_into("<II", img, fat_offset + 8 * i, pos, pos + len(d))
        img[pos:pos + len(d)] = d
        pos = (pos + len(d) + 3) & ~3
    assert pos < IMAGE_SIZE
    for n in range(2):
        file_id = len(files) - 2 + n
        flags = 0 if n == 0 else len(stored[n]) | 0x1000000
        struct.pack_into("<IIIIIIII", img, ovt_offset + 32 * n, n, OVERLAY_LOAD, len(ovl[n]), OVERLAY_BSS[n],
                         OVERLAY_LOAD + OVERLAY_INIT_START, OVERLAY_LOAD + OVERLAY_INIT_END, file_id, flags)
    struct.pack_into("<IIII", img, 0x40, FNT_OFFSET, len(fnt), fat_offset, 8 * len(files))
    struct.pack_into("<II", img, 0x50, ovt_offset, 32 * 2)
    with open(args.out, "wb") as f:
        f.write(img)
    with open(args.bios9, "wb") as f:
        f.write(bytes((i * 7 + 3) & 0xFF for i in range(4096)))


if __name__ == "__main__":
    main()
