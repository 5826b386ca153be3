#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora (fuzz/seeds/<target>/) from the
synthetic test cartridge and the test cartridge tool's own encoders.

    python3 tools/make_fuzz_seeds.py build/testcart/quellmere-test.orv fuzz/seeds
"""
import os
import io
import struct
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_test_cart as cart  # noqa: E402


def compact(image):
    """The test cartridge without its two programs (sizes 0) and cut after
    the last byte the file system or the overlays use: small, and still a
    cartridge the header check takes."""
    img = bytearray(image)
    struct.pack_into("<I", img, 0x2C, 0)
    struct.pack_into("<I", img, 0x3C, 0)
    fnt, fnt_size, fat, fat_size = struct.unpack_from("<IIII", img, 0x40)
    ovt, ovt_size = struct.unpack_from("<II", img, 0x50)
    end = max(0x200, fnt + fnt_size, fat + fat_size, ovt + ovt_size)
    for i in range(fat_size // 8):
        start, stop = struct.unpack_from("<II", img, fat + 8 * i)
        end = max(end, stop)
    out = bytearray(img[:end])
    # The programs' bytes below the file system are not needed either.
    out[0x200:fnt] = bytes(fnt - 0x200)
    return bytes(out)


def fs_file(image, index):
    fat = struct.unpack_from("<I", image, 0x48)[0]
    start, stop = struct.unpack_from("<II", image, fat + 8 * index)
    return image[start:stop]


def main():
    image = open(sys.argv[1], "rb").read()
    root = sys.argv[2]
    small = compact(image)
    text = b"ABCDABCDABCD then some plain text for the LZ77 test file.\n"
    overlay = bytes(range(64)) * 4
    seeds = {
        "cart": {"testcart.bin": small},
        "romfs": {"testcart.bin": small},
        "archive": {
            "three.qarc": cart.qarc([("first.txt", b"first member"), ("second.txt", b"second"), ("empty.bin", b"")]),
            "one.qarc": cart.qarc([("a", b"x" * 40)]),
        },
        # The first byte picks the decompressor (odd: LZ77; even: backward,
        # with byte >> 1 KiB of room).
        "lz77": {
            "lz77.bin": b"\x01" + cart.lz77_stream(text),
            "backward.bin": b"\x02" + cart.blz_encode(overlay),
        },
        "settings": {
            "settings.ini": b"save_profile=2\nscale = 3\n# a note\nvolume=80\nwide=43\n\n[section]\nname=value\n",
        },
        "states": {"header.qmst": b"QMST" + struct.pack("<I", 3) + bytes(176) + bytes(32)},
        "control": {
            "lines.txt": b"frame\nkeys A B\ntouch 10 20\nuntouch\npeek 2000000 16\npoke 2000000 0a0b\n"
                         b"watch 2000004\nserial\nkeybind 3 65\nfold 1\nassist 0.5 -0.5 1 0 0 0 0 0 0 0 0\n",
        },
    }
    packed = io.BytesIO()
    with zipfile.ZipFile(packed, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("qm-native-1.0/readme.txt", b"new version " * 20)
        z.writestr("qm-native-1.0/data/stored.bin", bytes(range(32)), compress_type=zipfile.ZIP_STORED)
    seeds["update"] = {
        "release.json": b"\x01" + b'{"tag_name": "v1.0", "assets": [{"browser_download_url": '
                        b'"https://example.invalid/q-linux-x64.zip"}]}',
        "archive.zip": b"\x00" + packed.getvalue(),
    }
    for target, files in seeds.items():
        folder = os.path.join(root, target)
        os.makedirs(folder, exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
